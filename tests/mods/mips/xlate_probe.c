/* A ROM for the translation layer's run in the program. It copies a small
 * callee into the kernel area (calls there go through the dispatcher, whose
 * trace hook runs the layer) and calls it with two table strings in a0 and
 * a1; the callee records its arguments, its sp and the first bytes each
 * argument points at. Then it uploads the expected pixels of two VRAM
 * patches: one rectangle covering the first patch whole, two halves of the
 * second. `done` is set last; the program then idles. */
#define GP0 (*(volatile unsigned int *)0xBF801810u)

char msg_a[] = "\x82\xa0\x82\xa2";  /* あい */
char msg_b[] = "\x82\xa4\x82\xa6";  /* うえ */

struct Seen {
  unsigned int a0, a1, sp;
  unsigned char a[32];
  unsigned char b[32];
} seen;
volatile unsigned int done;

/* Position-independent: it runs from its copy at CALLEE_RAM. */
__asm__(
    ".section .text.callee_image, \"ax\"\n"
    ".set noreorder\n"
    ".globl callee_image\n"
    "callee_image:\n"
    "  lui   $t0, %hi(seen)\n"
    "  addiu $t0, $t0, %lo(seen)\n"
    "  sw    $a0, 0($t0)\n"
    "  sw    $a1, 4($t0)\n"
    "  sw    $sp, 8($t0)\n"
    "  move  $t1, $zero\n"
    "1:\n"
    "  addu  $t2, $a0, $t1\n"
    "  lbu   $t3, 0($t2)\n"
    "  addu  $t4, $t0, $t1\n"
    "  addu  $t2, $a1, $t1\n"
    "  sb    $t3, 12($t4)\n"
    "  lbu   $t3, 0($t2)\n"
    "  addiu $t1, $t1, 1\n"
    "  sb    $t3, 44($t4)\n"
    "  slti  $t5, $t1, 32\n"
    "  bnez  $t5, 1b\n"
    "  nop\n"
    "  jr    $ra\n"
    "  nop\n"
    ".globl callee_image_end\n"
    "callee_image_end:\n"
    ".set reorder\n"
    ".previous\n");

extern const unsigned int callee_image[], callee_image_end[];
#define CALLEE_RAM 0x80008000u

static void upload(unsigned x, unsigned y, unsigned w, unsigned h, const unsigned short *px) {
  GP0 = 0xA0000000u;
  GP0 = y << 16 | x;
  GP0 = h << 16 | w;
  for (unsigned i = 0; i < w * h; i += 2) GP0 = px[i] | (unsigned)px[i + 1] << 16;
}

int main(void) {
  volatile unsigned int *to = (volatile unsigned int *)CALLEE_RAM;
  for (const unsigned int *from = callee_image; from < callee_image_end; ++from) *to++ = *from;
  ((void (*)(const char *, const char *))CALLEE_RAM)(msg_a, msg_b);

  /* Patch 1 at (512, 0), 4 x 2: uploaded whole. */
  static const unsigned short first[8] = {0x1111, 0x1112, 0x1113, 0x1114, 0x1115, 0x1116, 0x1117, 0x1118};
  upload(512, 0, 4, 2, first);
  /* Patch 2 at (600, 0), 4 x 2: its right half, then its left half. */
  static const unsigned short right[4] = {0x2223, 0x2224, 0x2227, 0x2228};
  static const unsigned short left[4] = {0x2221, 0x2222, 0x2225, 0x2226};
  upload(602, 0, 2, 2, right);
  upload(600, 0, 2, 2, left);
  done = 1;
  for (;;) {
  }
  return 0;
}
