// Widescreen sites run by the interpreter: hand-assembled code in RAM, in a
// RAM mirror and in the BIOS ROM. With 16:9 squash and every frame gameplay
// the margin is 53, so SLTI 350 < 320 gives 1 at a site (350 < 373) and a
// BLTZ the automatic detection widens is taken for x < -53 only.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/code_tracking.h"
#include "core/memory.h"
#include "gpu/ws_interp.h"
#include "gpu/ws_sites.h"
#include "tests/core/interp_asm.h"
#include "tests/core/interp_harness.h"
#include "tests/gpu/ws_mode_fixture.h"

namespace {

using namespace mips;

constexpr uint32_t kSlti = 0x80100000u;
constexpr uint32_t kCull = 0x80120000u;    // compares against 320 and 241
constexpr uint32_t kNoCull = 0x80140000u;  // compares against 320 only
constexpr uint32_t kMirror = 0x00600000u;  // the fourth RAM mirror, KSEG0 view 0x80600000

constexpr uint32_t slti(Reg rt, Reg rs, int32_t imm) { return itype(0x0A, rs, rt, (uint32_t)imm); }
constexpr uint32_t bltz(Reg rs, int32_t off) { return itype(1, rs, 0, (uint32_t)off); }

// v1 = 1 when the branch on a0 fell through, 2 when it was taken.
std::vector<uint32_t> cull_function(int32_t height) {
  return {slti(t1, a1, height), bltz(a0, 4),        slti(v0, a0, 320), addiu(v1, zero, 1), jr(zero),
          nop(),                addiu(v1, zero, 2), jr(zero),          nop()};
}

class WsInterp : public WsModeFixture {
 protected:
  // The machine first: the GPU's diagnostics read the registers of the CPU
  // record that the machine registers (the last test's one is gone).
  void SetUp() override {
    m.boot();
    WsModeFixture::SetUp();
    load();
  }
  void TearDown() override {
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_auto_hooks(0, 0);
    WsModeFixture::TearDown();
  }
  void boot(const std::vector<uint8_t>& rom) {
    m.boot(rom);
    load();
  }
  // The hooks, the test code in RAM and 16:9 squash with every frame gameplay.
  void load() {
    gpu_ws_register_exec_hooks();
    m.put_words(kSlti, {addiu(a0, zero, 350), slti(v0, a0, 320), jr(zero), nop()});
    put(kCull, cull_function(241));
    put(kNoCull, cull_function(100));
    wide(16, 9, 1);
  }
  void put(uint32_t addr, const std::vector<uint32_t>& words) {
    for (uint32_t w : words) {
      m.put_word(addr, w);
      addr += 4;
    }
  }
  uint32_t run(uint32_t at, uint32_t a0_value = 0) {
    m.ctx.gpr[v0] = m.ctx.gpr[v1] = 0xDEAD;
    m.ctx.gpr[a0] = a0_value;
    m.run(at);
    EXPECT_EQ(m.ctx.pc, 0u) << std::hex << at;
    return m.ctx.gpr[v1] == 0xDEAD ? m.ctx.gpr[v0] : m.ctx.gpr[v1];
  }
  InterpMachine m;
};

TEST_F(WsInterp, AnSltiSiteIsWidenedThroughEverySegment) {
  EXPECT_EQ(run(kSlti), 0u);  // no table
  const uint32_t sites[] = {kSlti + 4};
  gpu_ws_set_explicit_cull_sites(nullptr, 0, sites, 1, nullptr, 0);
  EXPECT_EQ(run(kSlti), 1u);
  EXPECT_EQ(run(kSlti | 0xA0000000u), 1u);
  EXPECT_EQ(run(kSlti & 0x1FFFFFFFu), 1u);
  gpu_ws_set_full_2d(0);  // a 4:3 frame: the plain result
  EXPECT_EQ(run(kSlti), 0u);
}

TEST_F(WsInterp, AutomaticDetectionWidensOnlyAScreenCullBranch) {
  EXPECT_EQ(run(kCull, (uint32_t)-40), 2u);  // off: the plain branch
  gpu_ws_set_auto_hooks(1, 0);
  EXPECT_EQ(run(kCull, (uint32_t)-40), 1u);    // -40 < -53 fails
  EXPECT_EQ(run(kCull, (uint32_t)-54), 2u);
  EXPECT_EQ(run(kNoCull, (uint32_t)-40), 2u);  // no height test: not a screen cull
  EXPECT_EQ(ws_cull_site(kCull + 8), 1);
  EXPECT_EQ(ws_cull_site(kNoCull + 8), 0);
  // Overwritten code is scanned again (the code tracker counts a new
  // generation when guest code is overwritten).
  m.put_word(kNoCull, slti(t1, a1, 241));
  g_dirty_ram_code_gen++;
  EXPECT_EQ(ws_cull_site(kNoCull + 8), 1);
  EXPECT_EQ(run(kNoCull, (uint32_t)-40), 1u);
  gpu_ws_set_full_2d(0);
  EXPECT_EQ(run(kCull, (uint32_t)-40), 2u);
}

// Code in a RAM mirror is the RAM it mirrors; the scan of the last words of
// a mirror stops at the end of RAM.
TEST_F(WsInterp, SitesInARamMirrorReadTheRamTheyMirror) {
  gpu_ws_set_auto_hooks(1, 0);
  const uint32_t mirrored = 0x80000000u | kMirror | (kCull & 0x1FFFFFu);
  EXPECT_EQ(ws_cull_site(mirrored + 8), 1);
  EXPECT_EQ(ws_cull_site((mirrored + 8) | 0x20000000u), 1);
  EXPECT_EQ(run(mirrored, (uint32_t)-40), 1u);
  EXPECT_EQ(run(0x80000000u | kMirror | (kNoCull & 0x1FFFFFu), (uint32_t)-40), 2u);

  // A cull function in the last words of RAM, seen through the top mirror.
  const std::vector<uint32_t> f = cull_function(241);
  const uint32_t top = 0x80200000u - 4 * (uint32_t)f.size();
  put(top, f);
  EXPECT_EQ(ws_cull_site(0x80000000u | kMirror | (top & 0x1FFFFFu)), 1);
  EXPECT_EQ(ws_cull_site(0x807FFFFCu), 1);
  EXPECT_EQ(run(0x80000000u | kMirror | (top & 0x1FFFFFu), (uint32_t)-40), 1u);
}

// BIOS code has no RAM of its own: its scans stay inside RAM (the addresses
// reduced into it) whatever the address, up to the last ROM word.
TEST_F(WsInterp, SitesInTheBiosReadNothingOutsideRam) {
  std::vector<uint8_t> rom(PSX_BIOS_ROM_SIZE, 0);
  const std::vector<uint32_t> f = cull_function(241);
  const uint32_t at = PSX_BIOS_ROM_SIZE - 4 * (uint32_t)f.size();
  for (size_t i = 0; i < f.size(); i++)
    for (uint32_t b = 0; b < 4; b++) rom[at + 4 * i + b] = (uint8_t)(f[i] >> (8 * b));
  boot(rom);
  gpu_ws_set_auto_hooks(1, 0);
  for (uint32_t pc : {0xBFC00000u, 0xBFC7FFFCu, 0x9FC7FFFCu, 0x1FC7FFFCu, 0x1FFFFFFCu, 0xFFFFFFFCu}) {
    const int cull = ws_cull_site(pc);
    EXPECT_TRUE(cull == 0 || cull == 1) << std::hex << pc;
  }
  // The ROM's function is run; its branch reads RAM, which holds no cull
  // test at the reduced offset, so the branch stays plain.
  EXPECT_EQ(run(0xBFC00000u | at, (uint32_t)-40), 2u);
}

}  // namespace
