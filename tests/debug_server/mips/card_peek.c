/* Polls pad 1 once (01 42 00 00 00), then reads frame 5 of the memory card in
 * port 0 the way a game's card code does: each byte written, its answer read
 * once STAT shows it, each acknowledge taken by polling I_STAT. The sector's
 * bytes stay in registers (only their XOR and the card's checksum are kept),
 * so the one RAM store after the read is card_byte, the checksum as the card
 * sent it; card_done then turns 1 and the guest idles. */
#define SIO_DATA (*(volatile unsigned char *)0xBF801040u)
#define SIO_STAT (*(volatile unsigned short *)0xBF801044u)
#define SIO_CTRL (*(volatile unsigned short *)0xBF80104Au)
#define I_STAT (*(volatile unsigned int *)0xBF801070u)
#define I_MASK (*(volatile unsigned int *)0xBF801074u)

volatile unsigned char card_byte;
volatile unsigned int card_done;

static void take_ack(void) {
  unsigned int n;
  for (n = 0; n < 100000u; n++) {
    if (I_STAT & 0x80u) break;
  }
  I_STAT = ~0x80u;
  SIO_CTRL = SIO_CTRL | 0x10u;
}

static unsigned int xfer(unsigned int b, int ack) {
  unsigned int r, n;
  SIO_DATA = (unsigned char)b;
  for (n = 0; n < 100000u && !(SIO_STAT & 2u); n++) {
  }
  r = SIO_DATA;
  if (ack) take_ack();
  return r & 0xFFu;
}

static void poll_pad(void) {
  SIO_CTRL = 0x1003u;
  xfer(0x01, 1);
  xfer(0x42, 1);
  xfer(0x00, 1);
  xfer(0x00, 1);
  xfer(0x00, 0);
  SIO_CTRL = 0;
}

/* Reads frame 5 and returns the checksum byte the card sent. */
static unsigned int read_frame5(void) {
  unsigned int i, sum = 0, checksum;
  SIO_CTRL = 0x1003u;
  xfer(0x81, 1);
  xfer(0x52, 1);
  xfer(0x00, 1);
  xfer(0x00, 1);
  xfer(0x00, 1);
  xfer(0x05, 1);
  xfer(0x00, 1);
  xfer(0x00, 1);
  xfer(0x00, 1);
  xfer(0x00, 1);
  for (i = 0; i < 128; i++) sum ^= xfer(0x00, 1);
  checksum = xfer(0x00, 1);
  xfer(0x00, 0);
  SIO_CTRL = 0;
  return sum == 0x1234u ? 0 : checksum; /* keeps the XOR loop live */
}

int main(void) {
  unsigned int checksum;
  I_MASK = 0;
  I_STAT = 0;
  poll_pad();
  checksum = read_frame5();
  card_byte = (unsigned char)checksum;
  card_done = 1;
  for (;;) {
  }
  return 0;
}
