# A guest function run by the interpreter from RAM: stores its argument plus
# 100 in `result` and returns it.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    .globl add100
add100:
    addiu $v0, $a0, 100
    lui   $t0, %hi(result)
    jr    $ra
    sw    $v0, %lo(result)($t0)

    .data
    .globl result
result:
    .word 0
