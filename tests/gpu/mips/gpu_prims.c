/* Draws a few primitives by storing words to the GPU ports, uploads two
 * pixels and reads them back through GPUREAD; results[] holds what the
 * guest read. */
#define GP0 (*(volatile unsigned int *)0x1F801810)
#define GP1 (*(volatile unsigned int *)0x1F801814)
#define GPUREAD (*(volatile unsigned int *)0x1F801810)
#define GPUSTAT (*(volatile unsigned int *)0x1F801814)

unsigned int results[2];

static const unsigned int kCommands[] = {
    0xE3000000, 0xE407FFFF, 0xE5000000,             /* drawing area 1024 x 512, no offset */
    0x02FF0000, 0x00000000, 0x00080020,             /* fill 32 x 8 at (0, 0), blue */
    0x600000FF, 0x00040028, 0x00020004,             /* rectangle 4 x 2 at (40, 4), red */
    0x48FFFFFF, 0x00000040, 0x00000043, 0x00030043, /* polyline (64,0) (67,0) (67,3), white */
    0x55555555,
    0xA0000000, 0x00640064, 0x00010002, 0x43211234, /* 2 x 1 upload to (100, 100) */
    0xC0000000, 0x00640064, 0x00010002,             /* read it back */
};

int main(void) {
  unsigned int i;
  GP1 = 0x00000000; /* reset */
  GP1 = 0x03000000; /* display on */
  for (i = 0; i < sizeof kCommands / sizeof kCommands[0]; i++) GP0 = kCommands[i];
  results[0] = GPUREAD;
  results[1] = GPUSTAT;
  return 2;
}
