/* A game of our own for the capture's run: it reads BLOB.BIN (code) from its
 * disc by CD-ROM DMA into RAM at 0x80100000 and calls it, reads it again over
 * the same pages (the capture must first preserve what ran there), calls it
 * once more and says it is done. The drive is polled with interrupts off, so
 * nothing depends on the boot ROM's interrupt routine. */
#include "../../../demo/boot_rom.h" /* the drive's, DMA's and interrupt registers */

#define WAIT 4000000u
#ifndef BLOB_ADDR /* a build may load it elsewhere */
#define BLOB_ADDR 0x80100000u
#endif

/* What the test reads: the stage reached, a failure's detail, the blob's
 * results, and done. */
volatile unsigned int guest_stage;
volatile unsigned int guest_error;
volatile unsigned int blob_result[2];
volatile unsigned int guest_done;

/* Sector buffer on pages of its own, apart from the program's code. */
static unsigned char sector[2048] __attribute__((aligned(4096)));

static void fail(unsigned int detail) {
  guest_error = guest_stage << 24 | detail;
  for (;;) {
  }
}

/* The next interrupt type from the drive (0 on time-out), its response read
 * and, unless it is a data-ready one, acknowledged. */
static unsigned int cd_next(void) {
  unsigned int n, type = 0;
  for (n = 0; n < WAIT && type == 0; n++) {
    CD_STATUS = 1;
    type = CD_REG3 & 7u;
  }
  for (n = 0; (CD_STATUS & 0x20) && n < 16; n++) (void)CD_REG1;
  return type;
}

static void cd_ack(void) {
  CD_STATUS = 1;
  CD_REG3 = 0x1F;
  CD_STATUS = 0;
}

/* Waits for an interrupt of `want`, skipping data-ready ones of sectors
 * still arriving; 0 on an error response or time-out. */
static int cd_expect(unsigned int want) {
  for (;;) {
    const unsigned int type = cd_next();
    cd_ack();
    if (type == want) return 1;
    if (type != 1) return 0;
  }
}

static void cd_command(unsigned char cmd, const unsigned char *params, unsigned int count, int complete) {
  unsigned int i;
  for (i = 0; (CD_STATUS & 0x80) && i < WAIT; i++) {
  }
  CD_STATUS = 0;
  for (i = 0; i < count; i++) CD_REG2 = params[i];
  CD_REG1 = cmd;
  if (!cd_expect(3) || (complete && !cd_expect(2))) fail(cmd);
}

static unsigned char bcd(unsigned int v) { return (unsigned char)((v / 10u) << 4 | v % 10u); }

/* One sector from lba into RAM at physical address dest, by DMA channel 3. */
static void read_sector(unsigned int lba, unsigned int dest) {
  const unsigned int at = lba + 150u;
  const unsigned char msf[3] = {bcd(at / 4500u), bcd(at / 75u % 60u), bcd(at % 75u)};
  static const unsigned char double_speed = 0x80;
  unsigned int n;
  cd_command(0x02, msf, 3, 0); /* Setloc */
  cd_command(0x15, 0, 0, 1);   /* SeekL */
  cd_command(0x0E, &double_speed, 1, 0); /* Setmode */
  cd_command(0x06, 0, 0, 0);   /* ReadN */
  if (cd_next() != 1) fail(0x100);
  CD_STATUS = 0;
  CD_REG3 = 0x80; /* the sector into the data buffer */
  D3_MADR = dest;
  D3_BCR = 0x00010000u | 512u;
  D3_CHCR = 0x11000000u;
  for (n = 0; (D3_CHCR & 0x01000000u) && n < WAIT; n++) {
  }
  if (D3_CHCR & 0x01000000u) fail(0x200);
  CD_STATUS = 0;
  CD_REG3 = 0;
  cd_ack();
  cd_command(0x09, 0, 0, 1); /* Pause */
}

static unsigned int le32(const unsigned char *p) {
  return p[0] | (unsigned int)p[1] << 8 | (unsigned int)p[2] << 16 | (unsigned int)p[3] << 24;
}

/* The first sector of BLOB.BIN in the root directory. */
static unsigned int find_blob(void) {
  static const char name[] = "BLOB.BIN;1";
  unsigned int at, i;
  read_sector(16, (unsigned int)sector & 0x1FFFFFFFu);
  read_sector(le32(sector + 156 + 2), (unsigned int)sector & 0x1FFFFFFFu);
  for (at = 0; at < sizeof sector && sector[at] != 0; at += sector[at]) {
    const unsigned char *r = sector + at;
    if (r[32] != sizeof name - 1) continue;
    for (i = 0; i < sizeof name - 1 && r[33 + i] == (unsigned char)name[i]; i++) {
    }
    if (i == sizeof name - 1) return le32(r + 2);
  }
  fail(0x300);
  return 0;
}

int main(void) {
  unsigned int (*blob)(void) = (unsigned int (*)(void))BLOB_ADDR;
  unsigned int lba;
  I_MASK = 0;
  I_STAT = 0;
  DPCR |= 0x00008000u;
  CD_STATUS = 1;
  CD_REG3 = 0x1F;
  guest_stage = 1;
  lba = find_blob();
  guest_stage = 2;
  read_sector(lba, BLOB_ADDR & 0x1FFFFFFFu);
  blob_result[0] = blob();
  guest_stage = 3;
  read_sector(lba, BLOB_ADDR & 0x1FFFFFFFu); /* over the code that ran */
  blob_result[1] = blob();
  guest_stage = 4;
  guest_done = 1;
  for (;;) {
  }
  return 0;
}
