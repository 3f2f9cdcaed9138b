#!/usr/bin/env python3
"""Independent reader of an 8-bit RGB PNG (any row filters, one or more IDAT
chunks), using only struct and zlib.

usage: png_rgb.py FILE [X,Y ...]
Prints "WIDTH HEIGHT COLOURS" (COLOURS: how many distinct pixel colours the
picture holds), then "R G B" of each pixel asked for (X from the left, Y from
the top). Otherwise "error: ..." and exit status 1.
"""
import struct
import sys
import zlib


def fail(text):
    print("error: " + text)
    sys.exit(1)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def main():
    png = open(sys.argv[1], "rb").read()
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        fail("signature")
    pos, header, idat = 8, None, b""
    while pos + 12 <= len(png):
        (n,) = struct.unpack(">I", png[pos:pos + 4])
        kind, data = png[pos + 4:pos + 8], png[pos + 8:pos + 8 + n]
        (crc,) = struct.unpack(">I", png[pos + 8 + n:pos + 12 + n])
        if zlib.crc32(kind + data) & 0xFFFFFFFF != crc:
            fail("crc of " + kind.decode("latin-1"))
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", data)
        elif kind == b"IDAT":
            idat += data
        pos += 12 + n
    if header is None:
        fail("no IHDR")
    w, h, depth, colour, comp, filt, lace = header
    if (depth, colour, comp, filt, lace) != (8, 2, 0, 0, 0):
        fail("not 8-bit RGB without interlace")
    raw = zlib.decompress(idat)
    stride = w * 3
    if len(raw) != h * (stride + 1):
        fail("data length %d" % len(raw))
    rows, prev = [], bytearray(stride)
    for y in range(h):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 0xFF
            elif kind != 0:
                fail("row filter %d" % kind)
        rows.append(bytes(line))
        prev = line
    colours = set()
    for line in rows:
        for x in range(0, stride, 3):
            colours.add(line[x:x + 3])
    print("%d %d %d" % (w, h, len(colours)))
    for spec in sys.argv[2:]:
        x, y = (int(v) for v in spec.split(","))
        print("%d %d %d" % tuple(rows[y][x * 3:x * 3 + 3]))


main()
