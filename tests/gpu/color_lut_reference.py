#!/usr/bin/env python3
"""Reference values for the display colour tables, evaluated from the screen
models independently of the C++ code (matrices solved by Gaussian
elimination, plain double arithmetic). Prints one line per case:
kind strength target colour -> R G B."""

SRGB = ((0.64, 0.33), (0.30, 0.60), (0.15, 0.06))
P3 = ((0.68, 0.32), (0.265, 0.69), (0.15, 0.06))
WHITE = (0.3127, 0.3290)
SCREENS = {
    1: (((0.63, 0.34), (0.31, 0.595), (0.155, 0.07)), 0.92, 0.004),
    2: (((0.63, 0.34), (0.31, 0.595), (0.155, 0.07)), 0.90, 0.012),
    3: (((0.625, 0.34), (0.28, 0.595), (0.155, 0.07)), 0.95, 0.002),
}


def solve(a, b):
    """Solves a x = b (3 x 3) by Gaussian elimination with partial pivoting."""
    m = [list(a[i]) + [b[i]] for i in range(3)]
    for c in range(3):
        p = max(range(c, 3), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        for r in range(3):
            if r != c:
                f = m[r][c] / m[c][c]
                m[r] = [m[r][k] - f * m[c][k] for k in range(4)]
    return [m[i][3] / m[i][i] for i in range(3)]


def rgb_to_xyz(prims):
    cols = [(x / y, 1.0, (1 - x - y) / y) for x, y in prims]
    p = [[cols[k][i] for k in range(3)] for i in range(3)]
    w = (WHITE[0] / WHITE[1], 1.0, (1 - WHITE[0] - WHITE[1]) / WHITE[1])
    s = solve(p, w)
    return [[p[i][k] * s[k] for k in range(3)] for i in range(3)]


def gamma_of(kind, strength):
    if kind == 3:
        return 2.35
    if strength < 0:
        s = 0.25 if kind == 2 else 0.0
    else:
        s = min(strength, 1.0)
    return 2.4 + 0.4 * s


def entry(kind, strength, target, colour):
    prims, gain, lift = SCREENS[kind]
    ms = rgb_to_xyz(prims)
    mt = rgb_to_xyz(P3 if target == 1 else SRGB)
    g = gamma_of(kind, strength)
    c5 = (colour & 31, (colour >> 5) & 31, (colour >> 10) & 31)
    lin = [min(1.0, (v / 31.0) ** g * gain) for v in c5]
    xyz = [sum(ms[i][k] * lin[k] for k in range(3)) for i in range(3)]
    out = solve(mt, xyz)  # Mt^-1 . Ms . lin
    res = []
    for v in out:
        x = min(max(v, 0.0), 1.0) * (1 - lift) + lift
        x = 12.92 * x if x <= 0.0031308 else 1.055 * x ** (1 / 2.4) - 0.055
        res.append(0 if x < 0 else int(min(x, 1.0) * 255 + 0.5))
    return res


CASES = [(k, -1.0, 0, c) for k in (1, 2, 3)
         for c in (0x0000, 0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x4210, 0x1234)]
CASES += [(1, -1.0, 1, 0x001F), (1, -1.0, 1, 0x03E0), (2, 1.5, 0, 0x4210), (2, 1.0, 0, 0x4210),
          (2, 0.0, 0, 0x4210)]

if __name__ == "__main__":
    for kind, strength, target, colour in CASES:
        r, g, b = entry(kind, strength, target, colour)
        print(f"{kind} {strength} {target} 0x{colour:04X} -> {r} {g} {b}")
    print("sRGB to XYZ:", [[round(v, 7) for v in row] for row in rgb_to_xyz(SRGB)])
    print("P3 to XYZ:", [[round(v, 7) for v in row] for row in rgb_to_xyz(P3)])
    # Whole tables (kinds 1-3, the GPU's parameters, sRGB; crt also for
    # Display P3): CRC-32 of the 98,304 entry bytes.
    import zlib
    for kind, target in ((1, 0), (2, 0), (3, 0), (1, 1)):
        table = bytearray()
        for colour in range(32768):
            table += bytes(entry(kind, -1.0, target, colour))
        print(f"table kind {kind} target {target}: crc32 0x{zlib.crc32(table):08X}")
