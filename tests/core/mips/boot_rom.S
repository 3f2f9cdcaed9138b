# A ROM that boots through the interpreter alone: it sets up a stack, copies
# its RAM part (handler, a routine, a second thread) out of the ROM, installs
# the exception vector at 0x80000080, calls the copied routine, takes a
# software interrupt through the handler (which returns with RFE), switches
# to a second thread with ChangeThread, and leaves a signature in RAM before
# it ends the run with a jump to 0.
#
# Signature at 0x80003000, one word each:
#   0 done marker 0x600DB007      1 sum 1..100 from the RAM routine (5050)
#   2 handler runs (1)            3 Cause in the handler    4 EPC in the handler
#   5 SR after the handler        6, 7 a ROM load's register one and two
#   8 thread marker 0x7EAD0002    9 the thread's stack      instructions later
    .set noreorder
    .set noat

    SIG      = 0x80003000
    KPTR     = 0x80001000      # the word holding the current TCB
    TCB0     = 0x80002000
    TCB1     = 0x800020C0      # TCBs are 192 bytes
    T1_STACK = 0x801F8000

    .section .text.start, "ax"
    .globl _start
_start:
    lui   $sp, 0x801F
    ori   $sp, $sp, 0xFF00
    mtc0  $zero, $12            # exceptions to 0x80000080, interrupts off
    li    $s0, SIG

    # Copy the RAM part out of the ROM.
    la    $t0, __data_load
    la    $t1, __data_start
    la    $t2, __data_end
1:  beq   $t1, $t2, 2f
    nop
    lw    $t3, 0($t0)
    addiu $t0, $t0, 4
    sw    $t3, 0($t1)
    b     1b
    addiu $t1, $t1, 4
2:
    # The exception vector: lui/addiu of the handler's address, jr, nop.
    la    $t0, vector_template
    lui   $t1, 0x8000
    ori   $t1, $t1, 0x0080
    .irp k, 0, 4, 8, 12
    lw    $t3, \k($t0)
    nop
    sw    $t3, \k($t1)
    .endr

    # Call the copied routine.
    la    $t9, ram_sum
    jalr  $t9
    nop
    sw    $v0, 4($s0)

    # Software interrupt 0: requested by the MTC0 to Cause, taken before the
    # next instruction.
    li    $t0, 0x101
    mtc0  $t0, $12
    li    $t0, 0x100
    .globl swi_site
swi_site:
    mtc0  $t0, $13
    .globl swi_return
swi_return:
    mfc0  $t1, $12
    nop
    sw    $t1, 20($s0)
    mtc0  $zero, $12

    # Code in ROM sees a loaded value one instruction late.
    la    $t5, ld_word
    li    $t6, 0x11111111
    lw    $t6, 0($t5)
    addu  $t7, $t6, $zero
    addu  $t8, $t6, $zero
    sw    $t7, 24($s0)
    sw    $t8, 28($s0)

    # Threads: the kernel's current-TCB pointer, the TCB array, two TCBs.
    li    $t0, KPTR
    li    $t1, 0x80000108
    sw    $t0, 0($t1)
    li    $t2, TCB0
    sw    $t2, 0($t0)
    sw    $t2, 8($t1)           # 0x80000110: the TCB array
    li    $t3, 384
    sw    $t3, 12($t1)          # 0x80000114: its size
    li    $t3, 0x4000           # in use
    sw    $t3, 0($t2)
    li    $t4, TCB1
    sw    $t3, 0($t4)
    li    $t3, T1_STACK
    sw    $t3, 0x7C($t4)        # r29
    sw    $zero, 0x84($t4)      # r31: the thread ends by returning to 0
    la    $t3, thread2
    sw    $t3, 0x88($t4)        # resume pc
    sw    $zero, 0x94($t4)      # SR
    sw    $zero, 0x98($t4)      # Cause

    li    $a1, TCB1
    jal   change_thread
    nop
    .globl main_resumed
main_resumed:
    li    $t0, 0x600DB007
    sw    $t0, 0($s0)
    jr    $zero
    nop

change_thread:
    li    $a0, 3
    syscall
    jr    $ra
    nop

vector_template:
    la    $k0, handler
    jr    $k0
    nop

# ---- copied to RAM ---------------------------------------------------------
    .data
    .align 2
ram_sum:
    li    $v0, 0
    li    $t0, 100
1:  addu  $v0, $v0, $t0
    addiu $t0, $t0, -1
    bne   $t0, $zero, 1b
    nop
    jr    $ra
    nop

handler:
    li    $k1, SIG
    mfc0  $k0, $13
    nop
    sw    $k0, 12($k1)
    mfc0  $k0, $14
    nop
    sw    $k0, 16($k1)
    lw    $k0, 8($k1)
    nop
    addiu $k0, $k0, 1
    sw    $k0, 8($k1)
    mtc0  $zero, $13            # the request is served
    mfc0  $k0, $14
    nop
    jr    $k0
    rfe

thread2:
    li    $t1, SIG
    li    $t0, 0x7EAD0002
    sw    $t0, 32($t1)
    sw    $sp, 36($t1)
    jr    $ra
    nop

ld_word:
    .word 0x12345678
