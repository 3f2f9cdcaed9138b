# Rectangles: the variable flat rectangle (size word: width bits 0-15, 1023
# when any of bits 10-15 is set; height bits 16-31, 511 above 0x1FFFFFF), the
# variable textured rectangle (width bits 0-9, height bits 16-24), dots and
# the 8 x 8 and 16 x 16 sprites, with their drawing-area tests. Textured
# rectangles take the page from the current draw mode.

gp0 e3000000 e407ffff
expect set_draw_area 0 0 0 0
expect wide_disable_target
expect set_draw_area 0 0 1023 511
expect wide_disable_target

# 4 x 5 at (10, 10).
gp0 600000ff 000a000a 00050004
expect set_semi_transparency 0 0
expect draw_flat_rect 10 10 4 5 0x1f
pixels 10 10 4 5 001f
pixel 14 10 0000
pixel 10 15 0000

# Bit 10 of the width: 1023 wide. Bits 10-15 set with height 0: dropped.
gp0 600000ff 01f40000 00010400
expect set_semi_transparency 0 0
expect draw_flat_rect 0 500 1023 1 0x1f
gp0 600000ff 00000000 0000ffff
# Above 0x1FFFFFF: 511 high. Width 0: dropped.
gp0 60ffffff 000003e8 02000005
expect set_semi_transparency 0 0
expect draw_flat_rect 1000 0 5 511 0x7fff
gp0 60ffffff 00000000 00010000

# Ending just left of the area (x -20, width 20): dropped; one more column
# reaches it.
gp0 60ffffff 000007ec 00010014
gp0 62ffffff 000007ec 00010015
expect set_semi_transparency 1 0
expect draw_flat_rect -20 0 21 1 0x7fff

# Textured 8 x 8 at (200, 10): u 3, v 4, CLUT (16, 2); draw mode page x 1,
# depth 1 (0x81) with texture disable set, which the page leaves out.
gp0 e1000881
gp0 64808080 000a00c8 00810403 00080008
expect set_color_modulation 128 128 128 0
expect set_semi_transparency 0 0
expect draw_textured_rect 200 10 8 8 3 4 16 2 0x81
# Size word 0x00010400 has width 0 here: dropped.
gp0 64808080 000a00c8 00810403 00010400
# Raw (0x65).
gp0 65102030 000a00c8 00810403 00020001
expect set_color_modulation 48 32 16 1
expect set_semi_transparency 0 0
expect draw_textured_rect 200 10 1 2 3 4 16 2 0x81

# Dots: flat (5, 5) drawn; flat (-1, 5) outside; textured (-3, -3) drawn
# without a test.
gp0 680000ff 00050005
expect set_semi_transparency 0 0
expect draw_flat_rect 5 5 1 1 0x1f
pixel 5 5 001f
gp0 680000ff 000507ff
gp0 6c808080 07fd07fd 00810403
expect set_color_modulation 128 128 128 0
expect set_semi_transparency 0 0
expect draw_textured_rect -3 -3 1 1 3 4 16 2 0x81

# 8 x 8: (300, 10) drawn, (-8, 0) dropped; textured 8 x 8 drawn.
gp0 70ff0000 000a012c
expect set_semi_transparency 0 0
expect draw_flat_rect 300 10 8 8 0x7c00
pixels 300 10 8 8 7c00
pixel 308 10 0000
gp0 70ff0000 000007f8
gp0 74808080 00140014 00810403
expect set_color_modulation 128 128 128 0
expect set_semi_transparency 0 0
expect draw_textured_rect 20 20 8 8 3 4 16 2 0x81

# 16 x 16: flat at (-16, -16) is drawn without a test; textured there is
# dropped; textured at (40, 40) drawn.
gp0 7a00ff00 07f007f0
expect set_semi_transparency 1 0
expect draw_flat_rect -16 -16 16 16 0x3e0
gp0 7c808080 07f007f0 00810403
gp0 7c808080 00280028 00810403
expect set_color_modulation 128 128 128 0
expect set_semi_transparency 0 0
expect draw_textured_rect 40 40 16 16 3 4 16 2 0x81

# Offsets move rectangles and dots: (-4, 6).
gp0 e50037fc
expect set_draw_offset -4 6
gp0 70ffffff 006401f4
expect set_semi_transparency 0 0
expect draw_flat_rect 496 106 8 8 0x7fff
pixels 496 106 8 8 7fff
