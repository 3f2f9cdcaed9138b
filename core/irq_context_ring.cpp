#include "core/irq_context_ring.h"

#include <cstdio>
#include <cstring>

#include "core/dma_context.h"
#include "core/machine_ports.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_tcb.h"

IrqCtxEntry g_irqctx_ring[IRQCTX_RING_SIZE];
uint64_t g_irqctx_seq = 0;

IrqCtxEntry* irqctx_ring_open(const CPUState* ctx) {
  IrqCtxEntry* e = &g_irqctx_ring[g_irqctx_seq % IRQCTX_RING_SIZE];
  std::memset(e, 0, sizeof *e);
  e->seq = g_irqctx_seq++;
  e->cycle = psx_get_cycle_count();
  e->frame = psx_sched_frame_stamp();
  e->i_stat = i_stat;
  e->i_mask = i_mask;
  e->sr = ctx->cop0[PSX_COP0_SR];
  e->game_word = psx_ram_word(IRQCTX_GAME_WORD);
  e->cdrom_dma_active = (uint32_t)g_psx_machine_ports.dma_cdrom_transfer_active();
  e->vblank_pending = i_stat & i_mask & 1u;
  e->dma_depth = (uint32_t)g_dma_exec_depth;
  return e;
}

const IrqCtxEntry* irqctx_ring_get(uint64_t seq) { return &g_irqctx_ring[seq % IRQCTX_RING_SIZE]; }

void interrupts_log_last_vblank_irqctx(const char* tag) {
  const uint64_t n = g_irqctx_seq;
  const uint64_t stop = n > IRQCTX_RING_SIZE ? n - IRQCTX_RING_SIZE : 0;
  for (uint64_t s = n; s > stop; s--) {
    const IrqCtxEntry& e = *irqctx_ring_get(s - 1);
    if (!e.vblank_pending) continue;
    std::fprintf(stderr,
                 "kestrom: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                 "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                 tag ? tag : "?", (unsigned long long)e.seq, (unsigned long long)e.cycle, e.restored,
                 e.same_thread, e.reason, e.exit_pc, e.epc, e.v0_exit, e.v0_saved, e.v1_exit, e.v1_saved);
    return;
  }
}
