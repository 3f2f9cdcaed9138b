#pragma once
// What the hand-written translated units of the interpreter tests observed.
#include <cstdint>

struct InterpUnitLog {
  uint32_t rom_entries;     // OpenBIOS_func_1FC00000
  uint32_t add_entries;     // func_80020000: v0 += 100, returns
  uint32_t bad_sp_entries;  // func_80020100: sp 16 lower, then nothing to dispatch
  uint32_t keep_entries;    // func_80020200: v0 += 7, then nothing to dispatch
};
extern InterpUnitLog g_interp_units;

enum : uint32_t {
  kUnitAdd = 0x80020000u,
  kUnitBadSp = 0x80020100u,
  kUnitKeep = 0x80020200u,
  kUnitRom = 0xBFC00000u,
};
