#!/usr/bin/env python3
"""Prints a digest of the picture the simulated LCD shows now (empty when
there is none): the picture file's rows, read between two equal even
sequence numbers so a picture being written is never taken."""
import hashlib
import struct
import sys
import time

HEADER = 16


def main():
    path = sys.argv[1] + "/sim/lcd.rgb"
    for _ in range(50):
        with open(path, "rb") as f:
            data = f.read()
        if len(data) < HEADER or data[:4] != b"LCD1":
            return
        seq, width, height = struct.unpack_from("<III", data, 4)
        rows = data[HEADER:HEADER + width * height * 3]
        with open(path, "rb") as f:
            again = struct.unpack_from("<I", f.read(8), 4)[0]
        if seq % 2 == 0 and seq == again:
            print(hashlib.sha1(rows).hexdigest())
            return
        time.sleep(0.01)


if __name__ == "__main__":
    main()
