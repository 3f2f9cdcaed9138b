# Idle loops for the idle-skip tests and benchmark. Each function is entered
# on its own with ra = 0, so its return ends the dispatch. Nothing here runs
# as a program.
#
# Cycle cost of one iteration (I-cache warm, RAM loads 5 bus cycles):
#   lw        1 step + 5 wait + 2 (no load just before)     = 8
#   nop       1, and it arms the 5-cycle credit of the load  = 1
#   5 nops    paid by the credit                             = 0
#   N nops    1 each                                         = N
#   then the loop's own instructions, 1 each.
    .set noreorder
    .set noat
    .text
    .globl _start
_start:

# poll_wait(a0 = flag address): waits while the word at a0 is 0.
# 8 + 1 + 0 + 29 + beq + delay slot = 40 cycles.
    .align 4
    .globl poll_wait
poll_wait:
    nop                         # the entry is not the loop's address
    .globl poll_wait_loop
poll_wait_loop:
    lw    $t0, 0($a0)
    .rept 35
    nop
    .endr
    beq   $t0, $zero, poll_wait_loop
    nop
    jr    $ra
    nop

# countdown_wait(a0 = count, a1 = flag address): polls the word at a1 (its
# value unused) while a0 counts down to 0; returns nothing.
# 8 + 1 + 0 + 28 + addiu + bne + delay slot = 40 cycles.
    .align 4
    .globl countdown_wait
countdown_wait:
    nop
    .globl countdown_wait_loop
countdown_wait_loop:
    lw    $t0, 0($a1)
    .rept 34
    nop
    .endr
    addiu $a0, $a0, -1
    bne   $a0, $zero, countdown_wait_loop
    nop
    jr    $ra
    nop

# frames_wait(a0 = frame counter address, a1 = frames): waits until the word
# at a0, advanced once per vertical blank, has moved a1 times. The inner loop
# polls RAM only, so it is the idle loop.
    .align 4
    .globl frames_wait
frames_wait:
    lw    $t1, 0($a0)
    nop
    addu  $t2, $t1, $a1
frames_wait_next:
    lw    $t0, 0($a0)
    nop
    beq   $t0, $t1, frames_wait_next
    nop
    bne   $t0, $t2, frames_wait_next
    move  $t1, $t0
    jr    $ra
    nop
