#pragma once
// Independent readers of what the debug commands write: Python scripts that
// decode PNG files with zlib and struct, read CSV tables with the csv module
// and parse answers with the json module.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/debug/diag_test_util.h"

// Runs a Python script (written into dir) with arguments and returns what it
// printed, without the last line break. An argument naming a file in dir is
// passed as that file's path; any other stays as it is.
inline std::string python(const std::filesystem::path& dir, const std::string& script,
                          const std::vector<std::string>& args) {
  std::vector<std::string> resolved;
  for (const std::string& a : args) resolved.push_back(std::filesystem::exists(dir / a) ? (dir / a).string() : a);
  return run_python((dir / "check.py").string(), script, resolved);
}

// Decodes a PNG with zlib and struct (any filter type), compares every pixel
// with the little-endian 15-bit VRAM words of a raw file, each 5-bit channel
// c widened to 8 bits as c << 3 ("shift": the display colour path) or
// c << 3 | c >> 2 ("widen": the renderers' read-out), and prints
// "<width>x<height> <mismatches>".
inline const char* const kPngCheck = R"(import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, w, h = 8, b'', 0, 0
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    assert struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])[0] == zlib.crc32(kind + body) & 0xffffffff
    if kind == b'IHDR':
        w, h, depth, colour = struct.unpack('>IIBB', body[:10])
        assert depth == 8 and colour == 2
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
raw = zlib.decompress(idat)
stride, rows, prev = w * 3, [], bytearray(w * 3)
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - 3] if i >= 3 else 0
        b = prev[i]
        c = prev[i - 3] if i >= 3 else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
vram = open(sys.argv[2], 'rb').read()
widen = sys.argv[3] == 'widen'
c8 = lambda c: (c << 3) | (c >> 2 if widen else 0)
bad = 0
for y in range(h):
    for x in range(w):
        v = struct.unpack_from('<H', vram, (y * w + x) * 2)[0]
        want = (c8(v & 31), c8((v >> 5) & 31), c8((v >> 10) & 31))
        if tuple(rows[y][x * 3:x * 3 + 3]) != want: bad += 1
print('%dx%d %d' % (w, h, bad))
)";

// Reads a CSV with the csv module and prints "<rows> <all frames within
// [lo, hi]>".
inline const char* const kCsvCheck = R"(import csv, sys
lo, hi = int(sys.argv[2]), int(sys.argv[3])
rows = list(csv.DictReader(open(sys.argv[1], newline='')))
print(len(rows), all(lo <= int(r['frame']) <= hi for r in rows))
)";

// Parses every line of a file with json.loads and prints the count of lines
// that parse, then the first line that does not (if any).
inline const char* const kJsonCheck = R"(import json, sys
good, bad = 0, None
for line in open(sys.argv[1], encoding='utf-8'):
    try:
        json.loads(line)
        good += 1
    except Exception:
        bad = bad or line.strip()
print(good, bad or '')
)";


// Writes 16-bit words little-endian, the raw form kPngCheck reads.
inline void write_words_le(const std::filesystem::path& path, const std::vector<uint16_t>& words) {
  std::ofstream out(path, std::ios::binary);
  for (uint16_t p : words) out.put((char)(p & 0xFF)).put((char)(p >> 8));
}
