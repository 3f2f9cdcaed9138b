// The automatic backdrop widening as the interpreter meets it: the parallax
// computation runs from RAM with native-wide 16:10 in force and a backdrop
// margin of 7. The camera x 800 gives 800 / 80 = 10, plus s1 100 = 110; the
// copy into a1 is on the add side (the constant is negative) and becomes 117,
// the sum a1 - 16 on the other side and becomes 101 - 7 = 94. Every decision
// lands in the backdrop ring with its pc.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gpu/ws_backdrop.h"
#include "gpu/ws_interp.h"
#include "gpu/ws_sites.h"
#include "tests/core/interp_harness.h"
#include "tests/gpu/ws_hud_fixture.h"
#include "tests/gpu/ws_parallax_code.h"

namespace {

constexpr uint32_t kCode = 0x80100000u;
constexpr uint32_t kLayer = 0x80120000u;

class WsBackdropInterp : public WsHudFixture {
 protected:
  void SetUp() override {
    m_.boot();
    WsHudFixture::SetUp();
    gpu_ws_register_exec_hooks();
    const std::vector<uint32_t> code = ws_parallax_code(-16);
    for (size_t i = 0; i < code.size(); i++) m_.put_word(kCode + 4 * (uint32_t)i, code[i]);
    m_.put_word(kLayer + 372, 800u << 16);  // the halfword at 374
  }
  void TearDown() override {
    gpu_ws_set_auto_hooks(0, 0);
    g_ws_bd_margin = 0;
    WsHudFixture::TearDown();
  }
  // Runs the code; a1 and a2 as "a1 a2".
  std::string run() {
    m_.ctx.gpr[16] = kLayer;
    m_.ctx.gpr[17] = 100;
    m_.run(kCode);
    return std::to_string((int32_t)m_.ctx.gpr[5]) + " " + std::to_string((int32_t)m_.ctx.gpr[6]);
  }

  InterpMachine m_;
};

TEST_F(WsBackdropInterp, TheCopyAndTheSumMoveByTheMargin) {
  wide_16_10(2);
  g_ws_bd_margin = 7;
  EXPECT_EQ(run(), "110 94");  // automatic widening off
  gpu_ws_set_auto_hooks(0, 1);
  char before[256];
  psx_ws_backdrop_ring_json(before, sizeof before);
  unsigned seq = 0;
  ASSERT_EQ(std::sscanf(before, "\"seq\":%u,", &seq), 1);
  EXPECT_EQ(run(), "117 94");
  std::vector<char> ring(1 << 17);
  psx_ws_backdrop_ring_json(ring.data(), (int)ring.size());
  const std::string last_two = "[(e['pc'], e['k'], e['wc'], e['o'], e['fin']) for e in d['ents'][-2:]]";
  EXPECT_EQ(python_json_eval(ring.data(), "(d['seq'], " + last_two + ")"),
            "(" + std::to_string(seq + 2) + ", [('8010001c', 2, 16, 110, 117), ('80100020', 1, 16, 101, 94)])");
  wide_16_10(1);  // squash: no automatic widening
  EXPECT_EQ(run(), "110 94");
}

}  // namespace
