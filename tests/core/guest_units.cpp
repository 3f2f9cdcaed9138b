// Hand-written generated units in exactly the form the recompiler emits, with
// the BIOS and game tables that index them. They replace the empty tables of
// the dispatch units in this test program.
#include "tests/core/guest_units.h"

#include "core/dispatch.h"
#include "core/psx_runtime.h"
#include "tests/core/unit_form.h"

GuestUnitLog g_unit_log;

namespace {

using unit_form::jr;
using unit_form::leave;
using unit_form::R;
constexpr uint32_t kV0 = 2, kV1 = 3, kA1 = 5, kA2 = 6, kT0 = 8, kSp = 29, kRa = 31;

}  // namespace

// ---- game unit --------------------------------------------------------------

// 80020000: addiu v0, zero, 1 / addiu v1, zero, 2 / nop / nop
// 80020010: addu v0, v0, v1 / jr ra / nop           (resume point)
uint64_t func_80020000(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  const uint32_t resume = ctx->pc;
  if (resume != 0) {
    ctx->pc = 0;
    switch (resume) {
      case 0x80020010u: goto block_80020010;
      default: break;
    }
  }
  g_psx_last_fn_entry = 0x80020000u;
  g_unit_log.a_entries++;
  psx_icache_fetch(ctx, 0x80020000u);
  psx_cyc_step(ctx, R(kV0) | 1u);
  ctx->gpr[kV0] = 1;
  psx_cyc_step(ctx, R(kV1) | 1u);
  ctx->gpr[kV1] = 2;
  psx_cyc_step(ctx, 1u);
  psx_cyc_step(ctx, 1u);
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, 0x80020010u);
block_80020010:
  psx_icache_fetch(ctx, 0x80020010u);
  psx_cyc_step(ctx, R(kV0) | R(kV1));
  ctx->gpr[kV0] += ctx->gpr[kV1];
  return jr(ctx, kRa);
}

// 800243E4: one block of 100 addiu v0, v0, 1, then jr ra. Records the batch
// and the clock just before the block end commits.
uint64_t func_800243E4(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  const uint32_t resume = ctx->pc;
  if (resume != 0) ctx->pc = 0;
  g_psx_last_fn_entry = 0x800243E4u;
  g_unit_log.long_entries++;
  psx_icache_fetch(ctx, 0x800243E4u);
  g_unit_log.clock_after_fetch = psx_cycle_count;
  for (uint32_t i = 0; i < 100; i++) {
    if (((0x800243E4u + 4 * i) & 15) == 0) {
      // A new line is entered: its fetch is charged (and commits the batch).
      psx_icache_fetch(ctx, 0x800243E4u + 4 * i);
    }
    psx_cyc_step(ctx, R(kV0));
    ctx->gpr[kV0] += 1;
  }
  g_unit_log.batch_at_block_end = g_psx_cyc_batch;
  g_unit_log.clock_at_block_end = psx_cycle_count;
  g_unit_log.defer_inside = g_psx_cyc_bb_defer;
  return jr(ctx, kRa);
}

// 80025000: a row with range count 0; it must never run.
uint64_t func_80025000(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  g_unit_log.never_native_entries++;
  return leave(ctx, ctx->gpr[kRa]);
}

// 80027000: ends with nothing to dispatch.
uint64_t func_80027000(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  g_unit_log.zero_entries++;
  psx_icache_fetch(ctx, 0x80027000u);
  psx_cyc_step(ctx, 1u);
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, 0);
  return (uint64_t)psx_cyc_bb_defer_end();
}

// 80027100: loses its return: ra becomes 80027200 and nothing is dispatched.
uint64_t func_80027100(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  g_unit_log.lost_entries++;
  psx_cyc_step(ctx, R(kRa));
  ctx->gpr[kRa] = 0x80027200u;
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, 0);
  return (uint64_t)psx_cyc_bb_defer_end();
}

// 80027200: jr a1.
uint64_t func_80027200(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  g_unit_log.y_entries++;
  return jr(ctx, kA1);
}

// 80027300: addiu sp, sp, -16 / jr ra.
uint64_t func_80027300(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  psx_cyc_step(ctx, R(kSp));
  ctx->gpr[kSp] -= 16;
  return jr(ctx, kRa);
}

// 80027400: addiu sp, sp, 16 / jr ra.
uint64_t func_80027400(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  g_unit_log.e_entries++;
  psx_cyc_step(ctx, R(kSp));
  ctx->gpr[kSp] += 16;
  return jr(ctx, kRa);
}

// 80027500: lui sp, 0x1F80 / ori sp, sp, 0x200 / jr ra (stack to the scratchpad).
uint64_t func_80027500(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  psx_cyc_step(ctx, R(kSp));
  psx_cyc_step(ctx, R(kSp));
  ctx->gpr[kSp] = 0x1F800200u;
  return jr(ctx, kRa);
}

// 80027600: stack to the scratchpad, lui ra, 0x8002 / ori ra, ra, 0x7700,
// then j 80027400.
uint64_t func_80027600(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  ctx->gpr[kSp] = 0x1F800200u;
  ctx->gpr[kRa] = 0x80027700u;
  psx_cyc_step(ctx, R(kSp));
  psx_cyc_step(ctx, R(kRa));
  return leave(ctx, 0x80027400u);
}

// 80027700: move sp, a2 / jr a1.
uint64_t func_80027700(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  g_unit_log.t_entries++;
  psx_cyc_step(ctx, R(kSp) | R(kA2));
  ctx->gpr[kSp] = ctx->gpr[kA2];
  return jr(ctx, kA1);
}

