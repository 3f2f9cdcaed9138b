/* Copies a function into RAM above the program's own image and calls it in
 * a loop: the overlay loader runs it natively when the cache holds a shard
 * for those bytes. The sum of the results is left for the host. */
#include "overlay_loop_code.h"

static const unsigned int code[OVERLAY_LOOP_COUNT] = {OVERLAY_LOOP_WORDS};

typedef unsigned int (*loop_fn)(unsigned int x, unsigned int n);

int main(void) {
  volatile unsigned int* dst = (volatile unsigned int*)OVERLAY_LOOP_ADDR;
  unsigned int i, sum = 0;
  for (i = 0; i < OVERLAY_LOOP_COUNT; i++) dst[i] = code[i];
  loop_fn f = (loop_fn)OVERLAY_LOOP_ADDR;
  for (i = 0; i < OVERLAY_LOOP_CALLS; i++) sum += f(i, OVERLAY_LOOP_ITERS);
  *(volatile unsigned int*)OVERLAY_LOOP_RESULT = sum;
  return 0;
}
