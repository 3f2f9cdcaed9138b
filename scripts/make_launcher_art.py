#!/usr/bin/env python3
"""Draws the launcher's own artwork into assets/img/ as uncompressed TGA
files: the brand marks, the controller pictures (pad.tga 24 bits on a
magenta background the launcher keys out; the analog and digital variants
32 bits with alpha), the four disc-verdict icons and the memory card.
Shapes are drawn with 4 x 4 supersampling; the output is deterministic."""
import math
import os
import struct
import sys

SS = 4  # supersampling per axis

KEY = (255, 0, 255)
BODY = (206, 210, 220)
BODY_DARK = (150, 156, 170)
SHADOW = (70, 76, 92)
ACCENT = (46, 125, 255)
OK = (70, 227, 155)
WARN = (245, 178, 60)
BAD = (232, 80, 80)
NONE = (126, 138, 163)
WHITE = (245, 247, 250)
INK = (24, 28, 40)


def write_tga(path, width, height, pixels, alpha):
    """pixels: rows top to bottom of (r, g, b, a)."""
    bpp = 32 if alpha else 24
    descriptor = 0x20 | (8 if alpha else 0)  # top-left origin
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, bpp, descriptor)
    body = bytearray()
    for row in pixels:
        for r, g, b, a in row:
            body += bytes((b, g, r, a)) if alpha else bytes((b, g, r))
    with open(path, "wb") as f:
        f.write(header + body)


def render(width, height, shapes, background):
    """shapes: list of (inside(x, y) -> bool, colour) painted in order over
    the background; returns rows of RGBA with coverage-weighted blending."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    px = x + (sx + 0.5) / SS
                    py = y + (sy + 0.5) / SS
                    colour = background
                    for inside, c in shapes:
                        if inside(px, py):
                            colour = c
                    acc[0] += colour[0]
                    acc[1] += colour[1]
                    acc[2] += colour[2]
                    acc[3] += colour[3] if len(colour) > 3 else 255
            n = SS * SS
            row.append(tuple(int(round(v / n)) for v in acc))
        rows.append(row)
    return rows


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    return lambda x, y: (r - w) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def segment(ax, ay, bx, by, w):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (w / 2) ** 2
    return inside


def union(*parts):
    return lambda x, y: any(p(x, y) for p in parts)


def rgba(c, a=255):
    return (c[0], c[1], c[2], a)


def pad_shapes(analog):
    """A PS1 controller seen from the front, 320 x 200."""
    body = union(rrect(40, 40, 280, 120, 36), circle(82, 128, 46), circle(238, 128, 46))
    shapes = [(body, rgba(BODY)),
              (rrect(58, 22, 112, 44, 8), rgba(BODY_DARK)),   # L1/L2
              (rrect(208, 22, 262, 44, 8), rgba(BODY_DARK)),  # R1/R2
              (circle(82, 86, 30), rgba(BODY_DARK)),
              (union(rrect(72, 62, 92, 110, 3), rrect(58, 76, 106, 96, 3)), rgba(SHADOW)),  # d-pad
              (circle(238, 86, 34), rgba(BODY_DARK))]
    for cx, cy, colour in ((238, 62, (70, 200, 160)), (262, 86, (232, 90, 110)),
                           (214, 86, (220, 120, 200)), (238, 110, (90, 140, 230))):
        shapes.append((circle(cx, cy, 11), rgba(SHADOW)))
        shapes.append((ring(cx, cy, 8, 2.2), rgba(colour)))
    shapes.append((rrect(136, 80, 156, 88, 4), rgba(SHADOW)))   # select
    shapes.append((rrect(166, 80, 186, 88, 4), rgba(SHADOW)))   # start
    if analog:
        for cx in (124, 196):
            shapes.append((circle(cx, 134, 22), rgba(SHADOW)))
            shapes.append((circle(cx, 134, 15), rgba(INK)))
        shapes.append((circle(160, 106, 5), rgba(BAD)))         # analog light
    return shapes


def verdict(kind):
    size = 64
    colour = {"ok": OK, "warn": WARN, "bad": BAD, "none": NONE}[kind]
    shapes = [(circle(32, 32, 30), rgba(colour))]
    if kind == "ok":
        shapes.append((union(segment(18, 33, 28, 43, 7), segment(28, 43, 47, 22, 7)), rgba(WHITE)))
    elif kind == "warn":
        shapes.append((segment(32, 15, 32, 37, 8), rgba(INK)))
        shapes.append((circle(32, 47, 4.5), rgba(INK)))
    elif kind == "bad":
        shapes.append((union(segment(21, 21, 43, 43, 8), segment(43, 21, 21, 43, 8)), rgba(WHITE)))
    else:
        shapes.append((segment(19, 32, 45, 32, 8), rgba(WHITE)))
    return size, size, render(size, size, shapes, (0, 0, 0, 0))


def memcard():
    w, h = 96, 128
    shapes = [(rrect(8, 6, 88, 122, 8), rgba(SHADOW)),
              (rrect(12, 10, 84, 118, 6), rgba(BODY_DARK)),
              (rrect(20, 18, 76, 62, 4), rgba(WHITE)),
              (rrect(26, 26, 70, 34, 2), rgba(ACCENT)),
              (rrect(26, 40, 58, 46, 2), rgba(NONE))]
    for i in range(7):
        x = 18 + i * 9
        shapes.append((rrect(x, 100, x + 6, 116, 1), rgba((214, 176, 72))))  # contacts
    return w, h, render(w, h, shapes, (0, 0, 0, 0))


def brand(psx):
    size = 64
    shapes = [(rrect(2, 2, 62, 62, 14), rgba(INK))]
    if psx:
        # Four interlocking quarter marks in the console's colours.
        shapes += [(rrect(14, 14, 31, 31, 4), rgba((232, 80, 80))),
                   (rrect(33, 14, 50, 31, 4), rgba((245, 198, 60))),
                   (rrect(14, 33, 31, 50, 4), rgba((70, 200, 160))),
                   (rrect(33, 33, 50, 50, 4), rgba(ACCENT))]
    else:
        shapes += [(ring(32, 32, 20, 6), rgba(ACCENT)), (circle(32, 32, 7), rgba(WHITE))]
    return size, size, render(size, size, shapes, (0, 0, 0, 0))


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    write_tga(os.path.join(out_dir, "pad.tga"), 320, 200, render(320, 200, pad_shapes(True), rgba(KEY)), False)
    for name, analog in (("pad_analog.tga", True), ("pad_digital.tga", False)):
        write_tga(os.path.join(out_dir, name), 320, 200, render(320, 200, pad_shapes(analog), (0, 0, 0, 0)), True)
    for kind in ("ok", "warn", "bad", "none"):
        w, h, px = verdict(kind)
        write_tga(os.path.join(out_dir, "verdict_%s.tga" % kind), w, h, px, True)
    w, h, px = memcard()
    write_tga(os.path.join(out_dir, "memcard.tga"), w, h, px, True)
    for name, psx in (("brand_psx.tga", True), ("brand_mark.tga", False)):
        w, h, px = brand(psx)
        write_tga(os.path.join(out_dir, name), w, h, px, True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "assets", "img"))