// 80028000: the probe: notes the time it is entered, then jr ra.
uint64_t func_80028000(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  g_unit_log.probe_entries++;
  g_unit_log.probe_cycle = psx_get_cycle_count();
  g_unit_log.probe_t0 = ctx->gpr[kT0];
  return jr(ctx, kRa);
}

// Game tables: rows sorted by the low 29 bits; one code range per function.
extern const PsxGameCodeRange k_psx_game_code_ranges[] = {
    {0x80020000u, 0x1C},  // 0 func_80020000
    {0x800243E4u, 0x198},  // 1 func_800243E4
    {0x80025000u, 0x10},  // 2 func_80025000
    {0x80027000u, 0x10},  // 3
    {0x80027100u, 0x10},  // 4
    {0x80027200u, 0x10},  // 5
    {0x80027300u, 0x10},  // 6
    {0x80027400u, 0x10},  // 7
    {0x80027500u, 0x10},  // 8
    {0x80027600u, 0x10},  // 9
    {0x80027700u, 0x10},  // 10
    {0x80028000u, 0x10},  // 11
};
extern const uint32_t k_psx_game_code_range_count = 12;

extern const PsxGameDispatchEntry k_psx_game_dispatch[] = {
    {0x80020000u, 0, 0, 1, func_80020000},
    {0x80020010u, 0x80020010u, 0, 1, func_80020000},
    {0x800243E4u, 0, 1, 1, func_800243E4},
    {0x80025000u, 0, 2, 0, func_80025000},
    {0x80027000u, 0, 3, 1, func_80027000},
    {0x80027100u, 0, 4, 1, func_80027100},
    {0x80027200u, 0, 5, 1, func_80027200},
    {0x80027300u, 0, 6, 1, func_80027300},
    {0x80027400u, 0, 7, 1, func_80027400},
    {0x80027500u, 0, 8, 1, func_80027500},
    {0x80027600u, 0, 9, 1, func_80027600},
    {0x80027700u, 0, 10, 1, func_80027700},
    {0x80028000u, 0, 11, 1, func_80028000},
};
extern const uint32_t k_psx_game_dispatch_count = 13;

// ---- BIOS unit ----------------------------------------------------------------

// 000000B0: a table function at the B0 vector address: counts, then jr ra.
uint64_t OpenBIOS_func_000000B0(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  g_psx_last_fn_entry = 0x000000B0u;
  ctx->pc = 0;
  g_unit_log.bios_b0_entries++;
  return jr(ctx, kRa);
}

// 00000500: a kernel function in low RAM.
uint64_t OpenBIOS_func_00000500(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  g_psx_last_fn_entry = 0x00000500u;
  ctx->pc = 0;
  g_unit_log.kernel_entries++;
  return jr(ctx, kRa);
}

// 1FC00000: addiu v0, zero, 7 / j 1FC00010 ... 1FC00010: addiu v0, v0, 100 /
// jr ra. BIOS units record the entry on every entry, resumes included.
uint64_t OpenBIOS_func_1FC00000(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  g_psx_last_fn_entry = 0x1FC00000u;
  const uint32_t resume = ctx->pc;
  if (resume != 0) {
    ctx->pc = 0;
    switch (resume) {
      case 0xBFC00010u: goto block_BFC00010;
      default: break;
    }
  }
  g_unit_log.rom_entries++;
  psx_icache_fetch(ctx, 0xBFC00000u);
  psx_cyc_step(ctx, R(kV0) | 1u);
  ctx->gpr[kV0] = 7;
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, 0xBFC00010u);
block_BFC00010:
  psx_icache_fetch(ctx, 0xBFC00010u);
  psx_cyc_step(ctx, R(kV0));
  ctx->gpr[kV0] += 100;
  return jr(ctx, kRa);
}

uint64_t OpenBIOS_func_1FC00000_cont_BFC00010(CPUState* ctx) {
  ctx->pc = 0xBFC00010u;
  return OpenBIOS_func_1FC00000(ctx);
}

// 1FC01000: a BIOS routine that calls guest code (80027100, which loses its
// return) through a nested dispatch, then returns to whatever pc it left.
uint64_t OpenBIOS_func_1FC01000(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  g_psx_last_fn_entry = 0x1FC01000u;
  ctx->pc = 0;
  g_unit_log.host_entries++;
  const uint32_t saved_ra = ctx->gpr[kRa];
  ctx->gpr[kRa] = 0x80027800u;
  psx_dispatch_call(ctx, 0x80027100u, 0x80027800u);
  g_unit_log.host_bail_seen = g_psx_call_bail;
  g_unit_log.host_pc_after = ctx->pc;
  (void)saved_ra;
  return (uint64_t)psx_cyc_bb_defer_end();
}

// 1FC0A500: the shell's home in ROM.
uint64_t OpenBIOS_func_1FC0A500(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  g_psx_last_fn_entry = 0x1FC0A500u;
  ctx->pc = 0;
  g_unit_log.shell_entries++;
  return jr(ctx, kRa);
}

extern const PsxDispatchEntry dispatch_table[] = {
    {0x000000B0u, OpenBIOS_func_000000B0},
    {0x00000500u, OpenBIOS_func_00000500},
    {0x1FC00000u, OpenBIOS_func_1FC00000},
    {0x1FC00010u, OpenBIOS_func_1FC00000_cont_BFC00010},
    {0x1FC01000u, OpenBIOS_func_1FC01000},
    {0x1FC0A500u, OpenBIOS_func_1FC0A500},
};
extern const uint32_t dispatch_table_count = 6;
