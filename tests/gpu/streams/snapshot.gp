# Every kind of port state in one stream, for the snapshot round trip: GP1
# display state, a CPU-to-VRAM upload, the mask, texture-window and offset
# environment, a 9-word textured quad, a mono and a semi-transparent shaded
# polyline, a fill, a copy, a VRAM-to-CPU read with commands in between, a
# vertical blank and the GPUSTAT word that results. Pixels worked out by hand.

gp1 08000009 03000000 04000002
gp0 e3000000 e407ffff

# 16 x 2 texture at (512, 0): texel (u, v) = 0x100 + u + 16 v.
gp0 a0000000 00000200 00020010
gp0 01010100 01030102 01050104 01070106 01090108 010b010a 010d010c 010f010e
gp0 01110110 01130112 01150114 01170116 01190118 011b011a 011d011c 011f011e
pixel 512 0 0100
pixel 527 1 011f

# Mask set on, texture window forcing u bit 3 (mask 1, offset 1), drawing
# offset (3, 2).
gp0 e6000001 e2000401 e5001003

# Flat rectangle at (7, 8) + offset, 4 x 2, red, with bit 15 from the mask.
gp0 600000ff 00080007 00020004
pixels 10 10 4 2 801f

# Raw textured quad, 15-bit page at x 512, corners (97,18)-(101,20) + offset,
# uv (0,0)-(4,2): a sprite whose u 0-3 the window turns into 8-11.
gp0 2d808080 00120061 00000000 00120065 01080004 00140061 00000200 00140065 00000204
pixel 100 20 8108
pixel 103 20 810b
pixel 100 21 8118
pixel 103 21 811b
pixel 104 20 0000

# Mono polyline, green: (200,50)-(205,50)-(205,53) after the offset.
gp0 4800ff00 003000c5 003000ca 003300ca 55555555
pixels 200 50 6 1 83e0
pixels 205 51 1 3 83e0
pixel 206 50 0000

# Semi-transparent shaded polyline over black (average: half the colour):
# (300,60) black -> (303,60) red 30 -> (303,63) blue 31; the corner pixel is
# blended twice: (15 + 30) / 2 = 22.
gp0 5a000000 003a0129 000000f0 003a012c 00f80000 003d012c 50005000
pixel 300 60 8000
pixel 301 60 8005
pixel 302 60 800a
pixel 303 60 8016
pixel 303 61 940a
pixel 303 62 a805
pixel 303 63 bc00

# Fill (ignores the mask) and a copy (adds bit 15, already set).
gp0 0200ff00 00640000 00020010
pixels 0 100 16 2 03e0
gp0 80000000 000a000a 000a0014 00010004
pixels 20 10 4 1 801f

# Odd-sized upload with the mask set: 3 x 1 at (600, 5).
gp0 a0000000 00050258 00010003 00020001 ffff0003
pixel 600 5 8001
pixel 601 5 8002
pixel 602 5 8003
pixel 603 5 0000

# 3 x 1 read from (512, 0) with a command accepted between the two words;
# the last word's high half is 0, then the latch repeats it.
gp0 c0000000 00000200 00010003
stat 08000000 08000000
read 01010100
gp0 e5000000
read 00000102
read 00000102

# One vertical blank turns bit 31 on; the rest of GPUSTAT: page x 8, 15-bit
# texels, mask set, 320 wide, PAL, display on, DMA direction 2.
vblank
stat 80000000 80000000
stat 56120908 7fffffff
