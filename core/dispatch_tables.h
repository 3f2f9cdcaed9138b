#pragma once
// The generated address tables and the lookups of the two dispatch units:
// the BIOS unit's dispatch_table (physical addresses, binary-searched by the
// dispatcher's key) and the game unit's k_psx_game_dispatch (searched on the
// low 29 bits, so KUSEG, KSEG0 and KSEG1 forms find the same row) with its
// code ranges. Constant data; nothing is built at run time.
#include <cstdint>

struct CPUState;
typedef uint64_t (*PsxNativeFn)(CPUState* ctx);

struct PsxDispatchEntry {
  uint32_t address;      // function entry or resume point, physical
  PsxNativeFn function;  // for a resume point, its resume stub
};

struct PsxGameDispatchEntry {
  uint32_t address;      // KSEG0 address of the entry or resume point
  uint32_t resume_pc;    // 0 for a function entry, else the address itself
  uint32_t first_range;  // index of the function's first code range
  uint32_t range_count;  // ranges to verify before a native call; 0 = never native
  PsxNativeFn function;
};

struct PsxGameCodeRange {
  uint32_t start;   // KSEG0 start of a span of the function's code
  uint32_t length;  // bytes
};

// BIOS unit (OpenBIOS). Rows sorted strictly ascending by address.
extern const PsxDispatchEntry dispatch_table[];
extern const uint32_t dispatch_table_count;
// The row whose address equals key, or null.
const PsxDispatchEntry* psx_bios_dispatch_find(uint32_t key);

// Game unit (QTRX_318.06). Rows sorted ascending by the low 29 bits.
extern const PsxGameDispatchEntry k_psx_game_dispatch[];
extern const uint32_t k_psx_game_dispatch_count;
extern const PsxGameCodeRange k_psx_game_code_ranges[];
extern const uint32_t k_psx_game_code_range_count;

// The row for addr (compared on the low 29 bits), or null.
const PsxGameDispatchEntry* psx_game_dispatch_find(uint32_t addr);
// 1 when addr lies in the game text (physical 0x10000-0x1207FF).
int psx_game_address_in_text(uint32_t addr);
// 1 when a row exists for addr, its range count is non-zero and its code
// ranges are unchanged in RAM.
int psx_game_text_native_ok(uint32_t addr);
// The same, verifying the ranges in full.
int psx_game_text_native_ok_full(uint32_t addr);
// 1 when any row (entry or resume point) exists for addr.
int psx_game_is_function_entry(uint32_t addr);
// Runs native game code for addr: 1 when it ran, else 0.
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t addr);

// Static constructors of the units set g_psx_cps_mode before start-up runs.
void psx_cps_mark_bios_ctor(void);
void psx_cps_mark_game_ctor(void);
