// Hand-written translated units in the form the recompiler emits, with the
// BIOS and game tables that index them: with them linked, the interpreter
// follows the rules for a program whose BIOS and game are translated.
#include "tests/core/interp_units.h"

#include "core/dispatch.h"
#include "core/psx_runtime.h"
#include "tests/core/unit_form.h"

InterpUnitLog g_interp_units;

namespace {

constexpr uint32_t kV0 = 2, kSp = 29, kRa = 31;

}  // namespace

// 80020000: addiu v0, v0, 100 / jr ra / nop
uint64_t func_80020000(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  g_psx_last_fn_entry = kUnitAdd;
  g_interp_units.add_entries++;
  psx_icache_fetch(ctx, kUnitAdd);
  psx_cyc_step(ctx, 1u << kV0);
  ctx->gpr[kV0] += 100;
  return unit_form::jr(ctx, kRa);
}

// Ends with nothing to dispatch (pc 0), as a function whose return the
// translation could not follow.
uint64_t leave_with_nothing(CPUState* ctx) { return unit_form::leave(ctx, 0); }

// 80020100: addiu sp, sp, -16, then nothing to dispatch: the caller finds
// another stack than it called with.
uint64_t func_80020100(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  g_psx_last_fn_entry = kUnitBadSp;
  g_interp_units.bad_sp_entries++;
  psx_icache_fetch(ctx, kUnitBadSp);
  psx_cyc_step(ctx, 1u << kSp);
  ctx->gpr[kSp] -= 16;
  return leave_with_nothing(ctx);
}

// 80020200: addiu v0, v0, 7, then nothing to dispatch; sp and ra kept.
uint64_t func_80020200(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  g_psx_last_fn_entry = kUnitKeep;
  g_interp_units.keep_entries++;
  psx_icache_fetch(ctx, kUnitKeep);
  psx_cyc_step(ctx, 1u << kV0);
  ctx->gpr[kV0] += 7;
  return leave_with_nothing(ctx);
}

extern const PsxGameCodeRange k_psx_game_code_ranges[] = {
    {kUnitAdd, 12},
    {kUnitBadSp, 12},
    {kUnitKeep, 12},
};
extern const uint32_t k_psx_game_code_range_count = 3;

extern const PsxGameDispatchEntry k_psx_game_dispatch[] = {
    {kUnitAdd, 0, 0, 1, func_80020000},
    {kUnitBadSp, 0, 1, 1, func_80020100},
    {kUnitKeep, 0, 2, 1, func_80020200},
};
extern const uint32_t k_psx_game_dispatch_count = 3;

// 1FC00000: li v0, 0x1234 / jr ra / nop
uint64_t OpenBIOS_func_1FC00000(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  g_psx_last_fn_entry = 0x1FC00000u;
  ctx->pc = 0;
  g_interp_units.rom_entries++;
  psx_icache_fetch(ctx, kUnitRom);
  psx_cyc_step(ctx, 1u << kV0);
  ctx->gpr[kV0] = 0x1234;
  return unit_form::jr(ctx, kRa);
}

extern const PsxDispatchEntry dispatch_table[] = {
    {0x1FC00000u, OpenBIOS_func_1FC00000},
};
extern const uint32_t dispatch_table_count = 1;
