/* Guest program for the device diagnostics: reads sector 16 (00:02:16) of
 * the disc by DMA channel 3, decodes one colour macroblock through the
 * MDEC's data port, and loads known words into GTE control and data
 * registers. Each step that goes wrong returns its own non-zero code; on
 * success main returns 0 and the CPU spins. */
#include "cdrom_guest.h"

#define MDEC_DATA IO32(0xBF801820u)
#define MDEC_CTRL IO32(0xBF801824u)

unsigned int sector_data[512];
unsigned int mdec_out[128];
unsigned int mdec_status_after;

static int read_sector16(void) {
  DPCR |= 0x8000u; /* channel 3 on */
  CD(0) = 0;
  CD(2) = 0x00;
  CD(2) = 0x02;
  CD(2) = 0x16;
  CD(1) = 0x02; /* Setloc 00:02:16 */
  if (wait_irq() != 3) return 1;
  ack();
  CD(1) = 0x06; /* ReadN */
  if (wait_irq() != 3) return 2;
  ack();
  if (wait_irq() != 1) return 3;
  CD(0) = 0;
  CD(3) = 0x80; /* want data */
  if (!(CD(0) & 0x40)) return 4;
  D3_MADR = (unsigned int)sector_data;
  D3_BCR = 0x00010000u | 512u;
  D3_CHCR = 0x11000000u;
  for (unsigned int n = 0; D3_CHCR & 0x01000000u; n++) {
    if (n > 1000000u) return 5;
  }
  ack();
  CD(1) = 0x09; /* Pause */
  if (wait_irq() != 3) return 6;
  ack();
  if (wait_irq() != 2) return 7;
  ack();
  return 0;
}

/* One 15-bit colour macroblock: six blocks (Cr, Cb, Y1-Y4), each a DC
 * halfword and the end-of-block code. */
static int decode_macroblock(void) {
  static const unsigned short blocks[12] = {0x0010, 0xFE00, 0x0020, 0xFE00, 0x0030, 0xFE00,
                                            0x0040, 0xFE00, 0x0050, 0xFE00, 0x0060, 0xFE00};
  MDEC_CTRL = 0x80000000u; /* reset */
  MDEC_DATA = 0x38000000u | 6u; /* decode, 15-bit, six parameter words */
  for (int i = 0; i < 12; i += 2) MDEC_DATA = blocks[i] | (unsigned int)blocks[i + 1] << 16;
  for (int i = 0; i < 128; i++) mdec_out[i] = MDEC_DATA;
  mdec_status_after = MDEC_CTRL;
  return (mdec_status_after & 0x80000000u) ? 0 : 8; /* output drained */
}

static void load_gte(void) {
  unsigned int sr;
  __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
  sr |= 0x40000000u; /* coprocessor 2 usable */
  __asm__ volatile("mtc0 %0, $12" : : "r"(sr));
  __asm__ volatile(
      "ctc2 %0, $0\n\tctc2 %1, $5\n\tctc2 %2, $6\n\tctc2 %3, $24\n\t"
      "mtc2 %4, $0\n\tmtc2 %5, $1\n\tmtc2 %6, $6\n\tnop\n\tnop"
      :
      : "r"(0x12345678u), "r"(0x00000123u), "r"(0xFFFFFF00u), "r"(0x00A00000u), "r"(0x00200010u),
        "r"(0x00000030u), "r"(0x11223344u));
}

int main(void) {
  const int cd = read_sector16();
  if (cd) return cd;
  const int mdec = decode_macroblock();
  if (mdec) return mdec;
  load_gte();
  return 0;
}
