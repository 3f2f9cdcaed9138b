/* Counts for a while, then sends the GPU a GP1 command it does not know
 * (0x3F), which stops emulation with a fatal error. */
#define GP1 (*(volatile unsigned int *)0xBF801814u)

volatile unsigned int before_fatal;

int main(void) {
  for (unsigned n = 0; n < 200000u; n++) before_fatal = n;
  GP1 = 0x3F000000u;
  for (;;) {
  }
  return 0;
}
