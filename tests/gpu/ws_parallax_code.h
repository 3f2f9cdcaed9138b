#pragma once
// The parallax computation the backdrop recogniser looks for, hand-assembled:
// a layer's camera x (the halfword at 374(s0)) divided by 80 as a multiply by
// one fifth in 32-bit fixed point and a shift by 5, plus s1, copied into a1
// (word 7) and then the constant w added into a2 (word 8).
#include <cstdint>
#include <vector>

#include "tests/core/interp_asm.h"

inline std::vector<uint32_t> ws_parallax_code(int32_t w) {
  using namespace mips;
  return {
      lui(v1, 0x6666),                  // lui v1, 0x6666
      ori(v1, v1, 0x6667),              // ori v1, v1, 0x6667
      itype(0x21, s0, a0, 374),         // lh a0, 374(s0)
      rtype(a0, v1, 0, 0, 0x18),        // mult a0, v1
      rtype(0, 0, t0, 0, 0x10),         // mfhi t0
      rtype(0, t0, t1, 5, 0x03),        // sra t1, t0, 5
      addu(t1, t1, s1),                 // addu t1, t1, s1
      move(a1, t1),                     // addu a1, t1, zero
      addiu(a2, a1, w),                 // addiu a2, a1, w
      jr(ra),
      nop(),
  };
}
