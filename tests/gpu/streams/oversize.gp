# Size limits on the raw vertices: a polygon may span at most 1023 columns and
# 511 rows; a quad checks each of its triangles on its own. Dropped polygons
# reach no renderer call, but a textured one still sets the draw mode.
ignore set_precise_triangle set_perspective_triangle

gp0 e3000000 e407ffff
expect set_draw_area 0 0 0 0
expect wide_disable_target
expect set_draw_area 0 0 1023 511
expect wide_disable_target

# x from -512 to 511 (1023 columns): drawn. To 512 (1024): dropped.
gp0 20ffffff 00000600 000001ff 000a0000
expect set_semi_transparency 0 0
expect draw_flat_triangle -512 0 511 0 0 10 0x7fff
gp0 20ffffff 00000600 00000200 000a0000

# y from -256 to 255 (511 rows): drawn. To 256: dropped.
gp0 20ffffff 07000000 0000000a 00ff0000
expect set_semi_transparency 0 0
expect draw_flat_triangle 0 -256 10 0 0 255 0x7fff
gp0 20ffffff 07000000 0000000a 01000000

# Quad: triangle A (v0 -512, v1, v2 512) is 1024 wide, triangle B
# (v2, v1, v3) fits: only B is drawn.
gp0 28ffffff 00000600 00000000 000a0200 0014000a
expect set_semi_transparency 0 0
expect draw_flat_triangle 512 10 0 0 10 20 0x7fff
# Both over the limit: nothing.
gp0 28ffffff 00000600 00000200 01000000 000a0600

# A dropped textured triangle still takes its page (x 15, y 1, semi 3, depth 3).
gp0 24808080 00000600 00000000 00000200 01ff0000 000a0000 00000000
stat 000001ff 000001ff
