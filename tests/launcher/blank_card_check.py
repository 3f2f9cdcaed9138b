#!/usr/bin/env python3
"""Independent check of a blank memory-card image.

usage: blank_card_check.py CARD
Prints "ok SIZE" when CARD is a freshly formatted card: 1,024 frames of 128
bytes; frame 0 "MC" then zeros; frames 1-15 free directory entries (0xA0,
no next block 0xFFFF); frames 16-35 empty broken-frame entries (0xFFFFFFFF,
0xFFFF); frames 36-62 zero; frame 63 a copy of frame 0; byte 127 of every
frame in 0-63 the XOR of the frame's other bytes; blocks 1-15 all 0xFF.
Otherwise "error: ..." and exit status 1.
"""
import sys


def fail(text):
    print("error: " + text)
    sys.exit(1)


def xor_of(data):
    x = 0
    for b in data:
        x ^= b
    return x


def expected_frame(n):
    f = bytearray(128)
    if n in (0, 63):
        f[0:2] = b"MC"
    elif 1 <= n <= 15:
        f[0] = 0xA0
        f[8:10] = b"\xff\xff"
    elif 16 <= n <= 35:
        f[0:4] = b"\xff\xff\xff\xff"
        f[8:10] = b"\xff\xff"
    f[127] = xor_of(f[:127])
    return bytes(f)


def main():
    card = open(sys.argv[1], "rb").read()
    if len(card) != 131072:
        fail("size %d" % len(card))
    for n in range(64):
        frame = card[n * 128:(n + 1) * 128]
        if frame[127] != xor_of(frame[:127]):
            fail("frame %d checksum %02x" % (n, frame[127]))
        if frame != expected_frame(n):
            fail("frame %d differs" % n)
    if card[63 * 128:64 * 128] != card[:128]:
        fail("frame 63 is not frame 0")
    # The checksums as the format states them: "M" ^ "C", 0xA0 ^ 0xFF ^ 0xFF,
    # and six 0xFF bytes cancelling out.
    for n, want in ((0, 0x0E), (1, 0xA0), (15, 0xA0), (16, 0x00), (35, 0x00), (63, 0x0E)):
        if card[n * 128 + 127] != want:
            fail("frame %d checksum %02x, not %02x" % (n, card[n * 128 + 127], want))
    if any(b != 0xFF for b in card[8192:]):
        fail("data area not erased")
    print("ok %d" % len(card))


main()
