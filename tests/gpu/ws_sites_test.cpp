// Widescreen site tables and widened tests. The margins come from the mode
// (16:10 squash: 32, 16:9 squash: 53) and every expected value from the
// hooks' formulas worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/exec_hooks.h"
#include "gpu/ws_interp.h"
#include "gpu/ws_sites.h"
#include "tests/core/interp_asm.h"
#include "tests/gpu/ws_mode_fixture.h"

namespace {

using namespace mips;

// Checks the tables that name guest instructions to widen, the arithmetic that replaces those
// instructions, and the scans that find screen culls in raw code words. The tables, the cull
// immediates and the interpreter's hook word are global state shared by the tests, so the fixture
// empties them before and after each one. The base SetUp runs first, leaving mode off and the
// margin at 0. A test calls wide() when it needs a margin, and the hooks read that margin at each
// call, so tables and mode can be set in either order.
class WsSites : public WsModeFixture {
 protected:
  void SetUp() override {
    WsModeFixture::SetUp();
    gpu_ws_register_exec_hooks();
    clear_sites();
  }
  void TearDown() override {
    clear_sites();
    WsModeFixture::TearDown();
  }
  static void clear_sites() {
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_slti_lower_cull_sites(nullptr, 0);
    gpu_ws_set_negsub_cull_sites(nullptr, 0);
    gpu_ws_set_vxrange_cull_sites(nullptr, 0);
    gpu_ws_set_depth_cull_sites(nullptr, 0);
    gpu_ws_set_plane_nx_sites(nullptr, 0);
    gpu_ws_set_xclip_load_sites(nullptr, 0);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_signed_x_bound_sites(nullptr, nullptr, 0);
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                           nullptr, nullptr, nullptr);
    gpu_ws_set_auto_hooks(0, 0);
    // A null list would leave the immediates as they are, so the values have to be passed in full
    // to undo a test that changed them. The scan tests below rely on exactly these widths and
    // heights.
    const uint32_t w[] = {320, 321}, h[] = {224, 241};
    gpu_ws_set_cull_imms(w, 2, h, 2);
  }
};

TEST_F(WsSites, WidenedTestsAtMarginThirtyTwo) {
  // At 16:10 the squash ratio is 5/6, so 32 pixels are added on each side and the widened picture
  // is 320 + 2 x 32 = 384. The pairs of checks below sit on either side of a limit to pin down
  // strict comparison.
  wide(16, 10, 1);
  ASSERT_EQ(psx_ws_x_margin(), 32);
  EXPECT_EQ(psx_ws_cull_slti(351, 320), 1u);  // 351 < 352
  EXPECT_EQ(psx_ws_cull_slti(352, 320), 0u);
  EXPECT_EQ(psx_ws_cull_bltz(-33), 1);  // -33 < -32
  EXPECT_EQ(psx_ws_cull_bltz(-32), 0);
  EXPECT_EQ(psx_ws_player_x_bound(200), 240);      // 200 x 384 / 320
  EXPECT_EQ(psx_ws_depth_bound(1000), 1200);       // 1000 x 48 / 40
  EXPECT_EQ(psx_ws_plane_nx(-1000), -833);         // -1000 x 40 / 48 = -833.3
  // The immediate is sign-extended from its low 16 bits, so 0xFFF6 is -10 and the limit is -10 -
  // 32 = -42. Passing the whole instruction word 0x2882FFF6 gives the same limit, as its upper
  // half is ignored.
  EXPECT_EQ(psx_ws_cull_slti_lower(-43, 0xFFF6u), 1u);  // -43 < -10 - 32
  EXPECT_EQ(psx_ws_cull_slti_lower(-42, 0x2882FFF6u), 0u);
  // A range test done with one unsigned compare has to move at both ends: the margin is added to
  // the value and twice the margin to the limit. -20 becomes 12 and is below 100 + 64 = 164.
  // Widening the limit alone would still reject values left of the screen, which wrap to large
  // unsigned numbers.
  EXPECT_EQ(psx_ws_cull_vxrange((uint32_t)-20, 100), 1u);  // (u16)12 < 164
  EXPECT_EQ(psx_ws_cull_vxrange(132, 100), 0u);             // 164 < 164 fails
  EXPECT_EQ(psx_ws_cull_sltiu((uint32_t)-32, 320), 1u);     // 0 < 384
  EXPECT_EQ(psx_ws_cull_sltiu(352, 320), 0u);               // 384 < 384 fails
  // With a margin the loaded clip bound becomes the largest signed value, so a signed x compared
  // against it is not cut off at 320.
  EXPECT_EQ(psx_ws_xclip_bound(320), 0x7FFFFFFF);
  // The first argument is the plain result and the second the forced one; with a margin the forced
  // one wins in both directions.
  EXPECT_EQ(psx_ws_cull_keep_result(0, 1), 1u);
  EXPECT_EQ(psx_ws_cull_keep_result(1, 0), 0u);
}

