/* Leaves what the BIOS and interrupt commands read: an EvCB table of three
 * 28-byte blocks announced through the kernel words 0x120 (table address)
 * and 0x124 (table size), an I_MASK value, and one CPU-to-VRAM upload of a
 * 4 x 2 rectangle at (16, 32) read back with a VRAM-to-CPU transfer; then
 * sets done and spins with interrupts off. */
#define REG32(a) (*(volatile unsigned int *)(a))
#define GP0 REG32(0xBF801810u)
#define GPUREAD REG32(0xBF801810u)
#define GP1 REG32(0xBF801814u)
#define I_MASK REG32(0xBF801074u)

/* class, status, spec, mode, handler, and two words the kernel keeps. */
volatile unsigned int evcb_table[3][7] = {
    {0xF0000001u, 0x2000u, 0x0004u, 0x1000u, 0x80011110u, 0, 0},
    {0xF0000003u, 0x1000u, 0x0020u, 0x2000u, 0x80022220u, 0, 0},
    {0xF4000001u, 0x4000u, 0x0002u, 0x1000u, 0x80033330u, 0, 0},
};
const unsigned int upload_words[4] = {0x11112222u, 0x33334444u, 0x55556666u, 0x77778888u};
volatile unsigned int readback[4];
volatile unsigned int done;

int main(void) {
  REG32(0x80000120u) = (unsigned int)evcb_table;
  REG32(0x80000124u) = sizeof evcb_table;
  I_MASK = 0x00Du; /* vertical blank, CD-ROM and DMA lines */

  GP1 = 0x00000000u; /* reset */
  GP0 = 0xA0000000u;
  GP0 = (32u << 16) | 16u;
  GP0 = (2u << 16) | 4u;
  for (int i = 0; i < 4; i++) GP0 = upload_words[i];
  GP0 = 0xC0000000u;
  GP0 = (32u << 16) | 16u;
  GP0 = (2u << 16) | 4u;
  for (int i = 0; i < 4; i++) readback[i] = GPUREAD;
  done = 1;
  for (;;) {
  }
  return 0;
}
