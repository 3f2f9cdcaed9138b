// Shadow-diff selection and the divergence table: which candidates a diff
// address selects, the gate of the dispatcher, and the 16 records per entry.
#include <gtest/gtest.h>

#include <cstdlib>

#include "overlay/overlay_candidates.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_region_load.h"
#include "tests/overlay/mips/overlay_diff_code.h"
#include "tests/overlay/overlay_shadow_fixture.h"

namespace {

using ShadowDiff = ShadowMachine;

TEST_F(ShadowDiff, ADiffAddressSelectsItsCandidatesAndThoseWhoseRangesOverlapThem) {
  // The fixture's three functions, the one at 80100208 with a second range
  // over the loop function's last word.
  overlay_fixture_put_code();
  const std::vector<GuestCode>& code = overlay_fixture_code();
  GuestCode data_first = code[2];
  data_first.words.push_back(code[0].words.back());
  char line[96];
  std::snprintf(line, sizeof line, "F %08X %08X\nR %08X 10\nR 80100020 4\n", kDataFirstEntry,
                zlib_crc32_words(data_first.words), kDataFirstEntry - 8);
  const std::string manifest = overlay_function_lines(kLoopEntry, code[0]) +
                               overlay_function_lines(kSelfModEntry, code[1]) + line;
  cache_.put_shard("gcc", "00100000_00000001.so", OVERLAY_TEST_SHARD_LOOP, manifest);
  start_loader();
  ASSERT_EQ(try_load_region(kLoopEntry & 0x1FFFFFFFu), 1);
  const int loop = candidate_at(kLoopEntry), self_mod = candidate_at(kSelfModEntry),
            data = candidate_at(kDataFirstEntry);
  ASSERT_TRUE(loop >= 0 && self_mod >= 0 && data >= 0);

  struct Row {
    uint32_t diff_addr;
    int loop, self_mod, data;
  };
  const Row rows[] = {
      {0, 1, 1, 1},                  // no address: every candidate
      {0x80100000u, 1, 0, 1},        // the loop's entry; the data function's range overlaps the loop's
      {0x00100000u, 1, 0, 1},        // the same in physical form
      {0x80100104u, 0, 1, 0},        // inside the self-modifying function's range
      {0x80100208u, 1, 0, 1},        // the data function's entry; the loop's range overlaps it
      {0x80100300u, 0, 0, 0},        // nobody's
  };
  for (const Row& row : rows) {
    overlay_shadow_set_diff_addr(row.diff_addr);
    EXPECT_EQ(cand_selected_for_diff(loop), row.loop) << std::hex << row.diff_addr;
    EXPECT_EQ(cand_selected_for_diff(self_mod), row.self_mod) << std::hex << row.diff_addr;
    EXPECT_EQ(cand_selected_for_diff(data), row.data) << std::hex << row.diff_addr;
  }
  overlay_shadow_set_diff_addr(0);
}

TEST_F(ShadowDiff, TheSwitchAndTheAddressComeFromTheEnvironment) {
  setenv("PSX_OVERLAY_DIFF_ADDR", "0x80101000", 1);
  start_loader();
  EXPECT_EQ(overlay_shadow_diff_mode(), 0);
  EXPECT_EQ(overlay_shadow_diff_addr(), 0x80101000u);
  EXPECT_STREQ(overlay_loader_last_msg(), "PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x80101000");
  setenv("PSX_OVERLAY_DIFF", "0", 1);
  unsetenv("PSX_OVERLAY_DIFF_ADDR");
  start_loader();
  EXPECT_EQ(overlay_shadow_diff_mode(), 0);
  EXPECT_EQ(overlay_shadow_diff_addr(), 0u);
  setenv("PSX_OVERLAY_DIFF", "yes", 1);
  start_loader();
  EXPECT_EQ(overlay_shadow_diff_mode(), 1);
  EXPECT_STREQ(overlay_loader_last_msg(), "PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
  EXPECT_EQ(overlay_loader_set_diff_mode(0), 0);
  EXPECT_EQ(overlay_loader_set_diff_mode(7), 1);
}

// With the diff address at the function, every dispatch at its entry is a
// shadow run (the device-touch mark is cleared between them here): the 17th
// divergence of the entry is counted but not recorded.
TEST_F(ShadowDiff, TheSeventeenthDivergenceOfOneEntryIsCountedButNotRecorded) {
  put_words(overlay_wrong_code());
  put_diff_shard({overlay_wrong_code()});
  setenv("PSX_OVERLAY_DIFF", "1", 1);
  setenv("PSX_OVERLAY_DIFF_ADDR", "0x80101000", 1);
  start_loader();
  for (uint32_t k = 0; k < 17; k++) {
    ASSERT_EQ(dispatch(OVERLAY_WRONG_ADDR, k, 10), 1) << k;
    EXPECT_EQ(s_ctx.gpr[2], k + 10) << "the interpreter's v0 stays";
    EXPECT_EQ(s_ctx.pc, kReturn);
    OverlayCandidate& c = *overlay_candidate_edit(candidate_at(OVERLAY_WRONG_ADDR));
    EXPECT_EQ(c.device_touch, 1);
    c.device_touch = 0;
  }
  EXPECT_EQ(overlay_shadow_stats().divergences, 17u);
  ASSERT_EQ(overlay_shadow_divergence_count(), 16);
  for (int k = 0; k < 16; k++) {
    const ShadowDivergence& d = *overlay_shadow_divergence_at(k);
    EXPECT_EQ(d.seq, (uint64_t)k + 1);
    EXPECT_EQ(d.reg_native, (uint32_t)k + 11);
    EXPECT_EQ(d.reg_interp, (uint32_t)k + 10);
  }
  // The detail is the first divergence's.
  EXPECT_EQ(overlay_shadow_detail().interp_gpr[2], 10u);
  EXPECT_EQ(overlay_shadow_detail().native_gpr[2], 11u);
}

// The dispatcher's gate: no shadow run below 0x10000 nor inside the native
// part of another; a device-touch candidate is interpreted.
TEST_F(ShadowDiff, ADeviceTouchCandidateIsInterpretedAndShadowRunsNoMore) {
  put_words(overlay_wrong_code());
  put_diff_shard({overlay_wrong_code()});
  setenv("PSX_OVERLAY_DIFF", "1", 1);
  start_loader();
  ASSERT_EQ(dispatch(OVERLAY_WRONG_ADDR, 1, 2), 1);
  EXPECT_EQ(overlay_shadow_stats().calls, 1u);
  const uint64_t interp = overlay_dispatch_stats().disp_interp;
  EXPECT_EQ(dispatch(OVERLAY_WRONG_ADDR, 1, 2), 0) << "the interpreter runs it";
  EXPECT_EQ(overlay_dispatch_stats().disp_interp, interp + 1);
  EXPECT_EQ(overlay_shadow_stats().calls, 1u);
  EXPECT_EQ(overlay_dispatch_stats().disp_native, 0u);
}

}  // namespace
