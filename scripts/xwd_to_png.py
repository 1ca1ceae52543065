#!/usr/bin/env python3
"""Converts a 24/32-bit XWD screen dump (as Xvfb -fbdir writes it) to PNG.

usage: xwd_to_png.py SCREEN.xwd OUT.png [X Y WIDTH HEIGHT]
"""
import struct
import sys
import zlib


def main():
    source, target = sys.argv[1], sys.argv[2]
    data = open(source, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, colours = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        sys.exit("xwd_to_png: only 32 bits per pixel are supported")
    x0, y0, w, h = (int(v) for v in sys.argv[3:7]) if len(sys.argv) == 7 else (0, 0, width, height)
    if x0 < 0 or y0 < 0 or x0 + w > width or y0 + h > height:
        sys.exit("xwd_to_png: the area lies outside the screen")
    pixels = header_size + colours * 12
    rows = []
    for y in range(y0, y0 + h):
        line = data[pixels + y * bytes_per_line + x0 * 4: pixels + y * bytes_per_line + (x0 + w) * 4]
        row = bytearray(w * 3)
        if byte_order == 0:  # least significant byte first: B G R x
            row[0::3], row[1::3], row[2::3] = line[2::4], line[1::4], line[0::4]
        else:  # x R G B
            row[0::3], row[1::3], row[2::3] = line[1::4], line[2::4], line[3::4]
        rows.append(b"\x00" + bytes(row))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
    with open(target, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
