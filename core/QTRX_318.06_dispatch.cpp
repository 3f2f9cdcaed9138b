// The game dispatch unit: the address table of the translated game, its code
// ranges and the lookups over them. No translated game ships with this build,
// so the tables are empty; a translated unit in generated/ replaces this file.
#include "core/code_tracking.h"
#include "core/dispatch_tables.h"
#include "core/interrupt_check.h"
#include "core/load_accel.h"

enum : uint32_t {
  kPhysMask = 0x1FFFFFFFu,
  kTextLo = 0x00010000u,
  kTextSpan = 0x1107FFu,
};

// Binary search on the low 29 bits; the first matching row wins.
const PsxGameDispatchEntry* psx_game_dispatch_find(uint32_t addr) {
  const uint32_t key = addr & kPhysMask;
  uint32_t lo = 0;
  uint32_t hi = k_psx_game_dispatch_count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if ((k_psx_game_dispatch[mid].address & kPhysMask) < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < k_psx_game_dispatch_count && (k_psx_game_dispatch[lo].address & kPhysMask) == key) {
    return &k_psx_game_dispatch[lo];
  }
  return nullptr;
}

int psx_game_address_in_text(uint32_t addr) { return (addr & kPhysMask) - kTextLo <= kTextSpan; }

// The row's code ranges, or null when it has none or they lie outside the
// range table.
static const PsxGameCodeRange* row_ranges(const PsxGameDispatchEntry* row) {
  if (!row || row->range_count == 0) return nullptr;
  if (row->first_range > k_psx_game_code_range_count ||
      row->range_count > k_psx_game_code_range_count - row->first_range) {
    return nullptr;
  }
  return &k_psx_game_code_ranges[row->first_range];
}

int psx_game_text_native_ok(uint32_t addr) {
  const PsxGameDispatchEntry* row = psx_game_dispatch_find(addr);
  const PsxGameCodeRange* ranges = row_ranges(row);
  return ranges && dirty_ram_text_native_ok_ranges_from(ranges, row->range_count, addr) ? 1 : 0;
}

int psx_game_text_native_ok_full(uint32_t addr) {
  const PsxGameDispatchEntry* row = psx_game_dispatch_find(addr);
  const PsxGameCodeRange* ranges = row_ranges(row);
  return ranges && dirty_ram_text_native_ok_ranges(ranges, row->range_count) ? 1 : 0;
}

int psx_game_is_function_entry(uint32_t addr) { return psx_game_dispatch_find(addr) != nullptr; }

int psx_dispatch_game_compiled(CPUState* ctx, uint32_t addr) {
  const PsxGameDispatchEntry* row = psx_game_dispatch_find(addr);
  const PsxGameCodeRange* ranges = row_ranges(row);
  if (!ranges || !dirty_ram_text_native_ok_ranges_from(ranges, row->range_count, addr)) return 0;
  psx_check_interrupts_dispatch_entry(ctx, addr);
  ctx->pc = row->resume_pc;
  if (!psx_vsync_query_hle_try(ctx, addr)) row->function(ctx);
  return 1;
}

void psx_cps_mark_game_ctor(void) { g_psx_cps_mode = 1; }

namespace {
struct MarkGameUnit {
  MarkGameUnit() { psx_cps_mark_game_ctor(); }
} s_mark_game_unit;
}  // namespace
