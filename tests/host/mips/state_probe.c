/* A ROM that keeps every part of the console busy frame after frame, so a
 * save state taken at any moment has something in flight everywhere: the
 * GTE projects a moving vertex, the GPU fills and draws a Gouraud triangle
 * from a DMA linked list, root counter 0 runs to a target and counter 2 runs
 * free, an SPU voice plays a looping sample (its capture buffers going into
 * sound RAM), and the CD-ROM reads sectors continuously, each one summed into
 * a running checksum that also takes in the counters and the SPU's state.
 *
 * When the frame count reaches stop_frame the guest records the state of the
 * registers of every part in final_regs, stops the CD-ROM and the SPU and
 * spins on one instruction: from then on nothing the console holds changes,
 * so a test can read it at leisure. stop_frame lives in RAM, so it is part of
 * any save state taken before it is reached.
 *
 * A test that sets hold_cd makes the drive idle after its current burst
 * (cd_idle then reads 1) until resume_frame, 240 frames on, with the stop
 * 160 frames after that. */
#define REG32(a) (*(volatile unsigned int *)(a))
#define REG16(a) (*(volatile unsigned short *)(a))
#define CD(r) (*(volatile unsigned char *)(0xBF801800u + (r)))
#define GP0 REG32(0xBF801810u)
#define GP1 REG32(0xBF801814u)
#define I_STAT REG32(0xBF801070u)
#define SPU(r) REG16(0xBF801C00u + (r))
#define TIMER(n, r) REG32(0xBF801100u + 0x10u * (n) + (r))

#include "../../../demo/gpu_list.h"

volatile unsigned int stop_frame = 0xFFFFFFFFu;
/* Set by a test: at the end of the current burst the drive stays paused
 * (cd_idle set) until resume_frame, and stop_frame is set ahead of that. */
volatile unsigned int hold_cd;
volatile unsigned int cd_idle;
volatile unsigned int resume_frame;
volatile unsigned int frames;
volatile unsigned int sectors;
volatile unsigned int checksum;
volatile unsigned int stopped;
/* 64 GTE words, 3 x 3 counter words, 112 + 24 SPU register words, I_STAT, CD status. */
volatile unsigned int final_regs[64 + 9 + 112 + 24 + 2];

static unsigned int packets[64];

static void mix(unsigned int v) { checksum = (checksum ^ v) * 16777619u + (checksum >> 7); }

/* ---- CD-ROM: Setloc, ReadN, 24 sectors, Pause, again ---------------------- */

enum { CD_SETLOC, CD_SEEKING, CD_READING, CD_PAUSING, CD_PAUSED };
static unsigned int cd_state;
static unsigned int cd_run;

static void cd_ack(void) {
  CD(0) = 1;
  CD(3) = 0x1F;
  CD(0) = 0;
}

static void cd_setloc(void) {
  CD(0) = 0;
  CD(2) = 0x00;
  CD(2) = 0x02;
  CD(2) = 0x16 + (cd_run & 7); /* 00:02:16 .. 00:02:23 */
  CD(1) = 0x02;
  cd_state = CD_SEEKING;
}

static void cd_read_sector(void) {
  CD(3) = 0x80; /* want data */
  unsigned int sum = 0;
  for (int i = 0; i < 2048 && (CD(0) & 0x40); i++) sum = sum * 31u + CD(2);
  mix(sum);
  sectors++;
}

/* Handles whatever the drive reported since the last call. */
static void cd_service(void) {
  if (cd_state == CD_PAUSED) return;
  if (cd_state == CD_SETLOC) {
    if (hold_cd && !cd_idle) {
      cd_idle = 1;
      resume_frame = frames + 240;
      stop_frame = frames + 400;
      cd_state = CD_PAUSED;
      return;
    }
    cd_setloc();
    return;
  }
  CD(0) = 1;
  const unsigned int type = CD(3) & 7;
  if (!type) return;
  CD(0) = 0;
  const unsigned int status = CD(1);
  mix(type << 8 | status);
  cd_ack();
  if (type == 1) {
    cd_read_sector();
    if ((sectors % 24u) == 0 && cd_state == CD_READING) {
      CD(0) = 0;
      CD(1) = 0x09; /* Pause */
      cd_state = CD_PAUSING;
    }
  } else if (type == 3 && cd_state == CD_SEEKING) {
    CD(0) = 0;
    CD(1) = 0x06; /* ReadN */
    cd_state = CD_READING;
  } else if (type == 2 && cd_state == CD_PAUSING) {
    cd_run++;
    cd_state = CD_SETLOC;
  } else if (type == 5) {
    cd_state = CD_SETLOC;
  }
}

