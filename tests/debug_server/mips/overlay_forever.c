/* Copies the overlay fixtures' loop function into RAM above the program's
 * image and calls it without end, so that the loader's switches can be
 * flipped while the calls go on. The number of calls made is left for the
 * host. */
#include "../../overlay/mips/overlay_loop_code.h"

#define OVERLAY_FOREVER_CALLS 0x80001F04u

static const unsigned int code[OVERLAY_LOOP_COUNT] = {OVERLAY_LOOP_WORDS};

typedef unsigned int (*loop_fn)(unsigned int x, unsigned int n);

int main(void) {
  volatile unsigned int* dst = (volatile unsigned int*)OVERLAY_LOOP_ADDR;
  volatile unsigned int* calls = (volatile unsigned int*)OVERLAY_FOREVER_CALLS;
  unsigned int i, sum = 0;
  for (i = 0; i < OVERLAY_LOOP_COUNT; i++) dst[i] = code[i];
  loop_fn f = (loop_fn)OVERLAY_LOOP_ADDR;
  for (i = 0;; i++) {
    sum += f(i, OVERLAY_LOOP_ITERS);
    *(volatile unsigned int*)OVERLAY_LOOP_RESULT = sum;
    *calls = i + 1;
  }
  return 0;
}
