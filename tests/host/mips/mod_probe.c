/* A PS-X EXE for the mod runtime's tests, booted from a disc by our boot ROM.
 * Its data holds what the tests' mod packages change: patch_word (a write
 * into the main executable at its entry point), disc_word (a write into the
 * executable's bytes on the disc, so it arrives changed through the CD-ROM)
 * and span, which covers a 2,048-byte boundary of the file (an overlay there
 * changes the tail of one sector and the head of the next). After its entry
 * the program keeps copying the two words out, so what a test reads is what
 * the program read. */
volatile unsigned int patch_word = 0x12345678u;
volatile unsigned int disc_word = 0x0BADF00Du;
volatile unsigned char span[4096] = {1};
volatile unsigned int seen_patch;
volatile unsigned int seen_disc;
volatile unsigned int rounds;

int main(void) {
  for (;;) {
    seen_patch = patch_word;
    seen_disc = disc_word;
    rounds++;
  }
  return 0;
}