TEST_F(WsSites, WidenedTestsAtMarginFiftyThree) {
  wide(16, 9, 1);
  ASSERT_EQ(psx_ws_x_margin(), 53);
  EXPECT_EQ(psx_ws_cull_slti(360, 320), 1u);
  EXPECT_EQ(psx_ws_cull_sltiu((uint32_t)-40, 320), 1u);  // 13 < 426
  EXPECT_EQ(psx_ws_cull_bltz(-40), 0);
  EXPECT_EQ(psx_ws_player_x_bound(160), 213);  // 160 x 426 / 320 = 213.0
  EXPECT_EQ(psx_ws_player_x_bound(-161), -214);  // -214.3 truncated toward zero
  EXPECT_EQ(psx_ws_depth_bound(1000), 1333);   // 1000 x 48 / 36
  EXPECT_EQ(psx_ws_depth_bound(-1000), -1333);
  EXPECT_EQ(psx_ws_plane_nx(-1000), -750);     // -1000 x 36 / 48
  // The plane component is rounded to nearest, with halves going away from zero: 2 x 36 / 48 = 1.5
  // gives 2, where truncation would give 1. The negative case mirrors it.
  EXPECT_EQ(psx_ws_plane_nx(2), 2);            // 1.5 rounds away from zero
  EXPECT_EQ(psx_ws_plane_nx(-2), -2);
}

// With no margin every hook gives the plain instruction's result.
TEST_F(WsSites, WithoutAMarginEveryHookIsThePlainInstruction) {
  for (int mode : {0, 1}) {
    // The two passes reach a zero margin in different ways. Mode 0 is given 16:3, so a hook that
    // used the aspect without looking at the mode would fail here; mode 1 squashes at 4:3, where
    // the ratio is 1/1.
    gpu_ws_configure(mode ? 4 : 16, 3, 0, 0, mode);  // off, or squash at 4:3
    ASSERT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_cull_slti(351, 320), 0u);
    EXPECT_EQ(psx_ws_cull_slti(319, 320), 1u);
    EXPECT_EQ(psx_ws_cull_sltiu((uint32_t)-1, 320), 0u);  // 0xFFFFFFFF < 320 fails
    EXPECT_EQ(psx_ws_cull_sltiu(5, 320), 1u);
    EXPECT_EQ(psx_ws_cull_slti_lower(-11, 0xFFF6u), 1u);
    EXPECT_EQ(psx_ws_cull_vxrange((uint32_t)-20, 100), 0u);
    EXPECT_EQ(psx_ws_cull_bltz(-1), 1);
    EXPECT_EQ(psx_ws_cull_bltz(0), 0);
    EXPECT_EQ(psx_ws_xclip_bound(320), 320);
    EXPECT_EQ(psx_ws_player_x_bound(200), 200);
    EXPECT_EQ(psx_ws_depth_bound(1000), 1000);
    EXPECT_EQ(psx_ws_plane_nx(-1000), -1000);
    EXPECT_EQ(psx_ws_cull_keep_result(0, 1), 0u);
    EXPECT_EQ(psx_ws_activation_margin(), 0);
  }
}

TEST_F(WsSites, ASiteIsTheSameThroughEverySegment) {
  // One site is registered by its KSEG0 address and the other by its KSEG1 address, then both are
  // looked up through all three segments. A match therefore depends on the physical address, not
  // on the segment used when the table was set.
  const uint32_t slti[] = {0x80012340u};
  const uint32_t depth[] = {0xA0012350u};
  gpu_ws_set_explicit_cull_sites(nullptr, 0, slti, 1, nullptr, 0);
  gpu_ws_set_depth_cull_sites(depth, 1);
  for (uint32_t seg : {0x00000000u, 0x80000000u, 0xA0000000u}) {
    EXPECT_EQ(psx_ws_is_cull_slti_site(seg | 0x12340u), 1) << std::hex << seg;
    EXPECT_EQ(psx_ws_is_cull_depth_site(seg | 0x12350u), 1) << std::hex << seg;
    EXPECT_EQ(ws_site_filter_hit(seg | 0x12340u), 1);
    EXPECT_EQ(psx_ws_is_cull_slti_site(seg | 0x12344u), 0);
  }
  EXPECT_EQ(psx_ws_is_cull_slti_site(0x12350u), 0);  // each list is its own
}

