# Jump stubs and trap instructions for the trap tests, which copy this image
# into guest RAM and dispatch to the labels. Nothing here runs as a program.
    .set noreorder
    .set noat
    .text
    .globl _start
_start:

    .globl stub_j
stub_j:                         # j to 0x80031234
    j     0x80031234
    nop

    .globl stub_jr
stub_jr:
    jr    $t3
    nop

    .globl stub_addiu_jr
stub_addiu_jr:                  # the BIOS call stub: B0 function 0x3D
    addiu $t2, $zero, 0xB0
    jr    $t2
    addiu $t1, $zero, 0x3D

    .globl stub_lui_addiu_jr
stub_lui_addiu_jr:              # 0x80050000 + (-0x7000) = 0x80049000
    lui   $t1, 0x8005
    addiu $t1, $t1, -0x7000
    jr    $t1
    nop

    .globl stub_lui_ori_jr
stub_lui_ori_jr:                # 0x80060000 | 0x9000 = 0x80069000
    lui   $t2, 0x8006
    ori   $t2, $t2, 0x9000
    jr    $t2
    nop

    .globl stub_table_nop
stub_table_nop:                 # jump_table[a0], a nop between the load and the jump
    lui   $t4, %hi(jump_table)
    addiu $t4, $t4, %lo(jump_table)
    sll   $t5, $a0, 2
    addu  $t4, $t4, $t5
    lw    $t4, 0($t4)
    nop
    jr    $t4
    nop

    .globl stub_table
stub_table:                     # jump_table[a1], the jump right after the load
    lui   $t6, %hi(jump_table)
    ori   $t6, $t6, %lo(jump_table)
    sll   $t7, $a1, 2
    add   $t6, $t6, $t7
    lw    $t6, 0($t6)
    jr    $t6
    nop

    .globl stub_jr_other_reg
stub_jr_other_reg:              # loads t2 but jumps through t3: not a stub
    addiu $t2, $zero, 0xB0
    jr    $t3
    nop

    .globl insn_break_7
insn_break_7:
    break 7

    .align 4
    .globl jump_table
jump_table:
    .word 0x80040000, 0x80040100, 0x80040200
