# Guest program for the GTE: projects one vertex with RTPS, takes the
# winding of the screen triangle with NCLIP and its depth with AVSZ3,
# storing what the guest reads back into gte_results.
#
# Rotation = identity, translation = 0, H = 0x1000, OFX = 160, OFY = 120,
# DQA = -0x100, DQB = 0x1400000, V0 = (100, -50, 0x1000). The screen FIFO
# starts with SXY1 = (0, 0), SXY2 = (260, 0); the depth FIFO with
# SZ2 = 0x800, SZ3 = 0xC00; ZSF3 = 0x555.
    .set noreorder
    .set noat
    .text
    .globl main
main:
    # Coprocessor 2 usable (SR bit 30).
    mfc0  $t0, $12
    lui   $t1, 0x4000
    or    $t0, $t0, $t1
    mtc0  $t0, $12
    nop

    li    $t0, 0x1000          # RT11 = 0x1000, RT12 = 0
    ctc2  $t0, $0
    ctc2  $zero, $1            # RT13, RT21
    ctc2  $t0, $2              # RT22 = 0x1000, RT23 = 0
    ctc2  $zero, $3            # RT31, RT32
    ctc2  $t0, $4              # RT33
    ctc2  $zero, $5            # TRX
    ctc2  $zero, $6            # TRY
    ctc2  $zero, $7            # TRZ
    li    $t1, 160 << 16
    ctc2  $t1, $24             # OFX
    li    $t1, 120 << 16
    ctc2  $t1, $25             # OFY
    ctc2  $t0, $26             # H
    li    $t1, 0xFF00
    ctc2  $t1, $27             # DQA = -0x100
    li    $t1, 0x1400000
    ctc2  $t1, $28             # DQB
    li    $t1, 0x555
    ctc2  $t1, $29             # ZSF3

    li    $t1, 0xFFCE0064      # VXY0: x = 100, y = -50
    mtc2  $t1, $0
    mtc2  $t0, $1              # VZ0 = 0x1000
    mtc2  $zero, $13           # SXY1 = (0, 0)
    li    $t1, 260
    mtc2  $t1, $14             # SXY2 = (260, 0)
    li    $t1, 0x800
    mtc2  $t1, $18             # SZ2
    li    $t1, 0xC00
    mtc2  $t1, $19             # SZ3
    nop

    la    $t2, gte_results
    .word 0x4A180001           # RTPS, sf = 1
    nop
    nop
    swc2  $14, 0($t2)          # screen XY of the vertex
    mfc2  $t1, $24             # MAC0 after the depth cue
    nop
    sw    $t1, 4($t2)
    mfc2  $t1, $8              # IR0
    nop
    sw    $t1, 8($t2)
    cfc2  $t1, $31             # FLAG
    nop
    sw    $t1, 12($t2)

    .word 0x4B400006           # NCLIP
    nop
    nop
    swc2  $24, 16($t2)         # MAC0: twice the signed area

    .word 0x4B58002D           # AVSZ3
    nop
    nop
    swc2  $7, 20($t2)          # OTZ
    swc2  $24, 24($t2)         # MAC0
    cfc2  $t1, $31
    nop
    sw    $t1, 28($t2)

    jr    $ra
    move  $v0, $zero

    .bss
    .globl gte_results
    .align 2
gte_results:
    .space 32
