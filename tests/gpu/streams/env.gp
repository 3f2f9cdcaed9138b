# Drawing environment, GP1 display and control commands, information requests
# and the GPUSTAT word. Expected values follow from the bit layouts of the
# commands (E1-E6, GP1 00-10) and of GPUSTAT.

gp1 00000000                 # reset, VRAM kept
expect init
# After reset: display off (bit 23), ready for commands (26) and DMA (28).
stat 14800000

# Ignored opcodes and no-ops reach no renderer operation.
gp0 00000000 01ffffff 03000000 1e000000 e0000000 e7123456 ef000000 ff000000

# E1: page x 15, page y 1, semi-transparency 2, colour depth 2, dither and
# texture disable. Nothing goes to the renderer; GPUSTAT bits 0-10 and 15.
gp0 e1000b5f
stat 1480835f

# E2: texture window, read back through GP1 10 sub-command 2.
gp0 e20abcde
expect set_texture_window 0xabcde
gp1 10000002
read 000abcde

# E3 top-left (5, 1000): both keep 10 bits. E4 bottom-right (700, 300).
gp0 e30fa005
expect set_draw_area 5 1000 0 0
expect wide_disable_target
gp1 10000003
read 000fa005
gp0 e404b2bc
expect set_draw_area 5 1000 700 300
expect wide_disable_target
gp1 10000004
read 0004b2bc

# E5: offset x -1, y -1024 (both 11-bit signed); sub-command 5 packs them.
gp0 e52007ff
expect set_draw_offset -1 -1024
gp1 10000005
read 002007ff

# E6: set and check the mask bit (GPUSTAT 11 and 12).
gp0 e6000003
expect set_mask_bits 1 1
stat 00001800 00001800
gp0 e6000000
expect set_mask_bits 0 0

# Information requests: 7 is the version, 8 reads 0, 0/1/6/9-15 keep the latch.
gp1 10000007
read 00000002
gp1 10000006 10000000 1f000001 1000000f
read 00000002
gp1 10000008
read 00000000

# Display on (bit 23 clear), DMA direction 2 (bit 25 and bits 29-30).
gp1 03000000
stat 00000000 00800000
gp1 04000002
stat 42000000 62000000
gp1 04000000
stat 00000000 62000000

# Display mode: every field set: hres2 (16), hres1 3 (17-18), vres (19),
# PAL (20), 24-bit (21), interlace (22), reverse (14).
gp1 080000ff
stat 007f4000 007f4000

# Vertical blanks toggle bit 31; with interlace on, bit 13 takes the old value.
vblank
stat 80000000 80002000
vblank
stat 00002000 80002000
# Interlace off clears the field at once.
gp1 08000000
stat 00000000 80002000

# GP1 02 and the reset bring GPUSTAT back to its start value.
gp1 02000000
gp1 00000000
expect init
stat 14800000
