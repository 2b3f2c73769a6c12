"""Prints a short drive as RMC and GGA sentences: one fix a second,
south-east of the equator at 50 km/h."""
import sys


def sentence(body):
    total = 0
    for c in body.encode():
        total ^= c
    return "$%s*%02X" % (body, total)


def main():
    seconds = int(sys.argv[1])
    for s in range(seconds):
        hhmmss = "1030%02d.00" % s
        lat = "3351.%03d" % (100 + s)
        print(sentence("GPRMC,%s,A,%s,S,15112.000,E,027.0,084.4,210324,,,A" % (hhmmss, lat)))
        print(sentence("GPGGA,%s,%s,S,15112.000,E,1,08,0.9,45.4,M,22.1,M,," % (hhmmss, lat)))


main()
