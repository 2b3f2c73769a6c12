"""Checks the frame headers in an event clip's text stream.
   fsh_check.py CLIP CASE START   START: host second of the event."""
import struct
import sys


def text_chunks(data):
    at = data.find(b"movi")
    while at >= 0:
        at = data.find(b"tx", at + 1)
        if at < 2:
            return
        size = struct.unpack_from("<I", data, at + 2)[0] if at + 6 <= len(data) else 0
        if data[at - 2:at].isdigit() and size == 72:
            yield data[at + 6:at + 6 + 72]


def main():
    clip, case, start = sys.argv[1], sys.argv[2], int(sys.argv[3])
    data = open(clip, "rb").read()
    headers = [h for h in text_chunks(data) if struct.unpack_from("<I", h, 0)[0] == 0x000001FF]
    if not headers:
        print("no frame headers in the text stream")
        return 1
    first = struct.unpack_from("<I", headers[0], 12)[0]
    if case in ("impact", "manual", "motion"):
        # The clip opens with the pre-event units before the event: about
        # 6 s with two cameras, up to 10.5 s with the one parking camera.
        earliest = start - (12 if case == "motion" else 8)
        if not earliest <= first <= start - 3:
            print("first frame at %d, event at %d: pre-event seconds missing" % (first, start))
            return 1
        return 0
    speeds = [struct.unpack_from("<f", h, 56)[0] for h in headers]
    lats = [struct.unpack_from("<f", h, 60)[0] for h in headers]
    flags = [h[52] for h in headers]
    if not any(abs(v - 27.0 * 1.852) < 0.01 for v in speeds):
        print("no frame carries the speed 50.004 km/h: %s" % sorted(set(round(v, 3) for v in speeds))[:5])
        return 1
    if not any(-33.9 < v < -33.8 for v in lats) or not any(f & 3 == 0 and (f >> 2) & 3 == 1 for f in flags):
        print("no frame carries the southern, eastern position")
        return 1
    return 0


sys.exit(main())
