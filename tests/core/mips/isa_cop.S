# Coprocessor 0 moves, RFE, the critical-section system calls, address errors
# (misaligned JR/JALR targets, loads and stores, one in a delay slot) taken
# through a handler installed at 0x80000080, and coprocessor 2 transfers and
# one GTE command.
#include "isa.inc"

# The next address error is logged into \rec (EPC, Cause, BadVAddr, SR seen
# by the handler) and execution resumes at \resume.
.macro ARM rec, resume
    la    $t6, \rec
    la    $t7, exc_slot
    sw    $t6, 0($t7)
    la    $t6, \resume
    la    $t7, exc_resume
    sw    $t6, 0($t7)
.endm

    FIXTURE_BEGIN
    # Install the vector stub at 0x80000080 and leave BEV clear.
    la    $t5, vector_stub
    lui   $t7, 0x8000
    ori   $t7, $t7, 0x0080
    .irp k, 0, 4, 8, 12
    lw    $t8, \k($t5)
    sw    $t8, \k($t7)
    .endr
    mtc0  $zero, $12

    li    $t0, 0x40000400
    mtc0  $t0, $12
    mfc0  $t2, $12
    RESULT $t2                   # 0: 0x40000400
    li    $t0, -1
    mtc0  $t0, $13
    mfc0  $t2, $13
    RESULT $t2                   # 1: 0x00000300 (only the software bits)
    mtc0  $zero, $13
    mfc0  $t2, $13
    RESULT $t2                   # 2: 0
    li    $t0, 0x80012344
    mtc0  $t0, $14
    mfc0  $t2, $14
    RESULT $t2                   # 3: 0x80012344
    li    $t0, 0x4000002D
    mtc0  $t0, $12
    rfe
    mfc0  $t2, $12
    RESULT $t2                   # 4: 0x4000002B

    # Critical sections.
    li    $t0, 0x40000401
    mtc0  $t0, $12
    li    $a0, 1
    syscall
    RESULT $v0                   # 5: 1
    mfc0  $t2, $12
    RESULT $t2                   # 6: 0x40000400
    li    $a0, 2
    syscall
    RESULT $v0                   # 7: 0
    mfc0  $t2, $12
    RESULT $t2                   # 8: 0x40000401

    # Address errors; interrupts enabled (nothing is pending).
    li    $t0, 0x40000001
    mtc0  $t0, $12
    ARM   rec_jr, 1f
    la    $t0, jr_target + 2
    li    $t9, 0
    .globl jr_site
jr_site:
    jr    $t0
    addiu $t9, $t9, 1
    .globl jr_target
jr_target:
    nop
1:  RESULT $t9                   # 9: 0, the delay slot did not run
    ARM   rec_jalr, 1f
    li    $ra, 0x5A5A5A5A
    .globl jalr_site
jalr_site:
    jalr  $t0
    addiu $t9, $t9, 1
1:  RESULT $ra                   # 10: 0x5A5A5A5A, no link
    RESULT $t9                   # 11: 0
    la    $a0, buf
    li    $t2, 0x77
    ARM   rec_lw, 1f
    .globl lw_site
lw_site:
    lw    $t2, 1($a0)
1:  RESULT $t2                   # 12: 0x77, nothing loaded
    ARM   rec_lh, 1f
    .globl lh_site
lh_site:
    lh    $t2, 3($a0)
1:  ARM   rec_sh, 1f
    li    $t3, 0xBEEF
    .globl sh_site
sh_site:
    sh    $t3, 1($a0)
1:  ARM   rec_sw, 1f
    .globl sw_site
sw_site:
    sw    $t3, 2($a0)
1:  lw    $t2, 0($a0)
    RESULT $t2                   # 13: 0, nothing stored
    ARM   rec_dslot, 1f
    li    $t9, 0
    .globl dslot_site
dslot_site:
    j     2f
    lw    $t2, 1($a0)
2:  addiu $t9, $t9, 1
1:  RESULT $t9                   # 14: 0, the jump did not complete
    mfc0  $t2, $12
    RESULT $t2                   # 15: 0x40000001 after the handler's RFE

    # Coprocessor 2 (usable: SR bit 30).
    li    $t0, 0x40000000
    mtc0  $t0, $12
    li    $t0, 0x00120034
    mtc2  $t0, $0
    mfc2  $t2, $0
    RESULT $t2                   # 16: 0x00120034
    li    $t0, 0x12345678
    ctc2  $t0, $5
    cfc2  $t2, $5
    RESULT $t2                   # 17: 0x12345678
    la    $a1, gdata
    lwc2  $0, 0($a1)
    mfc2  $t2, $0
    RESULT $t2                   # 18: 0xFFEE0011
    swc2  $0, 4($a1)
    lw    $t2, 4($a1)
    RESULT $t2                   # 19: 0xFFEE0011
    li    $t0, 3
    mtc2  $t0, $9
    li    $t0, 4
    mtc2  $t0, $10
    li    $t0, 5
    mtc2  $t0, $11
    .word 0x4AA00428             # SQR, sf = 0: MAC = IR * IR
    mfc2  $t2, $25
    RESULT $t2                   # 20: 9
    mfc2  $t2, $26
    RESULT $t2                   # 21: 16
    mfc2  $t2, $27
    RESULT $t2                   # 22: 25
    mfc2  $t2, $9
    RESULT $t2                   # 23: 9
    FIXTURE_END

vector_stub:
    la    $k0, handler
    jr    $k0
    nop

handler:
    lui   $k0, %hi(exc_slot)
    lw    $k0, %lo(exc_slot)($k0)
    mfc0  $k1, $14
    sw    $k1, 0($k0)
    mfc0  $k1, $13
    sw    $k1, 4($k0)
    mfc0  $k1, $8
    sw    $k1, 8($k0)
    mfc0  $k1, $12
    sw    $k1, 12($k0)
    lui   $k0, %hi(exc_resume)
    lw    $k0, %lo(exc_resume)($k0)
    nop
    jr    $k0
    rfe

    .data
    .align 2
gdata:
    .word 0xFFEE0011, 0
    .globl buf
buf:
    .word 0, 0

    .bss
    .align 2
exc_slot:
    .space 4
exc_resume:
    .space 4
    .globl rec_jr, rec_jalr, rec_lw, rec_lh, rec_sh, rec_sw, rec_dslot
rec_jr:    .space 16
rec_jalr:  .space 16
rec_lw:    .space 16
rec_lh:    .space 16
rec_sh:    .space 16
rec_sw:    .space 16
rec_dslot: .space 16
    .globl results
results:
    .space 4 * 64
