# Multiply and divide with their edge cases, and the HI/LO moves.
#include "isa.inc"

.macro HILO
    mfhi  $t8
    RESULT $t8
    mflo  $t8
    RESULT $t8
.endm

    FIXTURE_BEGIN
    li    $t0, 0x7FFFFFFF
    mult  $t0, $t0               # 0,1: 0x3FFFFFFF, 0x00000001
    HILO
    li    $t0, -1
    li    $t1, 1
    mult  $t0, $t1               # 2,3: 0xFFFFFFFF, 0xFFFFFFFF
    HILO
    li    $t0, 0x80000000
    mult  $t0, $t0               # 4,5: 0x40000000, 0
    HILO
    li    $t0, 0xFFFFFFFF
    multu $t0, $t0               # 6,7: 0xFFFFFFFE, 0x00000001
    HILO
    li    $t0, 0x80000000
    li    $t1, 2
    multu $t0, $t1               # 8,9: 1, 0
    HILO
    li    $t0, 7
    li    $t1, 2
    div   $zero, $t0, $t1        # 10,11: hi 1, lo 3
    HILO
    li    $t0, -7
    div   $zero, $t0, $t1        # 12,13: hi -1, lo -3
    HILO
    li    $t0, 7
    li    $t1, -2
    div   $zero, $t0, $t1        # 14,15: hi 1, lo -3
    HILO
    li    $t0, 5
    div   $zero, $t0, $zero      # 16,17: hi 5, lo 0xFFFFFFFF
    HILO
    li    $t0, -5
    div   $zero, $t0, $zero      # 18,19: hi -5, lo 1
    HILO
    div   $zero, $zero, $zero    # 20,21: hi 0, lo 0xFFFFFFFF
    HILO
    li    $t0, 0x80000000
    li    $t1, -1
    div   $zero, $t0, $t1        # 22,23: hi 0, lo 0x80000000
    HILO
    li    $t0, 7
    divu  $zero, $t0, $zero      # 24,25: hi 7, lo 0xFFFFFFFF
    HILO
    li    $t0, 0xFFFFFFFF
    li    $t1, 2
    divu  $zero, $t0, $t1        # 26,27: hi 1, lo 0x7FFFFFFF
    HILO
    li    $t0, 0x80000000
    li    $t1, 0xFFFFFFFF
    divu  $zero, $t0, $t1        # 28,29: hi 0x80000000, lo 0
    HILO
    li    $t0, 0x12345678
    mthi  $t0
    li    $t0, 0x9ABCDEF0
    mtlo  $t0                    # 30,31: 0x12345678, 0x9ABCDEF0
    HILO
    FIXTURE_END

    .bss
    .align 2
    .globl results
results:
    .space 4 * 64
