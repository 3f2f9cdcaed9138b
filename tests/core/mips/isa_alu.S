# Arithmetic, logic, comparisons and shifts at their edge values.
#include "isa.inc"
    FIXTURE_BEGIN
    li    $t0, 0x7FFFFFFF
    li    $t1, 1
    addu  $t2, $t0, $t1          # 0: 0x80000000
    RESULT $t2
    add   $t2, $t0, $t1          # 1: 0x80000000, no trap
    RESULT $t2
    addiu $t2, $t0, 1            # 2: 0x80000000
    RESULT $t2
    addi  $t2, $t0, 1            # 3: 0x80000000, no trap
    RESULT $t2
    li    $t0, 5
    addiu $t2, $t0, -6           # 4: 0xFFFFFFFF
    RESULT $t2
    subu  $t2, $zero, $t1        # 5: 0xFFFFFFFF
    RESULT $t2
    li    $t0, 0x80000000
    sub   $t2, $t0, $t1          # 6: 0x7FFFFFFF, no trap
    RESULT $t2
    li    $t0, 0xF0F0F0F0
    li    $t1, 0x0FF00FF0
    and   $t2, $t0, $t1          # 7: 0x00F000F0
    RESULT $t2
    or    $t2, $t0, $t1          # 8: 0xFFF0FFF0
    RESULT $t2
    xor   $t2, $t0, $t1          # 9: 0xFF00FF00
    RESULT $t2
    nor   $t2, $t0, $t1          # 10: 0x000F000F
    RESULT $t2
    li    $t0, -1
    andi  $t2, $t0, 0x8000       # 11: 0x00008000 (zero-extended immediate)
    RESULT $t2
    ori   $t2, $zero, 0x8001     # 12: 0x00008001
    RESULT $t2
    lui   $t0, 0xFFFF
    xori  $t2, $t0, 0xFFFF       # 13: 0xFFFFFFFF
    RESULT $t2
    lui   $t2, 0x8001            # 14: 0x80010000
    RESULT $t2
    li    $t0, -1
    li    $t1, 1
    slt   $t2, $t0, $t1          # 15: 1
    RESULT $t2
    slt   $t2, $t1, $t0          # 16: 0
    RESULT $t2
    sltu  $t2, $t0, $t1          # 17: 0
    RESULT $t2
    sltu  $t2, $t1, $t0          # 18: 1
    RESULT $t2
    slti  $t2, $t0, 0            # 19: 1
    RESULT $t2
    li    $t3, 0x7FFF
    slti  $t2, $t3, -1           # 20: 0
    RESULT $t2
    sltiu $t2, $t1, -1           # 21: 1 (immediate sign-extended, compared unsigned)
    RESULT $t2
    li    $t3, 0xFFFFFFFE
    sltiu $t2, $t3, -1           # 22: 1
    RESULT $t2
    sltiu $t2, $t0, -1           # 23: 0
    RESULT $t2
    addiu $zero, $zero, 5        # r0 stays 0
    RESULT $zero                 # 24: 0
    li    $t0, 0x80000001
    sll   $t2, $t0, 1            # 25: 0x00000002
    RESULT $t2
    sll   $t2, $t1, 31           # 26: 0x80000000
    RESULT $t2
    li    $t0, 0x80000000
    srl   $t2, $t0, 31           # 27: 1
    RESULT $t2
    sra   $t2, $t0, 31           # 28: 0xFFFFFFFF
    RESULT $t2
    li    $t3, 0x40000000
    sra   $t2, $t3, 30           # 29: 1
    RESULT $t2
    li    $t4, 33
    sllv  $t2, $t1, $t4          # 30: 2 (amount 33 & 31 = 1)
    RESULT $t2
    li    $t4, 32
    srlv  $t2, $t0, $t4          # 31: 0x80000000 (amount 0)
    RESULT $t2
    li    $t4, 4
    srav  $t2, $t0, $t4          # 32: 0xF8000000
    RESULT $t2
    srlv  $t2, $t0, $t4          # 33: 0x08000000
    RESULT $t2
    FIXTURE_END

    .bss
    .align 2
    .globl results
results:
    .space 4 * 64