/* ---- GTE and GPU ------------------------------------------------------------ */

static void gte_setup(void) {
  unsigned int sr;
  __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
  sr |= 0x40000000u;
  __asm__ volatile("mtc0 %0, $12\n nop\n nop" : : "r"(sr));
  __asm__ volatile(
      "ctc2 %0, $0\n ctc2 $zero, $1\n ctc2 %0, $2\n ctc2 $zero, $3\n ctc2 %0, $4\n"
      "ctc2 $zero, $5\n ctc2 $zero, $6\n ctc2 %1, $7\n"
      "ctc2 %2, $24\n ctc2 %3, $25\n ctc2 %4, $26\n nop\n nop"
      : : "r"(0x1000u), "r"(1000u), "r"(160u << 16), "r"(120u << 16), "r"(500u));
}

/* Projects (x, y, 0) and returns the screen word. */
static unsigned int project(int x, int y) {
  const unsigned int v = (x & 0xFFFF) | ((unsigned int)y << 16);
  unsigned int sxy;
  __asm__ volatile("mtc2 %1, $0\n mtc2 $zero, $1\n nop\n nop\n .word 0x4A180001\n nop\n nop\n mfc2 %0, $14\n nop"
                   : "=r"(sxy) : "r"(v));
  return sxy;
}

static void draw(unsigned int frame) {
  struct gpu_list list;
  gpu_list_begin(&list, packets);
  const unsigned int env[3] = {0xE3000000u, 0xE4000000u | (239u << 10) | 319u, 0xE5000000u};
  gpu_list_add(&list, env, 3);
  const unsigned int fill[3] = {0x02000000u | (frame & 0xFF), 0u, (240u << 16) | 320u};
  gpu_list_add(&list, fill, 3);
  const int d = (int)(frame % 100u);
  const unsigned int tri[6] = {0x300000FFu, project(-100 + d, -80), 0x0000FF00u, project(100, -60 + d),
                               0x00FF0000u, project(-d, 90)};
  gpu_list_add(&list, tri, 6);
  mix(gpu_list_send(&list));
}

/* ---- SPU and counters ------------------------------------------------------- */

static void spu_setup(void) {
  static const unsigned short block[8] = {0x0302, 0x4320, 0x7765, 0x4567, 0xE023, 0xABCD, 0xA999, 0xEDCB};
  SPU(0x1AA) = 0xC000;
  SPU(0x180) = 0x3FFF;
  SPU(0x182) = 0x3FFF;
  SPU(0x1A6) = 0x2000 / 8;
  SPU(0x1AA) = 0xC010;
  for (int i = 0; i < 8; i++) SPU(0x1A8) = block[i];
  for (unsigned int n = 0; n < 100000u && (SPU(0x1AE) & 0x0400); n++) {
  }
  SPU(0x1AA) = 0xC000;
  SPU(0x000) = 0x2000;
  SPU(0x002) = 0x1800;
  SPU(0x004) = 0x0C00;
  SPU(0x006) = 0x2000 / 8;
  SPU(0x00E) = 0x2000 / 8;
  SPU(0x008) = 0x4F0F; /* a slow attack, so the envelope is still moving */
  SPU(0x00A) = 0x0000;
  SPU(0x188) = 0x0001;
  SPU(0x18A) = 0x0000;
}

static void timers_setup(void) {
  TIMER(0, 8) = 3000;    /* target */
  TIMER(0, 4) = 0x0058;  /* reset at target, IRQ at target, repeated */
  TIMER(2, 4) = 0x0200;  /* system clock / 8, free running */
}

/* ---- the stop --------------------------------------------------------------- */

