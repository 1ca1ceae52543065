#!/usr/bin/env python3
"""Waits until a pixel of an Xvfb screen (the XWD file that Xvfb -fbdir keeps
up to date) has, or no longer has, a colour: the drawn screen as a sign of
readiness.

    wait_pixel.py SCREEN.xwd X Y is|not RRGGBB [SECONDS]   exit 0 once true, 1 at the bound
    wait_pixel.py SCREEN.xwd X Y                          prints the colour
"""
import struct
import sys
import time


def pixel(path, x, y):
    with open(path, "rb") as f:
        head = f.read(100)
        fields = struct.unpack(">25I", head)
        header_size, byte_order, bytes_per_line, colours = fields[0], fields[7], fields[12], fields[19]
        f.seek(header_size + colours * 12 + y * bytes_per_line + x * 4)
        b = f.read(4)
    if byte_order == 0:  # B G R x
        return "%02x%02x%02x" % (b[2], b[1], b[0])
    return "%02x%02x%02x" % (b[1], b[2], b[3])


def main():
    path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if len(sys.argv) == 4:
        print(pixel(path, x, y))
        return 0
    mode, colour = sys.argv[4], sys.argv[5].lower()
    bound = time.monotonic() + float(sys.argv[6] if len(sys.argv) > 6 else 120)
    while True:
        try:
            now = pixel(path, x, y)
        except (OSError, struct.error):
            now = None
        if now is not None and (now == colour) == (mode == "is"):
            return 0
        if time.monotonic() > bound:
            sys.stderr.write("wait_pixel: (%d, %d) is %s after the bound\n" % (x, y, now))
            return 1
        time.sleep(0.05)


if __name__ == "__main__":
    sys.exit(main())
