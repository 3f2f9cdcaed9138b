/* Two guest threads that hand the CPU to each other through ChangeThread
 * (SYSCALL with a0 = 3, a1 = the target thread record), the way a game's
 * threads do. The kernel words the scheduler reads are set up here: 0x108
 * points at the word holding the current thread record, 0x110 and 0x114 name
 * the record array and its size. The main thread waits until `go` is set,
 * then switches to the second thread six times; the second thread, on its
 * own stack in another 64 KiB block, switches back each time. `done` is set
 * when the main thread is through. */
#define KWORD(a) (*(volatile unsigned int *)(a))
#define TCB_WORDS 48 /* 192 bytes */
#define TCB_IN_USE 0x4000u

unsigned int thread_records[2][TCB_WORDS] __attribute__((aligned(16)));
volatile unsigned int current_record;
volatile unsigned int go;
volatile unsigned int a_turns;
volatile unsigned int b_turns;
volatile unsigned int done;

void change_thread(unsigned int record);
__asm__(
    ".set push\n"
    ".set noreorder\n"
    ".globl change_thread\n"
    "change_thread:\n"
    "  move $a1, $a0\n"
    "  li   $a0, 3\n"
    "  syscall\n"
    "  jr   $ra\n"
    "  nop\n"
    ".set pop\n");

void second_thread(void) {
  for (;;) {
    b_turns++;
    change_thread((unsigned int)thread_records[0]);
  }
}

int main(void) {
  thread_records[0][0] = TCB_IN_USE;
  thread_records[1][0] = TCB_IN_USE;
  thread_records[1][0x88 / 4] = (unsigned int)second_thread;   /* resume pc */
  thread_records[1][(0x08 + 29 * 4) / 4] = 0x80100000u - 64u;  /* its stack */
  current_record = (unsigned int)thread_records[0];
  KWORD(0x80000110u) = (unsigned int)thread_records;
  KWORD(0x80000114u) = sizeof thread_records;
  KWORD(0x80000108u) = (unsigned int)&current_record;
  while (!go) {
  }
  while (a_turns < 6) {
    a_turns++;
    change_thread((unsigned int)thread_records[1]);
  }
  done = 1;
  for (;;) {
  }
}