static void record_final(void) {
  unsigned int *out = (unsigned int *)final_regs;
#define DATA(n) __asm__ volatile("mfc2 %0, $" #n "\n nop" : "=r"(out[n]))
#define CTRL(n) __asm__ volatile("cfc2 %0, $" #n "\n nop" : "=r"(out[32 + n]))
  DATA(0); DATA(1); DATA(2); DATA(3); DATA(4); DATA(5); DATA(6); DATA(7);
  DATA(8); DATA(9); DATA(10); DATA(11); DATA(12); DATA(13); DATA(14); DATA(15);
  DATA(16); DATA(17); DATA(18); DATA(19); DATA(20); DATA(21); DATA(22); DATA(23);
  DATA(24); DATA(25); DATA(26); DATA(27); DATA(28); DATA(29); DATA(30); DATA(31);
  CTRL(0); CTRL(1); CTRL(2); CTRL(3); CTRL(4); CTRL(5); CTRL(6); CTRL(7);
  CTRL(8); CTRL(9); CTRL(10); CTRL(11); CTRL(12); CTRL(13); CTRL(14); CTRL(15);
  CTRL(16); CTRL(17); CTRL(18); CTRL(19); CTRL(20); CTRL(21); CTRL(22); CTRL(23);
  CTRL(24); CTRL(25); CTRL(26); CTRL(27); CTRL(28); CTRL(29); CTRL(30); CTRL(31);
  out += 64;
  for (unsigned int n = 0; n < 3; n++) {
    *out++ = TIMER(n, 0);
    *out++ = TIMER(n, 8);
    *out++ = TIMER(n, 4); /* last: reading the mode clears its reached flags */
  }
  /* Voices and control. Skipped: the data port, and what moves with every
   * sample (each voice's envelope level, the capture-half flag of SPUSTAT). */
  for (unsigned int r = 0; r < 0x1C0; r += 4) {
    unsigned int w = r == 0x1A8 ? 0 : (SPU(r) | (unsigned int)SPU(r + 2) << 16);
    if (r < 0x180 && (r & 0xF) == 0xC) w &= 0xFFFF0000u;
    if (r == 0x1AC) w &= 0xF7FFFFFFu;
    *out++ = w;
  }
  for (unsigned int r = 0x200; r < 0x260; r += 4) /* current voice volumes */
    *out++ = SPU(r) | (unsigned int)SPU(r + 2) << 16;
  *out++ = I_STAT;
  CD(0) = 0;
  *out++ = CD(0);
}

/* Waits (bounded) for the drive's next report of one of the given types,
 * acknowledging everything on the way. */
static void cd_wait_for(unsigned int types) {
  for (unsigned int n = 0; n < 50000000u; n++) {
    CD(0) = 1;
    const unsigned int type = CD(3) & 7;
    if (!type) continue;
    cd_ack();
    if (types & (1u << type)) return;
  }
}

static void stop_everything(void) {
  record_final();
  if (cd_state == CD_SEEKING) cd_wait_for(1u << 3 | 1u << 5);
  if (cd_state == CD_SEEKING || cd_state == CD_READING) {
    CD(0) = 0;
    CD(1) = 0x09; /* Pause */
  }
  if (cd_state == CD_SEEKING || cd_state == CD_READING || cd_state == CD_PAUSING) cd_wait_for(1u << 2 | 1u << 5);
  SPU(0x18C) = 0x0001; /* key off */
  SPU(0x1AA) = 0x0000; /* SPU off: no more mixing or capture */
  stopped = 0x5709u;
  for (;;) {
  }
}

int main(void) {
  GP1 = 0x00000000u;
  GP1 = 0x08000001u;
  GP1 = 0x03000000u;
  gte_setup();
  spu_setup();
  timers_setup();
  I_STAT = ~1u;
  for (unsigned int frame = 0;; frame++) {
    draw(frame);
    for (unsigned int n = 0; n < 10000000u && !(I_STAT & 1u); n++) cd_service();
    I_STAT = ~1u;
    mix(TIMER(0, 0) << 16 | TIMER(2, 0));
    mix(SPU(0x19C)); /* end flags */
    frames = frame + 1;
    if (cd_state == CD_PAUSED && frames >= resume_frame) cd_state = CD_SETLOC;
    if (frames >= stop_frame) stop_everything();
  }
  return 0;
}
