// The fallback dispatch with translated BIOS and game units linked
// (tests/core/interp_units.cpp): the interpreter then runs only changed or
// unknown RAM code, declines ROM and clean code, hands control to native
// game code where its text is intact, makes calls into native code as nested
// calls under the call contract, and refuses them for lack of host stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/code_tracking.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/dispatch_tables.h"
#include "core/memory.h"
#include "tests/core/interp_asm.h"
#include "tests/core/interp_harness.h"
#include "tests/core/interp_units.h"
#include "tests/core/timing_fakes.h"

using namespace mips;

namespace {

constexpr uint32_t kTextLo = 0x10000;
constexpr uint32_t kDirtyInText = 0x80050000u;  // game text, marked as changed
constexpr uint32_t kAboveText = 0x80150000u;    // past the game text and the static image
constexpr uint32_t kStack = 0x801FFF00u;

class InterpNative : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1); }
  void SetUp() override {
    m.boot();
    // The reference text equals RAM (all zero), so the units' code is intact.
    // The bus keeps comparing stores with it after this test: it lives as
    // long as the program.
    static std::vector<uint8_t> text(0x80000, 0);
    std::fill(text.begin(), text.end(), 0);
    dirty_ram_register_text_image(kTextLo, text.data(), (uint32_t)text.size());
    g_interp_units = {};
  }
  void TearDown() override {
    g_text_image_lo = 0x10000;
    g_overlay_region_floor = 0x98000;
  }
  // Code written as a loader would: the pages are marked as changed.
  void load_code(uint32_t addr, std::initializer_list<uint32_t> words) {
    m.put_words(addr, words);
    dirty_ram_mark_executable_range(addr & PSX_RAM_MASK, 4 * (uint32_t)words.size());
  }
  InterpMachine m;
};

TEST_F(InterpNative, TranslatedUnitsAreLinked) {
  EXPECT_EQ(dispatch_table_count, 1u);
  EXPECT_EQ(k_psx_game_dispatch_count, 3u);
  EXPECT_EQ(dirty_ram_interprets_everything(), 0);
  EXPECT_EQ(psx_game_text_native_ok(kUnitAdd), 1);
}

TEST_F(InterpNative, RomAndCleanKernelCodeAreDeclined) {
  EXPECT_EQ(dirty_ram_dispatch(&m.ctx, 0xBFC00100u, 0), 0) << "ROM without a row";
  m.put_words(0x80001000u, {addiu(v0, zero, 1), jr(zero), nop()});
  EXPECT_EQ(dirty_ram_dispatch(&m.ctx, 0x80001000u, 0), 0) << "kernel area, unchanged";
  dirty_ram_mark_executable_range(0x1000, 12);
  EXPECT_EQ(dirty_ram_dispatch(&m.ctx, 0x80001000u, 0), 1) << "kernel area, changed";
  EXPECT_EQ(m.ctx.gpr[v0], 1u);
  // A ROM address with a row runs its translation.
  m.run(kUnitRom);
  EXPECT_EQ(g_interp_units.rom_entries, 1u);
  EXPECT_EQ(m.ctx.gpr[v0], 0x1234u);
}

TEST_F(InterpNative, UnchangedStaticImageIsDeclinedUntilMarked) {
  g_overlay_region_floor = 0x200000;  // the static image now reaches past the game text
  m.put_words(kAboveText, {addiu(v0, zero, 2), jr(zero), nop()});
  ASSERT_EQ(dirty_ram_is_dirty(kAboveText & PSX_RAM_MASK), 0);
  EXPECT_EQ(dirty_ram_dispatch(&m.ctx, kAboveText, 0), 0);
  dirty_ram_mark_executable_range(kAboveText & PSX_RAM_MASK, 12);
  EXPECT_EQ(dirty_ram_dispatch(&m.ctx, kAboveText, 0), 1);
  EXPECT_EQ(m.ctx.gpr[v0], 2u);
}

TEST_F(InterpNative, CodeAboveTheImageFloorIsTaken) {
  m.put_words(kAboveText, {addiu(v0, zero, 2), jr(zero), nop()});
  ASSERT_EQ(dirty_ram_is_dirty(kAboveText & PSX_RAM_MASK), 1) << "above the floor counts as changed";
  EXPECT_EQ(dirty_ram_dispatch(&m.ctx, kAboveText, 0), 1);
  EXPECT_EQ(m.ctx.gpr[v0], 2u);
}

