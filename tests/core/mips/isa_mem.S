# Every load and store width, LWL/LWR/SWL/SWR at every alignment, and when
# loaded values become visible (at once in game RAM, one instruction late in
# the kernel area).
#include "isa.inc"

    FIXTURE_BEGIN
    la    $a0, src
    lb    $t2, 0($a0)
    RESULT $t2                   # 0: 0x00000001
    lb    $t2, 1($a0)
    RESULT $t2                   # 1: 0x0000007F
    lb    $t2, 2($a0)
    RESULT $t2                   # 2: 0xFFFFFFFF
    lb    $t2, 3($a0)
    RESULT $t2                   # 3: 0xFFFFFF80
    lbu   $t2, 0($a0)
    RESULT $t2                   # 4: 0x01
    lbu   $t2, 1($a0)
    RESULT $t2                   # 5: 0x7F
    lbu   $t2, 2($a0)
    RESULT $t2                   # 6: 0xFF
    lbu   $t2, 3($a0)
    RESULT $t2                   # 7: 0x80
    lh    $t2, 0($a0)
    RESULT $t2                   # 8: 0x00007F01
    lh    $t2, 2($a0)
    RESULT $t2                   # 9: 0xFFFF80FF
    lhu   $t2, 0($a0)
    RESULT $t2                   # 10: 0x7F01
    lhu   $t2, 2($a0)
    RESULT $t2                   # 11: 0x80FF
    lw    $t2, 0($a0)
    RESULT $t2                   # 12: 0x80FF7F01

    li    $t3, 0xAABBCCDD
    .irp k, 0, 1, 2, 3
    move  $t2, $t3
    lwl   $t2, (4 + \k)($a0)
    RESULT $t2                   # 13-16
    .endr
    .irp k, 0, 1, 2, 3
    move  $t2, $t3
    lwr   $t2, (4 + \k)($a0)
    RESULT $t2                   # 17-20
    .endr
    lwr   $t2, 5($a0)
    lwl   $t2, 8($a0)
    RESULT $t2                   # 21: 0x55443322 (the word at src + 5)

    la    $a1, dst
    li    $t4, 0x44332211
    .irp k, 0, 1, 2, 3
    sw    $t4, (4 * \k)($a1)
    swl   $t3, (5 * \k)($a1)
    lw    $t2, (4 * \k)($a1)
    RESULT $t2                   # 22-25
    .endr
    .irp k, 0, 1, 2, 3
    sw    $t4, (16 + 4 * \k)($a1)
    swr   $t3, (16 + 5 * \k)($a1)
    lw    $t2, (16 + 4 * \k)($a1)
    RESULT $t2                   # 26-29
    .endr
    sw    $zero, 32($a1)
    li    $t4, 0xAB
    sb    $t4, 33($a1)
    li    $t4, 0x12345678
    sh    $t4, 34($a1)
    lw    $t2, 32($a1)
    RESULT $t2                   # 30: 0x5678AB00
    sb    $t4, 32($a1)
    lw    $t2, 32($a1)
    RESULT $t2                   # 31: 0x5678AB78
    lhu   $t2, 34($a1)
    RESULT $t2                   # 32: 0x5678

    # Game RAM: the loaded value is visible to the very next instruction.
    la    $a2, ldval
    li    $t0, 0x11111111
    lw    $t0, 0($a2)
    addu  $t1, $t0, $zero
    RESULT $t1                   # 33: 0x22222222

    # Kernel area: copy kroutine to 0x80001000 and call it there.
    la    $t5, kroutine
    la    $t6, kroutine_end
    lui   $t7, 0x8000
    ori   $t7, $t7, 0x1000
1:  lw    $t8, 0($t5)
    addiu $t5, $t5, 4
    sw    $t8, 0($t7)
    bne   $t5, $t6, 1b
    addiu $t7, $t7, 4
    li    $t0, 0x11111111
    li    $t3, 0
    jal   0x80001000
    nop
    RESULT $t1                   # 34: 0x11111111 (the old value)
    RESULT $t2                   # 35: 0x22222222
    RESULT $t4                   # 36: 0x55443322
    FIXTURE_END

# Runs from the kernel area: lw's delay slot still sees the old register; an
# LWL right after an LWR of the same register merges with the value on its way.
kroutine:
    lw    $t0, 0($a2)
    addu  $t1, $t0, $zero
    addu  $t2, $t0, $zero
    lwr   $t3, 5($a0)
    lwl   $t3, 8($a0)
    nop
    addu  $t4, $t3, $zero
    jr    $ra
    nop
kroutine_end:

    .data
    .align 2
src:
    .word 0x80FF7F01, 0x44332211, 0x88776655
ldval:
    .word 0x22222222

    .bss
    .align 2
dst:
    .space 64
    .globl results
results:
    .space 4 * 64
