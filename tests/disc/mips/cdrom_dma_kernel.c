/* Guest program: ReadN of sector 16 (00:02:16) moved into RAM by DMA channel
 * 3. At the data-ready interrupt a first channel-3 start comes before any
 * data was asked for; it must end on its own and leave the channel free.
 * Then cd_want_data, in the kernel area, asks for the data the way the
 * kernel does, and a 512-word manual start moves the sector. Each step that
 * goes wrong returns its own non-zero code. */
#include "cdrom_guest.h"


void cd_want_data(void);

unsigned int sector_data[512];
unsigned int unrequested[16];
unsigned char read_status;

/* Burst with the manual-start bit, as the kernel starts it; waits for the
 * busy bit to clear. */
static int dma3(unsigned int *dst, unsigned int words) {
  D3_MADR = (unsigned int)dst;
  D3_BCR = 0x00010000u | words;
  D3_CHCR = 0x11000000u;
  for (unsigned int n = 0; D3_CHCR & 0x01000000u; n++) {
    if (n > 1000000u) return -1;
  }
  return 0;
}

int main(void) {
  DPCR |= 0x8000u; /* channel 3 on */
  CD(0) = 0;
  CD(2) = 0x00;
  CD(2) = 0x02;
  CD(2) = 0x16;
  CD(1) = 0x02; /* Setloc */
  if (wait_irq() != 3) return 1;
  ack();

  CD(1) = 0x06; /* ReadN */
  if (wait_irq() != 3) return 2;
  ack();
  if (wait_irq() != 1) return 3;
  CD(0) = 0;
  read_status = CD(1);

  if (dma3(unrequested, 16)) return 4;
  cd_want_data();
  if (!(CD(0) & 0x40)) return 5; /* data bytes waiting */
  if (dma3(sector_data, 512)) return 6;
  if (CD(0) & 0x40) return 7; /* all taken */
  ack();

  CD(1) = 0x09; /* Pause */
  if (wait_irq() != 3) return 8;
  ack();
  if (wait_irq() != 2) return 9;
  ack();
  return 0;
}
