/* Shows a still 320 x 240 15-bit picture and takes the vertical-blank
 * interrupt. It programs the display at VRAM (0, 0), a drawing area over it
 * and texture page 5 with drawing to the display allowed, paints three
 * coloured bands and a Gouraud triangle, then installs a handler at the
 * RAM exception vector that counts and acknowledges each vertical blank
 * (vblank_irqs), enables that interrupt and spins, counting in spins and
 * drawing the same triangle again after every counted vertical blank, so the
 * drawing-command census gains one row a frame while the picture stays what
 * it was when drawn was set. */
#define REG32(a) (*(volatile unsigned int *)(a))
#define GP0 REG32(0xBF801810u)
#define GP1 REG32(0xBF801814u)
#define I_STAT REG32(0xBF801070u)
#define I_MASK REG32(0xBF801074u)

volatile unsigned int vblank_irqs;
volatile unsigned int spins;
volatile unsigned int drawn;

/* The handler uses k0 and k1 only; it returns to EPC with RFE in the delay
 * slot. */
__asm__(
    "    .set push\n"
    "    .set noreorder\n"
    "    .set noat\n"
    "    .text\n"
    "    .globl vblank_handler\n"
    "vblank_handler:\n"
    "    lui   $k0, 0xBF80\n"
    "    lw    $k1, 0x1070($k0)\n"
    "    nop\n"
    "    andi  $k1, $k1, 1\n"
    "    beq   $k1, $zero, 1f\n"
    "    nop\n"
    "    addiu $k1, $zero, -2\n"
    "    sw    $k1, 0x1070($k0)\n"
    "    lui   $k0, %hi(vblank_irqs)\n"
    "    lw    $k1, %lo(vblank_irqs)($k0)\n"
    "    nop\n"
    "    addiu $k1, $k1, 1\n"
    "    sw    $k1, %lo(vblank_irqs)($k0)\n"
    "1:  mfc0  $k0, $14\n"
    "    nop\n"
    "    jr    $k0\n"
    "    rfe\n"
    "    .set pop\n");
extern char vblank_handler[];

static void fill(unsigned bgr, unsigned x, unsigned y, unsigned w, unsigned h) {
  GP0 = 0x02000000u | bgr;
  GP0 = (y << 16) | x;
  GP0 = (h << 16) | w;
}

/* Gouraud triangle: blue, green and red corners. */
static void triangle(void) {
  GP0 = 0x30FF0000u;
  GP0 = (20u << 16) | 40u;
  GP0 = 0x0000FF00u;
  GP0 = (200u << 16) | 100u;
  GP0 = 0x000000FFu;
  GP0 = (120u << 16) | 300u;
}

static void install_handler(void) {
  const unsigned target = (unsigned)vblank_handler;
  volatile unsigned int *vector = (volatile unsigned int *)0x80000080u;
  vector[0] = 0x3C1A0000u | (target >> 16);           /* lui k0, hi */
  vector[1] = 0x375A0000u | (target & 0xFFFFu);       /* ori k0, k0, lo */
  vector[2] = 0x03400008u;                            /* jr k0 */
  vector[3] = 0x00000000u;                            /* nop */
}

int main(void) {
  GP1 = 0x00000000u; /* reset */
  GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
  GP1 = 0x06C60260u; /* horizontal range */
  GP1 = 0x07040010u; /* vertical range: lines 16 to 256 */
  GP1 = 0x05000000u; /* display starts at 0,0 */
  GP0 = 0xE1000405u; /* texture page 5, drawing to the displayed area allowed */
  GP0 = 0xE3000000u; /* drawing area 0,0 .. 319,239 */
  GP0 = 0xE4000000u | (239u << 10) | 319u;
  GP0 = 0xE5000000u; /* offset 0,0 */
  fill(0x0000F8u, 0, 0, 320, 80);   /* red */
  fill(0x00F800u, 0, 80, 320, 80);  /* green */
  fill(0xF80000u, 0, 160, 320, 80); /* blue */
  triangle();
  GP1 = 0x03000000u; /* display on */
  drawn = 1;

  install_handler();
  I_STAT = 0;
  I_MASK = 1u;
  unsigned int sr;
  __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
  sr &= ~0x00400000u;   /* exceptions to the RAM vector */
  sr |= 0x00000401u;    /* IM2 and IEc */
  __asm__ volatile("mtc0 %0, $12\n nop\n nop" : : "r"(sr));
  for (unsigned seen = vblank_irqs;; spins++) {
    if (vblank_irqs != seen) {
      seen = vblank_irqs;
      triangle();
    }
  }
  return 0;
}
