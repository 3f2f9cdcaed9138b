/* A ROM for translation at function entries. It copies a small function
 * into ordinary RAM and calls it in a loop until timer 2 says 10.5 s of
 * guest time have passed. The function gets a destination and a source
 * string; it copies two bytes, waits with its destination pointer on a
 * string of the table (a resume there must not redirect it), then copies
 * six more. It counts its calls and the calls where the source did not hold
 * the translation. All its and the loop's state is in `st`; `done` is set
 * last and the program then idles. */
#define T2_VALUE (*(volatile unsigned int *)0x1F801120u)
#define T2_MODE (*(volatile unsigned int *)0x1F801124u)

char msg_src[] = "\x82\xa0\x82\xa2"; /* あい: translated as "Hi" */

struct State {
  unsigned char dst[16];  /* か then うえお: only the tail is a table string */
  unsigned int calls;     /* the function's own call counter */
  unsigned int wrong;     /* calls whose source was not 82 67 82 89 00 */
  unsigned int sp;        /* the stack pointer at the last call */
  unsigned int ticks;     /* timer 2 ticks (system clock / 8) so far */
  unsigned int last;
} st;
volatile unsigned int done;

/* Position-independent: it runs from its copy at FN_RAM. a0 = destination,
 * a1 = source, a2 = &st. */
__asm__(
    ".section .text.fn_image, \"ax\"\n"
    ".set noreorder\n"
    ".globl fn_image\n"
    "fn_image:\n"
    "  sw    $sp, 24($a2)\n"
    "  lw    $t0, 16($a2)\n"
    "  addiu $t0, $t0, 1\n"
    "  sw    $t0, 16($a2)\n"
    /* what the source holds: 82 67 82 89 00 */
    "  lbu   $t0, 0($a1)\n"
    "  lbu   $t1, 1($a1)\n"
    "  lbu   $t2, 2($a1)\n"
    "  lbu   $t3, 3($a1)\n"
    "  lbu   $t4, 4($a1)\n"
    "  xori  $t0, $t0, 0x82\n"
    "  xori  $t1, $t1, 0x67\n"
    "  xori  $t2, $t2, 0x82\n"
    "  xori  $t3, $t3, 0x89\n"
    "  or    $t0, $t0, $t1\n"
    "  or    $t0, $t0, $t2\n"
    "  or    $t0, $t0, $t3\n"
    "  or    $t0, $t0, $t4\n"
    "  beqz  $t0, 1f\n"
    "  nop\n"
    "  lw    $t0, 20($a2)\n"
    "  addiu $t0, $t0, 1\n"
    "  sw    $t0, 20($a2)\n"
    "1:\n"
    /* two bytes, then a0 sits on うえお */
    "  li    $t5, 2\n"
    "2:\n"
    "  lbu   $t0, 0($a1)\n"
    "  addiu $a1, $a1, 1\n"
    "  sb    $t0, 0($a0)\n"
    "  addiu $t5, $t5, -1\n"
    "  bnez  $t5, 2b\n"
    "  addiu $a0, $a0, 1\n"
    "  li    $t5, 400\n"
    "3:\n"
    "  addiu $t5, $t5, -1\n"
    "  bnez  $t5, 3b\n"
    "  nop\n"
    "  li    $t5, 6\n"
    "4:\n"
    "  lbu   $t0, 0($a1)\n"
    "  addiu $a1, $a1, 1\n"
    "  sb    $t0, 0($a0)\n"
    "  addiu $t5, $t5, -1\n"
    "  bnez  $t5, 4b\n"
    "  addiu $a0, $a0, 1\n"
    "  jr    $ra\n"
    "  nop\n"
    ".globl fn_image_end\n"
    "fn_image_end:\n"
    ".set reorder\n"
    ".previous\n");

extern const unsigned int fn_image[], fn_image_end[];
#define FN_RAM 0x80100000u
#define TICKS_WANTED 44452800u /* 10.5 s of 33.8688 MHz / 8 */

static const unsigned char kDst[8] = {0x82, 0xaa, 0x82, 0xa4, 0x82, 0xa6, 0x82, 0xa8};

int main(void) {
  volatile unsigned int *to = (volatile unsigned int *)FN_RAM;
  for (const unsigned int *from = fn_image; from < fn_image_end; ++from) *to++ = *from;
  void (*fn)(unsigned char *, const char *, struct State *) = (void (*)(unsigned char *, const char *, struct State *))FN_RAM;
  T2_MODE = 0x0200; /* system clock / 8, free running */
  st.last = T2_VALUE & 0xFFFF;
  while (st.ticks < TICKS_WANTED) {
    for (int i = 0; i < 8; ++i) st.dst[i] = kDst[i];
    st.dst[8] = 0;
    fn(st.dst, msg_src, &st);
    const unsigned int now = T2_VALUE & 0xFFFF;
    st.ticks += (now - st.last) & 0xFFFF;
    st.last = now;
  }
  done = 1;
  for (;;) {
  }
  return 0;
}
