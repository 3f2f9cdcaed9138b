/* Stores the write and I/O traces must show: once `go` is set, three word
 * stores to RAM word 0x79D44, two word stores and a byte store into
 * `traced`, then a half-word write and read of root counter 0's target
 * register (the value read is kept in `timer_seen`); `done` is set last.
 * Every store sits at a global label, so the test finds its PC in the ELF. */
volatile unsigned int go;
volatile unsigned int done;
volatile unsigned int traced[4];
volatile unsigned int timer_seen;

void d44_stores(void);
void traced_stores(volatile unsigned int *at);
unsigned int timer_target_trip(unsigned int value);
__asm__(
    ".set push\n"
    ".set noreorder\n"
    ".globl d44_stores\n"
    "d44_stores:\n"
    "  lui  $t0, 0x8008\n"
    "  li   $t1, 0x11111111\n"
    ".globl d44_store_1\n"
    "d44_store_1:\n"
    "  sw   $t1, -0x62BC($t0)\n"
    "  li   $t1, 0x22222222\n"
    ".globl d44_store_2\n"
    "d44_store_2:\n"
    "  sw   $t1, -0x62BC($t0)\n"
    "  li   $t1, 0x33333333\n"
    ".globl d44_store_3\n"
    "d44_store_3:\n"
    "  sw   $t1, -0x62BC($t0)\n"
    "  jr   $ra\n"
    "  nop\n"
    ".globl traced_stores\n"
    "traced_stores:\n"
    "  li   $t1, 0xCAFE0001\n"
    ".globl traced_store_1\n"
    "traced_store_1:\n"
    "  sw   $t1, 0($a0)\n"
    "  li   $t1, 0xCAFE0002\n"
    ".globl traced_store_2\n"
    "traced_store_2:\n"
    "  sw   $t1, 0($a0)\n"
    "  li   $t1, 0x5A\n"
    ".globl traced_store_3\n"
    "traced_store_3:\n"
    "  sb   $t1, 9($a0)\n"
    "  jr   $ra\n"
    "  nop\n"
    ".globl timer_target_trip\n"
    "timer_target_trip:\n"
    "  lui  $t0, 0x1F80\n"
    ".globl timer_store\n"
    "timer_store:\n"
    "  sh   $a0, 0x1108($t0)\n"
    "  lhu  $v0, 0x1108($t0)\n"
    "  jr   $ra\n"
    "  nop\n"
    ".set pop\n");

int main(void) {
  while (!go) {
  }
  d44_stores();
  traced_stores(traced);
  timer_seen = timer_target_trip(0x1234);
  done = 1;
  for (;;) {
  }
}
