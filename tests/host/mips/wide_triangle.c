/* A red triangle reaching 30 pixels left of a 320 x 240 NTSC display at VRAM
 * 0,0: the display is set up and shown, the drawing area set over it (the
 * widescreen layer picks its wide target from it), the frame cleared and the
 * triangle drawn. In native-wide the part left of column 0 lands in the wide
 * surface's left margin. */
#define REG32(a) (*(volatile unsigned int *)(a))
#define GP0 REG32(0xBF801810u)
#define GP1 REG32(0xBF801814u)
#define GPUSTAT REG32(0xBF801814u)

static void wait_ready(void) {
  for (unsigned int n = 0; n < 100000u && !(GPUSTAT & 0x04000000u); n++) {
  }
}

static unsigned int xy(int x, int y) { return ((unsigned int)y << 16) | ((unsigned int)x & 0xFFFFu); }

int main(void) {
  GP1 = 0x00000000u; /* reset */
  GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
  GP1 = 0x06C60260u; /* horizontal range */
  GP1 = 0x07040010u; /* vertical range: lines 16 to 256 */
  GP1 = 0x05000000u; /* display starts at 0,0 */
  GP1 = 0x03000000u; /* display on */
  wait_ready();
  GP0 = 0xE1000400u;                       /* drawing to the displayed area allowed */
  GP0 = 0xE3000000u;                       /* drawing area 0,0 .. */
  GP0 = 0xE4000000u | (239u << 10) | 319u; /* .. 319,239 */
  GP0 = 0xE5000000u;                       /* no offset */
  GP0 = 0x02000000u;                       /* clear the frame to black */
  GP0 = 0u;
  GP0 = (240u << 16) | 320u;
  wait_ready();
  GP0 = 0x200000F8u; /* flat triangle, red */
  GP0 = xy(-30, 40);
  GP0 = xy(250, 120);
  GP0 = xy(-30, 200);
  return 7;
}
