#pragma once
// A load followed by an instruction in its delay slot: short routines of our
// own assembly, run where loads are delayed (BIOS ROM, the kernel area) and
// where they are not (game RAM), with what each leaves behind. Shared by the
// interpreter's tests and the lockstep replay's, which must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/cpu_state.h"

namespace load_slot {

// The words the routines load; kData + 8 is the byte they store to.
constexpr uint32_t kData = 0x80050000u;
constexpr uint32_t kWord0 = 0xCAFE0011u;  // kData + 0
constexpr uint32_t kWord1 = 0x0BADF00Du;  // kData + 4
// kData + 8: 0 before the run; kData + 12: 0 (a jump there ends the run).

struct Place {
  const char* name;
  uint32_t address;
  bool delayed;  // a loaded value reaches its register one instruction late
};
inline constexpr Place kPlaces[] = {
    {"Rom", 0xBFC01000u, true},
    {"KernelRam", 0x80009000u, true},
    {"GameRam", 0x80030000u, false},
};

struct RegExpect {
  uint32_t reg;
  uint32_t delayed;   // run from ROM or the kernel area
  uint32_t at_once;   // run from game RAM
};

struct Case {
  const char* name;
  // Runs with s1 = its own address; a1 = kData is set by the routine, which
  // returns through ra.
  std::vector<uint32_t> code;
  std::vector<RegExpect> regs;
  int32_t byte = -1;  // the byte at kData + 8 afterwards, wherever run (-1: not looked at)
  // Code the routine reaches at fixed RAM addresses (a jump target, an
  // exception vector): each address with its words.
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> elsewhere = {};
};

const std::vector<Case>& cases();

// Writes the data words and the routine at place (into the ROM image for a
// ROM address, else into RAM) and sets s1 to its address.
void set_up(const Case& c, const Place& place, CPUState* ctx);
// Compares the registers and the stored byte with the case's expectations.
void check(const Case& c, const Place& place, const CPUState& ctx);

// Test parameters: a case's index and a place's index.
using Param = std::tuple<size_t, size_t>;
inline const Case& case_of(const Param& p) { return cases()[std::get<0>(p)]; }
inline const Place& place_of(const Param& p) { return kPlaces[std::get<1>(p)]; }
// Every case at every place, and the test name of one.
inline auto every_case_and_place() {
  return ::testing::Combine(::testing::Range<size_t>(0, cases().size()),
                            ::testing::Range<size_t>(0, std::size(kPlaces)));
}
std::string param_name(const ::testing::TestParamInfo<Param>& info);

}  // namespace load_slot
