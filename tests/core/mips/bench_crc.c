/* A CPU-bound guest program: the IEEE CRC-32 of a 64 KiB buffer filled from
 * a linear congruential generator, computed bytewise through a table, several
 * times over; then an insertion sort of 512 words. The last CRC and a check of
 * the sorted order are left in memory for the host to compare. */
#define BUF_BYTES 65536
#define PASSES 8
#define SORT_WORDS 512

static unsigned int table[256];
static unsigned char buf[BUF_BYTES];
static unsigned int words[SORT_WORDS];
unsigned int crc_result;
unsigned int sort_ok;
/* Also left at fixed kernel-area addresses, for hosts that read no symbols. */
#define RESULT_CRC (*(volatile unsigned int*)0x80001F00u)
#define RESULT_SORT (*(volatile unsigned int*)0x80001F04u)
unsigned int lcg_seed = 12345;

static unsigned int lcg(void) {
  lcg_seed = lcg_seed * 1103515245u + 12345u;
  return lcg_seed;
}

int main(void) {
  unsigned int i, j, pass, crc = 0;
  for (i = 0; i < 256; i++) {
    unsigned int c = i;
    for (j = 0; j < 8; j++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  for (i = 0; i < BUF_BYTES; i++) buf[i] = (unsigned char)(lcg() >> 16);
  for (pass = 0; pass < PASSES; pass++) {
    crc = 0xFFFFFFFFu;
    for (i = 0; i < BUF_BYTES; i++) crc = table[(crc ^ buf[i]) & 0xFF] ^ (crc >> 8);
    crc ^= 0xFFFFFFFFu;
  }
  crc_result = crc;
  for (i = 0; i < SORT_WORDS; i++) words[i] = lcg();
  for (i = 1; i < SORT_WORDS; i++) {
    unsigned int v = words[i];
    j = i;
    while (j > 0 && words[j - 1] > v) {
      words[j] = words[j - 1];
      j--;
    }
    words[j] = v;
  }
  sort_ok = 1;
  for (i = 1; i < SORT_WORDS; i++) {
    if (words[i - 1] > words[i]) sort_ok = 0;
  }
  RESULT_CRC = crc_result;
  RESULT_SORT = sort_ok;
  return 0;
}
