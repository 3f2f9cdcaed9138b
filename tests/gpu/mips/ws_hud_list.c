/* Draws two HUD rectangles through an ordering table and a DMA linked list:
 * the table's two entries come first, then one packet per rectangle; DMA
 * channel 2 walks the list and the guest waits for the transfer to end. */
#define GP0 (*(volatile unsigned int *)0x1F801810)
#define GP1 (*(volatile unsigned int *)0x1F801814)
#define D2_MADR (*(volatile unsigned int *)0x1F8010A0)
#define D2_BCR (*(volatile unsigned int *)0x1F8010A4)
#define D2_CHCR (*(volatile unsigned int *)0x1F8010A8)
#define DPCR (*(volatile unsigned int *)0x1F8010F0)

#define LINK(p) ((unsigned int)(p) & 0xFFFFFF)
#define LIST_END 0xFFFFFF

unsigned int ot[2];
unsigned int hud_left[4];
unsigned int hud_right[4];

int main(void) {
  GP1 = 0x00000000;                        /* reset */
  GP1 = 0x08000001;                        /* 320 pixels, NTSC, 15-bit */
  GP1 = 0x06C60260;                        /* horizontal range 608..3168 */
  GP1 = 0x07000000 | (256 << 10) | 16;     /* 240 lines */
  GP1 = 0x05000000;                        /* display at (0, 0) */
  GP1 = 0x03000000;                        /* display on */
  GP1 = 0x04000002;                        /* DMA to GP0 */
  GP0 = 0xE3000000;                        /* draw area (0, 0)..(319, 239) */
  GP0 = 0xE4000000 | (239 << 10) | 319;
  GP0 = 0xE5000000;                        /* no offset */

  /* ot[1] -> ot[0] -> left -> right -> end; both packets in the last slot. */
  hud_left[0] = 3u << 24 | LINK(hud_right);
  hud_left[1] = 0x600000FF;                /* red, 64 x 16 at (8, 200) */
  hud_left[2] = 200u << 16 | 8;
  hud_left[3] = 16u << 16 | 64;
  hud_right[0] = 3u << 24 | LIST_END;
  hud_right[1] = 0x6000FF00;               /* green, 32 x 16 at (280, 200) */
  hud_right[2] = 200u << 16 | 280;
  hud_right[3] = 16u << 16 | 32;
  ot[0] = LINK(hud_left);
  ot[1] = LINK(&ot[0]);

  DPCR |= 0x800;                           /* channel 2 on */
  D2_MADR = LINK(&ot[1]);
  D2_BCR = 0;
  D2_CHCR = 0x01000401;                    /* linked list, from RAM, start */
  while (D2_CHCR & 0x01000000) {
  }
  return 3;
}
