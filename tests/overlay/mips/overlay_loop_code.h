/* The guest function the overlay fixtures copy into RAM at 0x80100000 and the
 * hand-written shard replaces: v0 = 0, then a1 times v0 = v0 * 33 + a0.
 *
 *   80100000 addiu v0, zero, 0
 *   80100004 sll   t0, v0, 5          (loop)
 *   80100008 addu  v0, t0, v0
 *   8010000C addu  v0, v0, a0
 *   80100010 addiu a1, a1, -1
 *   80100014 bne   a1, zero, loop
 *   80100018 nop
 *   8010001C jr    ra
 *   80100020 nop
 */
#pragma once

#define OVERLAY_LOOP_ADDR 0x80100000u
#define OVERLAY_LOOP_COUNT 9
#define OVERLAY_LOOP_WORDS                                                                               \
  0x24020000u, 0x00024140u, 0x01021021u, 0x00441021u, 0x24A5FFFFu, 0x14A0FFFBu, 0x00000000u, 0x03E00008u, \
      0x00000000u
/* Calls the guest program makes, each of OVERLAY_LOOP_ITERS iterations; the
 * dispatch-heavy build makes many calls of one iteration each. */
#ifdef OVERLAY_LOOP_MANY_CALLS
#define OVERLAY_LOOP_CALLS 100000
#define OVERLAY_LOOP_ITERS 1
#else
#define OVERLAY_LOOP_CALLS 3000
#define OVERLAY_LOOP_ITERS 64
#endif
/* Where the guest program leaves its sum of all results. */
#define OVERLAY_LOOP_RESULT 0x80001F00u
