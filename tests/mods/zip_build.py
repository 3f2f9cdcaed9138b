#!/usr/bin/env python3
"""Writes a ZIP archive from a JSON description, for the archive tests.

usage: zip_build.py description.json

The description: {"archives": [archive, ...]}; an archive is {"out": path,
"entries": [entry, ...]}, written to its path. An entry has
"name", the data as "text" or "file" (a path), and "method": "stored",
"fixed" (raw deflate with only fixed-code blocks), "default" (raw deflate,
level 6), "handmade" (stored blocks written by hand, method 8) or
"directory". Fields written as given instead of from the data: "flags",
"method_id", "crc", "csize", "usize"; "usize_delta" adds to the real size
and "crc_xor" flips bits of the CRC.
"""
import json
import struct
import sys
import zlib


def deflate(data, strategy):
    c = zlib.compressobj(6, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()


def handmade(data):
    out = bytearray()
    chunks = [data[i:i + 65535] for i in range(0, len(data), 65535)] or [b""]
    for n, chunk in enumerate(chunks):
        out.append(1 if n == len(chunks) - 1 else 0)
        out += struct.pack("<HH", len(chunk), len(chunk) ^ 0xFFFF) + chunk
    return bytes(out)


def write_archive(desc):
    out = bytearray()
    central = bytearray()
    for e in desc["entries"]:
        if "file" in e:
            data = open(e["file"], "rb").read()
        else:
            data = e.get("text", "").encode()
        kind = e.get("method", "stored")
        method = 0
        payload = data
        if kind == "fixed":
            method, payload = 8, deflate(data, zlib.Z_FIXED)
        elif kind == "default":
            method, payload = 8, deflate(data, zlib.Z_DEFAULT_STRATEGY)
        elif kind == "handmade":
            method, payload = 8, handmade(data)
        elif kind == "directory":
            payload = data = b""
        method = e.get("method_id", method)
        flags = e.get("flags", 0)
        crc = e.get("crc", zlib.crc32(data)) ^ e.get("crc_xor", 0)
        csize = e.get("csize", len(payload))
        usize = e.get("usize", len(data) + e.get("usize_delta", 0))
        name = e["name"].encode()
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0, crc, csize, usize, len(name), 0)
        out += name + payload
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method, 0, 0, crc, csize, usize,
                               len(name), 0, 0, 0, 0, 0, offset)
        central += name
    count = len(desc["entries"])
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count & 0xFFFF, count & 0xFFFF, len(central), len(out), 0)
    open(desc["out"], "wb").write(bytes(out + central + end))


def main():
    for archive in json.load(open(sys.argv[1]))["archives"]:
        write_archive(archive)


main()