TEST_F(WsSites, SettersClampTheirCounts) {
  std::vector<uint32_t> many(70);
  for (uint32_t i = 0; i < 70; i++) many[i] = 0x80100000u + 4 * i;
  // The table holds 64 entries and the rest are dropped without an error: many[63] is a site and
  // many[64] is not. A negative count is taken as 0 and empties the table.
  gpu_ws_set_plane_nx_sites(many.data(), 70);
  EXPECT_EQ(ws_explicit_plane_nx_n, 64);
  EXPECT_EQ(psx_ws_is_cull_plane_nx_site(many[63]), 1);
  EXPECT_EQ(psx_ws_is_cull_plane_nx_site(many[64]), 0);
  gpu_ws_set_plane_nx_sites(many.data(), -3);
  EXPECT_EQ(ws_explicit_plane_nx_n, 0);

  const uint32_t widths[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The immediate lists hold 8 values, so the ninth width is lost. Each list is replaced on its
  // own: the null height list keeps the two values set by clear_sites.
  gpu_ws_set_cull_imms(widths, 9, nullptr, 0);
  EXPECT_EQ(ws_cull_w_n, 8);
  EXPECT_EQ(psx_ws_is_cull_w_imm(8), 1);
  EXPECT_EQ(psx_ws_is_cull_w_imm(9), 0);
  EXPECT_EQ(ws_cull_h_n, 2);  // a null list keeps its values
  EXPECT_EQ(ws_cull_h_imms[1], 241);
  gpu_ws_set_cull_imms(nullptr, 0, widths, 1);
  EXPECT_EQ(ws_cull_w_n, 8);
  EXPECT_EQ(ws_cull_h_n, 1);
}

TEST_F(WsSites, KeepAndSignedBoundSitesNeedTheirWord) {
  const uint32_t addr[] = {0x80020000u}, word[] = {0x2C820010u}, result[] = {7};
  gpu_ws_set_cull_keep_sites(addr, word, result, 1);
  EXPECT_EQ(ws_cull_keep_sites[0].result, 1u);  // any non-zero result forces 1
  uint32_t out = 99;
  // Both the address, in any segment, and the instruction word must match. A mismatch returns 0
  // and leaves the output alone, which is why it starts at 99. The return value says whether this
  // is a site, not what the comparison gave.
  EXPECT_EQ(psx_ws_cull_keep_site(0xA0020000u, 0x2C820011u, 0, &out), 0);  // other word: no site
  EXPECT_EQ(out, 99u);
  EXPECT_EQ(psx_ws_cull_keep_site(0xA0020000u, 0x2C820010u, 0, &out), 1);
  EXPECT_EQ(out, 0u);  // no margin: the plain result
  wide(16, 9, 1);
  EXPECT_EQ(psx_ws_cull_keep_site(0x00020000u, 0x2C820010u, 0, &out), 1);
  EXPECT_EQ(out, 1u);
  // The output pointer may be null when the caller only wants to know whether the address is a
  // site.
  EXPECT_EQ(psx_ws_cull_keep_site(0x00020000u, 0x2C820010u, 0, nullptr), 1);

  const uint32_t lui_addr[] = {0x80030000u}, lui_word[] = {0x3C040140u};
  gpu_ws_set_signed_x_bound_sites(lui_addr, lui_word, 1);
  EXPECT_EQ(psx_ws_is_signed_x_bound_site(0x00030000u, 0x3C040140u), 1);
  EXPECT_EQ(psx_ws_is_signed_x_bound_site(0x00030000u, 0x3C050140u), 0);
}

// The interpreter's hook word: forms with sites switch the hooked step on,
// and with no site and no automatic switch it stays on the plain step.
TEST_F(WsSites, TheHookWordFollowsTheTables) {
  EXPECT_EQ(g_exec_hooks.ws_forms, 0u);
  EXPECT_EQ(g_exec_hooks.active & EXEC_HOOK_WS_SITES, 0u);
  const uint32_t lw[] = {0x80040000u};
  gpu_ws_set_xclip_load_sites(lw, 1);
  EXPECT_EQ(g_exec_hooks.ws_forms, (uint32_t)EXEC_WS_LW);
  EXPECT_NE(g_exec_hooks.active & EXEC_HOOK_WS_SITES, 0u);
  // The forms are combined from both sources: the automatic switch adds the branch and the two
  // compares while the load form from the table stays. The active bit goes away only after the
  // table is empty and the switch is off.
  gpu_ws_set_auto_hooks(1, 0);
  EXPECT_EQ(g_exec_hooks.ws_forms, (uint32_t)(EXEC_WS_LW | EXEC_WS_BLTZ | EXEC_WS_SLTI | EXEC_WS_SLTIU));
  gpu_ws_set_xclip_load_sites(nullptr, 0);
  gpu_ws_set_auto_hooks(0, 0);
  EXPECT_EQ(g_exec_hooks.ws_forms, 0u);
  EXPECT_EQ(g_exec_hooks.active & EXEC_HOOK_WS_SITES, 0u);
}

TEST_F(WsSites, AScreenCullComparesAgainstAWidthAndAHeight) {
  // Operands are given as opcode, source, target, immediate. One SLTI or SLTIU must use a listed
  // width and another a listed height, in either order. Cutting the first array to two words
  // leaves only the 320 and the scan fails.
  const uint32_t both[] = {nop(), itype(0x0A, a0, v0, 320), nop(), itype(0x0B, a1, v1, 241)};
  const uint32_t width_only[] = {itype(0x0A, a0, v0, 320), itype(0x0A, a1, v1, 321), addiu(a2, zero, 224)};
  const uint32_t height_first[] = {itype(0x0B, a0, v0, 224), itype(0x0A, a1, v1, 321)};
  EXPECT_EQ(psx_ws_func_has_screen_cull(both, 4), 1);
  EXPECT_EQ(psx_ws_func_has_screen_cull(both, 2), 0);
  EXPECT_EQ(psx_ws_func_has_screen_cull(width_only, 3), 0);  // 224 only in an ADDIU
  EXPECT_EQ(psx_ws_func_has_screen_cull(height_first, 2), 1);
  EXPECT_EQ(psx_ws_func_has_screen_cull(both, 0), 0);
  // Immediates compare zero-extended: 0xFFFF is no -1 width.
  const uint32_t w[] = {0xFFFFFFFFu};
  // The height list is kept, so the 241 in the next array still counts and the result hangs on the
  // width alone: 0xFFFF is compared as 65535 and does not equal 0xFFFFFFFF.
  gpu_ws_set_cull_imms(w, 1, nullptr, 0);
  const uint32_t sign[] = {itype(0x0A, a0, v0, 0xFFFF), itype(0x0A, a0, v0, 241)};
  EXPECT_EQ(psx_ws_func_has_screen_cull(sign, 2), 0);
}

TEST_F(WsSites, CullBranchPatterns) {
  const uint32_t bltz_a0 = itype(1, a0, 0, 4);
  // Pattern A: the branch's delay slot tests the width.
  const uint32_t a[] = {bltz_a0, itype(0x0A, a0, v0, 320)};
  // The arguments are the words, their number and the index of the branch. With a count of 1 the
  // delay slot lies outside the window and must not be used, and an index below 0 is refused.
  EXPECT_EQ(psx_ws_cull_bltz_at(a, 2, 0), 1);
  EXPECT_EQ(psx_ws_cull_bltz_at(a, 1, 0), 0);
  EXPECT_EQ(psx_ws_cull_bltz_at(a, 2, 1), 0);   // not a BLTZ
  EXPECT_EQ(psx_ws_cull_bltz_at(a, 2, -1), 0);
  // BLTZ and BGEZ share opcode 1 and differ only in the target field, 0 against 1, so a check of
  // the opcode alone would accept this branch.
  const uint32_t bgez[] = {itype(1, a0, 1, 4), itype(0x0A, a0, v0, 320)};
  EXPECT_EQ(psx_ws_cull_bltz_at(bgez, 2, 0), 0);
  // Pattern B: a0 = t0 + t1; bltz a0; ...; subu t2, t0, t1; slti v0, t2, 320.
  const uint32_t b[] = {addu(a0, t0, t1), bltz_a0, nop(), subu(t2, t0, t1), nop(), itype(0x0A, t2, v0, 320)};
  EXPECT_EQ(psx_ws_cull_bltz_at(b, 6, 1), 1);
  EXPECT_EQ(psx_ws_cull_bltz_at(b, 5, 1), 0);  // the width test lies past the window
  uint32_t swapped[6];
  std::copy(b, b + 6, swapped);
  swapped[3] = subu(t2, t1, t0);  // other operand order
  EXPECT_EQ(psx_ws_cull_bltz_at(swapped, 6, 1), 0);
  // The array is copied afresh so that this case breaks only the sum's register and does not also
  // carry the swapped subtraction.
  std::copy(b, b + 6, swapped);
  swapped[0] = addu(a1, t0, t1);  // the sum is not the branch's register
  EXPECT_EQ(psx_ws_cull_bltz_at(swapped, 6, 1), 0);
}

}  // namespace
