/* A shard written by hand in the form the compile script generates: one C
 * function per guest function, resuming at a block when the CPU record's pc
 * names one, counting cycles it charges at block ends and at the flush,
 * checking interrupts through the callback table at every block end and
 * leaving pc at the next guest address. It covers the guest functions of
 * overlay_loop_code.h and a few the dispatcher tests need. SHARD_TAG, when
 * set, is left in v1 so that a test can tell two builds apart. */
#include "overlay/overlay_abi.h"
#include "tests/overlay/mips/overlay_loop_code.h"
#include "tests/overlay/shards/shard_cpu.h"

static const OverlayCallbacks* s_cb;
static uint32_t s_pending;

enum { V0 = 2, V1 = 3, A0 = 4, A1 = 5, T0 = 8, RA = 31 };

int32_t overlay_abi(void) { return OVERLAY_ABI_VERSION; }
void overlay_init(const OverlayCallbacks* callbacks) { s_cb = callbacks; }
void overlay_flush_cycles(void) {
  const uint32_t n = s_pending;
  s_pending = 0;
  if (n != 0) s_cb->advance_cycles(n);
}

static void block_end(ShardCpu* cpu, uint32_t next) {
  overlay_flush_cycles();
  s_cb->ci_at((struct CPUState*)cpu, next);
}

/* The loop function of overlay_loop_code.h, fetching its instruction-cache
 * lines where the interpreter first reaches them. */
void func_80100000(struct CPUState* ctx) {
  ShardCpu* cpu = (ShardCpu*)ctx;
  const uint32_t resume = cpu->pc;
  if (resume != 0) {
    cpu->pc = 0;
    switch (resume) {
      case 0x80100004u: goto block_80100004;
      default: s_cb->native_bad_entry(ctx, 0, resume); return;
    }
  }
  /* A table without the machine's ports cannot run generated code. */
  if (s_cb->gte_execute == 0 || s_cb->ws_x_margin == 0 || s_cb->pgxp_hooks->load == 0) {
    s_cb->native_bad_entry(ctx, 0, OVERLAY_LOOP_ADDR);
    return;
  }
#ifdef SHARD_TAG
  cpu->gpr[V1] = SHARD_TAG;
#endif
  s_cb->icache_fetch(ctx, OVERLAY_LOOP_ADDR);
  s_pending += 1;
  cpu->gpr[V0] = 0;
block_80100004:
  s_cb->icache_fetch(ctx, 0x80100004u);
  s_cb->icache_fetch(ctx, 0x80100010u);
  s_pending += 6;
  cpu->gpr[T0] = cpu->gpr[V0] << 5;
  cpu->gpr[V0] = cpu->gpr[T0] + cpu->gpr[V0];
  cpu->gpr[V0] = cpu->gpr[V0] + cpu->gpr[A0];
  cpu->gpr[A1] = cpu->gpr[A1] - 1;
  if (cpu->gpr[A1] != 0) {
    block_end(cpu, 0x80100004u);
    goto block_80100004;
  }
  block_end(cpu, 0x8010001Cu);
  s_cb->icache_fetch(ctx, 0x8010001Cu);
  s_cb->icache_fetch(ctx, 0x80100020u);
  s_pending += 2;
  cpu->pc = cpu->gpr[RA];
}

/* 80100100 lui t0, 0x8010 / sw a0, 0x110(t0) / jr ra / nop, with a data word
 * at 80100110 inside its own range: it stores into its own code. */
void func_80100100(struct CPUState* ctx) {
  ShardCpu* cpu = (ShardCpu*)ctx;
  if (cpu->pc != 0) {
    s_cb->native_bad_entry(ctx, 0, cpu->pc);
    cpu->pc = 0;
    return;
  }
  s_pending += 2;
  cpu->gpr[T0] = 0x80100000u;
  cpu->write32(cpu->gpr[T0] + 0x110u, cpu->gpr[A0]);
  s_pending += 2;
  cpu->pc = cpu->gpr[RA];
}

/* An entry that is not the lowest start of its ranges (80100200 holds data
 * its code reads): found by its entry only, never by a range search. */
void func_80100208(struct CPUState* ctx) {
  ShardCpu* cpu = (ShardCpu*)ctx;
  cpu->pc = cpu->gpr[RA];
}