TEST_F(InterpNative, RunEndsWhereStraightLineCodeLeavesChangedCode) {
  constexpr uint32_t kEnd = kDirtyInText + 0x1000;  // the next page stays unchanged
  load_code(kEnd - 8, {addiu(t0, zero, 5), addiu(t1, zero, 6)});
  m.put_words(kEnd, {jr(zero), nop()});
  const uint64_t runs = g_dirty_ram_blocks_run;
  EXPECT_EQ(dirty_ram_dispatch(&m.ctx, kEnd - 8, 0), 1);
  EXPECT_EQ(m.ctx.pc, kEnd) << "handed back at the unchanged page";
  EXPECT_EQ(m.ctx.gpr[t1], 6u);
  EXPECT_EQ(g_dirty_ram_blocks_run, runs + 1);
  EXPECT_EQ(g_dirty_interp_chain_target, kEnd);
  // Unchanged game text with no translation is still interpreted when the
  // dispatcher brings it, one instruction at a time.
  m.run(kEnd);
  EXPECT_EQ(m.ctx.pc, 0u);
}

TEST_F(InterpNative, CallIntoNativeCodeReturnsLikeACall) {
  load_code(kDirtyInText, {addiu(v0, zero, 1), jal(kUnitAdd), nop(), addiu(t1, zero, 3), jr(zero), nop()});
  m.run(kDirtyInText);
  EXPECT_EQ(g_interp_units.add_entries, 1u);
  EXPECT_EQ(m.ctx.gpr[v0], 101u);
  EXPECT_EQ(m.ctx.gpr[t1], 3u) << "went on after the call";
  EXPECT_EQ(m.ctx.gpr[ra], kDirtyInText + 12);
  EXPECT_EQ(m.ctx.gpr[sp], kStack);
}

TEST_F(InterpNative, CallThatEndsWithoutANextAddressIsCheckedAsAReturn) {
  load_code(kDirtyInText, {addiu(v0, zero, 1), jal(kUnitKeep), nop(), addiu(t1, zero, 3), jr(zero), nop()});
  const uint64_t first = g_psx_bail_first;
  m.run(kDirtyInText);
  EXPECT_EQ(g_interp_units.keep_entries, 1u);
  EXPECT_EQ(m.ctx.gpr[v0], 8u);
  EXPECT_EQ(m.ctx.gpr[t1], 3u) << "sp and r31 as at the call: went on after it";
  EXPECT_EQ(g_psx_bail_first, first);
}

TEST_F(InterpNative, CallThatComesBackWithAnotherStackRaisesTheBail) {
  load_code(kDirtyInText, {jal(kUnitBadSp), nop(), addiu(t1, zero, 3), jr(zero), nop()});
  const uint64_t first = g_psx_bail_first;
  const uint64_t flattened = g_psx_bail_flattened;
  m.run(kDirtyInText);
  EXPECT_EQ(g_interp_units.bad_sp_entries, 1u);
  EXPECT_EQ(g_psx_bail_first, first + 1) << "the contract was broken";
  EXPECT_EQ(g_psx_bail_flattened, flattened + 1) << "the outermost dispatcher absorbed it";
  EXPECT_EQ(g_psx_call_bail, 0u);
  EXPECT_EQ(m.ctx.gpr[t1], 3u) << "execution continued at r31";
  EXPECT_EQ(m.ctx.gpr[sp], kStack - 16);
}

TEST_F(InterpNative, JalrWithAnotherLinkRegisterIsNotHeldToTheContract) {
  // jalr t2, t0: the callee returns through ra, which the call did not set.
  load_code(kDirtyInText, {lui(t0, 0x8002), jalr(t2, t0), nop(), addiu(t1, zero, 3), jr(zero), nop()});
  m.ctx.gpr[ra] = 0;
  m.ctx.gpr[t2] = 0;
  const uint64_t first = g_psx_bail_first;
  EXPECT_EQ(dirty_ram_dispatch(&m.ctx, kDirtyInText, 0), 1);
  EXPECT_EQ(g_interp_units.add_entries, 1u);
  EXPECT_EQ(g_psx_bail_first, first) << "no contract check for rd other than 0 or 31";
  EXPECT_EQ(m.ctx.gpr[t2], kDirtyInText + 12);
}

TEST_F(InterpNative, StraightLineRunIntoNativeCodeHandsOver) {
  constexpr uint32_t kBefore = kUnitAdd - 8;
  load_code(kBefore, {addiu(v0, zero, 1), addiu(v0, v0, 1)});
  const uint64_t handoffs = g_dirty_ram_native_handoffs;
  m.run(kBefore);
  EXPECT_EQ(g_interp_units.add_entries, 1u);
  EXPECT_EQ(m.ctx.gpr[v0], 102u);
  EXPECT_EQ(g_dirty_ram_native_handoffs, handoffs + 1);
  EXPECT_EQ(m.ctx.pc, 0u);
}

