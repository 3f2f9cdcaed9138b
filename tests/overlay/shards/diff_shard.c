/* A second hand-written shard for the shadow-diff tests, in the form of
 * loop_shard.c. func_80101000 leaves v0 one higher than the guest code
 * computes; func_80101100 ends in the whole-context restore escape that
 * exception handlers' context reloads take; func_80101200 runs one
 * instruction and hands the rest of the function back. */
#include "overlay/overlay_abi.h"
#include "tests/overlay/mips/overlay_diff_code.h"
#include "tests/overlay/shards/shard_cpu.h"

static const OverlayCallbacks* s_cb;
static uint32_t s_pending;

enum { V0 = 2, A0 = 4, A1 = 5, RA = 31 };

int32_t overlay_abi(void) { return OVERLAY_ABI_VERSION; }
void overlay_init(const OverlayCallbacks* callbacks) { s_cb = callbacks; }
void overlay_flush_cycles(void) {
  const uint32_t n = s_pending;
  s_pending = 0;
  if (n != 0) s_cb->advance_cycles(n);
}

void func_80101000(struct CPUState* ctx) {
  ShardCpu* cpu = (ShardCpu*)ctx;
  if (cpu->pc != 0) {
    s_cb->native_bad_entry(ctx, 0, cpu->pc);
    cpu->pc = 0;
    return;
  }
  s_cb->icache_fetch(ctx, OVERLAY_WRONG_ADDR);
  s_pending += 3;
  cpu->gpr[V0] = cpu->gpr[A0] + cpu->gpr[A1] + 1;
  cpu->pc = cpu->gpr[RA];
}

void func_80101100(struct CPUState* ctx) {
  ShardCpu* cpu = (ShardCpu*)ctx;
  if (cpu->pc != 0) {
    s_cb->native_bad_entry(ctx, 0, cpu->pc);
    cpu->pc = 0;
    return;
  }
  s_cb->icache_fetch(ctx, OVERLAY_ESCAPE_ADDR);
  s_pending += 4;
  overlay_flush_cycles();
  s_cb->restore_state_escape();
  cpu->pc = cpu->gpr[RA];
}

void func_80101200(struct CPUState* ctx) {
  ShardCpu* cpu = (ShardCpu*)ctx;
  if (cpu->pc != 0) {
    s_cb->native_bad_entry(ctx, 0, cpu->pc);
    cpu->pc = 0;
    return;
  }
  s_cb->icache_fetch(ctx, OVERLAY_CONTINUE_ADDR);
  s_pending += 1;
  cpu->gpr[V0] = cpu->gpr[A0] + 1;
  cpu->pc = OVERLAY_CONTINUE_ADDR + 4;
}
