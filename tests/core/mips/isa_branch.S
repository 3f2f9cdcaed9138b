# Every branch and jump with its delay slot. A case records 1 when the branch
# was taken plus 2 when its delay slot ran.
#include "isa.inc"

.macro BR2 op, r1, r2
    move  $t8, $zero
    \op   \r1, \r2, .Ltaken\@
    ori   $t8, $t8, 2
    beq   $zero, $zero, .Ljoin\@
    nop
.Ltaken\@:
    ori   $t8, $t8, 1
.Ljoin\@:
    RESULT $t8
.endm

.macro BR1 op, r1
    move  $t8, $zero
    \op   \r1, .Ltaken\@
    ori   $t8, $t8, 2
    beq   $zero, $zero, .Ljoin\@
    nop
.Ltaken\@:
    ori   $t8, $t8, 1
.Ljoin\@:
    RESULT $t8
.endm

    FIXTURE_BEGIN
    li    $t0, 1
    li    $t1, 1
    li    $t2, 2
    li    $t3, -1
    li    $t4, 0x80000000
    BR2   beq, $t0, $t1          # 0: 3
    BR2   beq, $t0, $t2          # 1: 2
    BR2   bne, $t0, $t2          # 2: 3
    BR2   bne, $t0, $t1          # 3: 2
    BR1   blez, $zero            # 4: 3
    BR1   blez, $t3              # 5: 3
    BR1   blez, $t0              # 6: 2
    BR1   bgtz, $t0              # 7: 3
    BR1   bgtz, $zero            # 8: 2
    BR1   bgtz, $t4              # 9: 2
    BR1   bltz, $t3              # 10: 3
    BR1   bltz, $zero            # 11: 2
    BR1   bgez, $zero            # 12: 3
    BR1   bgez, $t4              # 13: 2

    # Link forms write r31 whether or not they are taken.
    li    $ra, 0
    move  $t8, $zero
    .globl bltzal_site
bltzal_site:
    bltzal $t3, 1f
    ori   $t8, $t8, 2
    ori   $t8, $t8, 4
1:  ori   $t8, $t8, 1
    RESULT $t8                   # 14: 3
    RESULT $ra                   # 15: bltzal_site + 8
    li    $ra, 0
    move  $t8, $zero
    .globl bgezal_site
bgezal_site:
    bgezal $t3, 1f
    ori   $t8, $t8, 2
    beq   $zero, $zero, 2f
    nop
1:  ori   $t8, $t8, 1
2:  RESULT $t8                   # 16: 2
    RESULT $ra                   # 17: bgezal_site + 8

    # J, JR
    move  $t8, $zero
    j     1f
    ori   $t8, $t8, 2
    ori   $t8, $t8, 4
1:  ori   $t8, $t8, 1
    RESULT $t8                   # 18: 3
    move  $t8, $zero
    la    $t0, 1f
    jr    $t0
    ori   $t8, $t8, 2
    ori   $t8, $t8, 4
1:  ori   $t8, $t8, 1
    RESULT $t8                   # 19: 3

    # JAL: the delay slot runs before the callee.
    li    $v1, 0
    .globl jal_site
jal_site:
    jal   callee_add10
    li    $v1, 5
    RESULT $v1                   # 20: 15
    RESULT $t9                   # 21: jal_site + 8
    # JALR into r31
    la    $t0, callee_add10
    .globl jalr_site
jalr_site:
    jalr  $t0
    li    $v1, 7
    RESULT $v1                   # 22: 17
    RESULT $t9                   # 23: jalr_site + 8
    # JALR into t2: r31 untouched
    li    $ra, 0x5A5A5A5A
    la    $t0, callee_via_t2
    .globl jalr_t2_site
jalr_t2_site:
    jalr  $t2, $t0
    nop
    RESULT $t9                   # 24: jalr_t2_site + 8
    RESULT $ra                   # 25: 0x5A5A5A5A
    # JALR with rd 0 links into r31.
    la    $t0, callee_add10
    li    $v1, 1
    .globl jalr_rd0_site
jalr_rd0_site:
    .word 0x01000009             # jalr $zero, $t0
    nop
    RESULT $v1                   # 26: 11
    RESULT $t9                   # 27: jalr_rd0_site + 8

    # A backward loop whose delay slot runs on every pass.
    li    $t0, 5
    li    $t1, 0
1:  addiu $t1, $t1, 3
    addiu $t0, $t0, -1
    bne   $t0, $zero, 1b
    addiu $t1, $t1, 100
    RESULT $t1                   # 28: 515

    # A branch in the delay slot of another branch is not run.
    move  $t8, $zero
    .globl bds_outer
bds_outer:
    beq   $zero, $zero, 1f
    .globl bds_inner
bds_inner:
    beq   $zero, $zero, 2f
    ori   $t8, $t8, 4
1:  ori   $t8, $t8, 1
    beq   $zero, $zero, 3f
    nop
2:  ori   $t8, $t8, 8
3:  RESULT $t8                   # 29: 1
    FIXTURE_END

callee_add10:
    move  $t9, $ra
    jr    $ra
    addiu $v1, $v1, 10

callee_via_t2:
    move  $t9, $t2
    jr    $t2
    nop

    .bss
    .align 2
    .globl results
results:
    .space 4 * 64