// With PSX_MIXED_STACK_KB=10 (which counts as 64), a call into native code
// made with more than 64 KiB of host stack in use is refused: the bail
// unwinds to the dispatcher, which enters the callee from its own frame.
[[gnu::noinline]] void run_with_deep_host_stack(InterpMachine& m, uint32_t target) {
  volatile uint8_t pad[96 * 1024];
  pad[0] = 1;
  pad[sizeof pad - 1] = 1;
  m.run(target);
  pad[0] = 2;  // keeps the frame (and its pad) alive across the call
}

TEST_F(InterpNative, CallWithTooLittleHostStackIsRefused) {
  const char* kb = std::getenv("PSX_MIXED_STACK_KB");
  if (kb == nullptr) {
    EXPECT_TRUE(
        rerun_with_env("InterpNative.CallWithTooLittleHostStackIsRefused", "PSX_MIXED_STACK_KB", "10"));
    EXPECT_TRUE(
        rerun_with_env("InterpNative.CallWithTooLittleHostStackIsRefused", "PSX_MIXED_STACK_KB", "700"));
    return;
  }
  const bool refused = std::atoi(kb) == 10;
  load_code(kDirtyInText, {jal(kUnitAdd), nop(), addiu(t1, zero, 3), jr(zero), nop()});
  const uint64_t flattened = g_psx_bail_flattened;
  run_with_deep_host_stack(m, kDirtyInText);
  EXPECT_EQ(g_interp_units.add_entries, 1u) << "the callee ran once either way";
  EXPECT_EQ(m.ctx.gpr[t1], 3u);
  EXPECT_EQ(m.ctx.gpr[v0], 100u);
  EXPECT_EQ(g_psx_bail_flattened, flattened + (refused ? 1u : 0u));
}

// ---- precise slicing in game text ----------------------------------------------

TEST_F(InterpNative, SliceStopsAtAFunctionEntryEvenInCleanText) {
  constexpr uint32_t kBlock = 0x80060000u;
  m.put_words(kBlock, {addiu(v0, v0, 1), j(kUnitAdd), nop()});
  g_psx_precise_slice = 1;
  EXPECT_EQ(psx_slice_block_impl(&m.ctx, kBlock, 3, 1), 1);
  g_psx_precise_slice = 0;
  EXPECT_EQ(m.ctx.pc, kUnitAdd);
  EXPECT_EQ(g_slice_exit_reason, 1u);
  EXPECT_EQ(g_slice_exit_dispatchable, 1u);
  EXPECT_EQ(g_slice_exit_in_text, 1u);
  EXPECT_EQ(g_interp_units.add_entries, 0u) << "the slice stops before native code";
  EXPECT_EQ(m.ctx.gpr[v0], 1u);
}

TEST_F(InterpNative, SliceFollowsJumpsWithinUntranslatedCleanText) {
  constexpr uint32_t kBlock = 0x80060000u;
  m.put_words(kBlock, {j(kBlock + 0x100), addiu(v0, v0, 1)});
  m.put_words(kBlock + 0x100, {addiu(v0, v0, 5), jr(zero), nop()});
  g_psx_precise_slice = 1;
  EXPECT_EQ(psx_slice_block_impl(&m.ctx, kBlock, 2, 1), 1);
  g_psx_precise_slice = 0;
  EXPECT_EQ(m.ctx.gpr[v0], 6u);
  EXPECT_EQ(m.ctx.pc, 0u) << "it stopped only when control left the text";
  EXPECT_EQ(g_slice_exit_reason, 1u);
  EXPECT_EQ(g_slice_exit_iter, 3u);
}

TEST_F(InterpNative, CallsInsideASliceAreMadeAsJumps) {
  constexpr uint32_t kBlock = 0x80060000u;
  m.put_words(kBlock, {jal(kUnitAdd), nop()});
  g_psx_precise_slice = 1;
  EXPECT_EQ(psx_slice_block_impl(&m.ctx, kBlock, 2, 1), 1);
  g_psx_precise_slice = 0;
  EXPECT_EQ(m.ctx.pc, kUnitAdd) << "the callee is left to the dispatcher";
  EXPECT_EQ(m.ctx.gpr[ra], kBlock + 8);
  EXPECT_EQ(g_interp_units.add_entries, 0u);
}

}  // namespace
