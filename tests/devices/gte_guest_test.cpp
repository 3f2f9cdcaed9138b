// The GTE as guest code drives it: the gte_project fixture moves registers
// with CTC2/MTC2, runs RTPS, NCLIP and AVSZ3 as COP2 instructions and stores
// the results with MFC2/CFC2/SWC2, all through the interpreter.
#include <gtest/gtest.h>

#include "tests/core/interp_harness.h"

namespace {

TEST(GteGuest, ProjectsClipsAndAveragesThroughTheInterpreter) {
  InterpMachine m;
  m.boot();
  ASSERT_TRUE(m.load("gte_project"));
  m.run(m.entry());
  ASSERT_EQ(m.word(m.symbol("fixture_exit_code")), 0u);
  const uint32_t r = m.symbol("gte_results");
  // V0 = (100, -50, 0x1000), H = SZ3: q = 1.0, offsets (160, 120).
  EXPECT_EQ(m.word(r + 0), 0x00460104u);   // SXY2 = (260, 70)
  EXPECT_EQ(m.word(r + 4), 0x00400000u);   // MAC0 = 0x10000 * -0x100 + 0x1400000
  EXPECT_EQ(m.word(r + 8), 0x00000400u);   // IR0 = MAC0 >> 12
  EXPECT_EQ(m.word(r + 12), 0u);           // FLAG
  // NCLIP of (0, 0), (260, 0), (260, 70): 260 * 70.
  EXPECT_EQ(m.word(r + 16), 18200u);
  // AVSZ3: 0x555 * (0x800 + 0xC00 + 0x1000) = 0xBFF400, OTZ = 0xBFF.
  EXPECT_EQ(m.word(r + 20), 0xBFFu);
  EXPECT_EQ(m.word(r + 24), 0xBFF400u);
  EXPECT_EQ(m.word(r + 28), 0u);
}

}  // namespace
