/* Guest functions of the shadow-diff fixtures, each with a hand-written shard
 * function in shards/diff_shard.c:
 *
 * 80101000 (the shard's v0 is one more than the interpreter's):
 *   80101000 addu v0, a0, a1
 *   80101004 jr   ra
 *   80101008 nop
 *
 * 80101100 (the shard escapes through the whole-context restore):
 *   80101100 lui  t0, 0x8010
 *   80101104 sw   a0, 0x12F0(t0)
 *   80101108 jr   ra
 *   8010110C nop
 *
 * 80101200 (the shard runs the first instruction and leaves the rest to the
 * interpreter, continuing at 80101204):
 *   80101200 addiu v0, a0, 1
 *   80101204 addiu v0, v0, 2
 *   80101208 jr    ra
 *   8010120C nop
 */
#pragma once

#define OVERLAY_WRONG_ADDR 0x80101000u
#define OVERLAY_WRONG_COUNT 3
#define OVERLAY_WRONG_WORDS 0x00851021u, 0x03E00008u, 0x00000000u

#define OVERLAY_ESCAPE_ADDR 0x80101100u
#define OVERLAY_ESCAPE_COUNT 4
#define OVERLAY_ESCAPE_WORDS 0x3C088010u, 0xAD0412F0u, 0x03E00008u, 0x00000000u
#define OVERLAY_ESCAPE_STORE 0x801012F0u

#define OVERLAY_CONTINUE_ADDR 0x80101200u
#define OVERLAY_CONTINUE_COUNT 4
#define OVERLAY_CONTINUE_WORDS 0x24820001u, 0x24420002u, 0x03E00008u, 0x00000000u

/* Calls of each function the guest program makes: more than the passes after
 * which a faithful shard is trusted. */
#define OVERLAY_DIFF_CALLS 40
#define OVERLAY_DIFF_LOOP_ITERS 8
/* Where the program leaves the sums of the loop's and the other function's
 * results. */
#define OVERLAY_DIFF_RESULT 0x80001F00u
