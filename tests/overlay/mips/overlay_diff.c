/* Copies the loop function and a second function into RAM above the
 * program's image and calls each of them OVERLAY_DIFF_CALLS times; the sums
 * of their results are left for the host. */
#include "overlay_diff_code.h"
#include "overlay_loop_code.h"

static const unsigned int loop_code[OVERLAY_LOOP_COUNT] = {OVERLAY_LOOP_WORDS};
static const unsigned int wrong_code[OVERLAY_WRONG_COUNT] = {OVERLAY_WRONG_WORDS};

typedef unsigned int (*fn2)(unsigned int a, unsigned int b);

static void put(unsigned int address, const unsigned int* words, unsigned int n) {
  volatile unsigned int* dst = (volatile unsigned int*)address;
  unsigned int i;
  for (i = 0; i < n; i++) dst[i] = words[i];
}

int main(void) {
  unsigned int i, loop_sum = 0, wrong_sum = 0;
  put(OVERLAY_LOOP_ADDR, loop_code, OVERLAY_LOOP_COUNT);
  put(OVERLAY_WRONG_ADDR, wrong_code, OVERLAY_WRONG_COUNT);
  fn2 loop = (fn2)OVERLAY_LOOP_ADDR;
  fn2 wrong = (fn2)OVERLAY_WRONG_ADDR;
  for (i = 0; i < OVERLAY_DIFF_CALLS; i++) {
    loop_sum += loop(i, OVERLAY_DIFF_LOOP_ITERS);
    wrong_sum += wrong(i, 3);
  }
  ((volatile unsigned int*)OVERLAY_DIFF_RESULT)[0] = loop_sum;
  ((volatile unsigned int*)OVERLAY_DIFF_RESULT)[1] = wrong_sum;
  return 0;
}
