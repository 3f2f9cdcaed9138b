// The callback table as a shard sees it and the sequence around a shard
// function: a test shard built from C receives the table in overlay_init,
// finds the data slots pointing at the live core variables, charges the real
// guest clock through slot 3 and reaches the real GTE and widescreen code.
#include <gtest/gtest.h>

#include <string>

#include "core/cpu_state.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/exec_hooks.h"
#include "core/exec_probes.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "devices/gte.h"
#include "gpu/ws_aspect_cone.h"
#include "gpu/ws_backdrop.h"
#include "gpu/ws_hud_tags.h"
#include "gpu/ws_sites.h"
#include "machine/machine_assembly.h"
#include "overlay/overlay_abi.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_irq.h"
#include "overlay/overlay_posix.h"
#include "overlay/overlay_shard_call.h"
#include "tests/overlay/overlay_test_cache.h"

namespace {

// A shard loaded from a trusted copy, its table handed over as the loader does.
class ShardTest : public ::testing::Test {
 protected:
  // The order matters. The execution hooks are registered before the table is filled, because its
  // precision slots carry those hooks, and the table is filled before the shard's init receives
  // it.
  void SetUp() override {
    machine_assemble();
    machine_register_exec_hooks();
    overlay_callbacks_fill();
    const std::string path = cache_.put_shard("gcc", "80010000_00000001.so", test_shard_library(), "");
    char why[256] = "";
    lib_ = psx_overlay_posix_library_open(path.c_str(), why, sizeof why);
    // A fatal failure in SetUp makes gtest skip the test body, so no test calls into a library
    // that failed to load.
    ASSERT_NE(lib_, nullptr) << why;
    sym<OverlayInitFn>(OVERLAY_EXPORT_INIT)(overlay_callbacks());
    ctx_ = CPUState{};
  }
  // Runs after a failed SetUp too, when lib_ is still null.
  void TearDown() override { psx_overlay_posix_library_close(lib_); }

  // The cast is unchecked: Fn must match the C signature of the export. A missing export is
  // recorded as a failure but still returned as null.
  template <typename Fn>
  Fn sym(const char* name) {
    void* p = psx_overlay_posix_library_symbol(lib_, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<Fn>(p);
  }

  TestCache cache_;
  void* lib_ = nullptr;
  CPUState ctx_{};
};

TEST_F(ShardTest, InitSeesTheTableWithSlot7NullAndTheLiveBailState) {
  const auto* seen = sym<const OverlayCallbacks* (*)(void)>("shard_seen_table")();
  ASSERT_EQ(seen, overlay_callbacks());
  // The library is closed after each test, so its counter starts fresh and shows the one init call
  // of SetUp.
  EXPECT_EQ(sym<uint32_t (*)(void)>("shard_init_calls")(), 1u);
  // Views the table as an array of pointers so that slots can be checked by number, which relies
  // on its holding pointers and nothing else.
  const void* const* slots = reinterpret_cast<const void* const*>(seen);
  EXPECT_EQ(slots[7], nullptr);
  EXPECT_EQ(slots[9], &g_psx_call_bail);
  EXPECT_EQ(slots[10], &g_psx_bail_first);
  EXPECT_EQ(slots[11], &g_psx_bail_resolved);
  for (int i = 0; i < OVERLAY_CALLBACK_SLOTS; i++) {
    if (i == 7) continue;
    EXPECT_NE(slots[i], nullptr) << "slot " << i;
  }

  // Not copies: what the core sets now is what the shard reads.
  const uint32_t bail = g_psx_call_bail;
  const uint64_t first = g_psx_bail_first;
  g_psx_call_bail = 1;
  // Adding 5 makes the value differ from whatever was there, so a copy taken at init would be
  // noticed.
  g_psx_bail_first = first + 5;
  EXPECT_EQ(*seen->call_bail, 1u);
  EXPECT_EQ(*seen->bail_first, first + 5);
  // These are globals of the core, so they are put back for the tests that follow.
  g_psx_call_bail = bail;
  g_psx_bail_first = first;
}

TEST_F(ShardTest, Slot3AdvancesTheGuestClockByExactlyTheCyclesPassed) {
  psx_cycles_reset_for_boot();
  psx_advance_cycles(0);  // the first service sets the next deadline far ahead
  // Checks differences rather than totals, so a charge that was doubled, scaled or dropped would
  // show for at least one amount.
  for (const uint32_t n : {1u, 37u, 1000u}) {
    const uint64_t before = psx_get_cycle_count();
    sym<void (*)(uint32_t)>("shard_charge")(n);
    EXPECT_EQ(psx_get_cycle_count() - before, n);
  }
}

// The function keeps its cycles as pending inside the shard; the flush export then charges them
// through the table and leaves none pending.
TEST_F(ShardTest, ShardFunctionCyclesReachTheClockWhenItsFlushRuns) {
  psx_cycles_reset_for_boot();
  psx_advance_cycles(0);
  const auto func = sym<OverlayShardFn>("func_80010000");
  const auto flush = sym<OverlayFlushFn>(OVERLAY_EXPORT_FLUSH);
  const uint64_t before = psx_get_cycle_count();
  overlay_shard_call(&ctx_, func, flush);
  EXPECT_EQ(psx_get_cycle_count() - before, 23u) << "the owner's flush runs after the function";
  EXPECT_EQ(sym<uint32_t (*)(void)>("shard_pending")(), 0u);
  // No outer shard was running, so the hook goes back to null after the call.
  EXPECT_EQ(g_exec_hooks.overlay_flush_pending_cycles, nullptr);
}

TEST_F(ShardTest, GteSlotsReachTheGte) {
  const OverlayCallbacks* cb = overlay_callbacks();
  EXPECT_EQ(cb->gte_execute, &gte_execute);
  EXPECT_EQ(cb->gte_read_data, &gte_read_data);
  EXPECT_EQ(cb->gte_read_ctrl, &gte_read_ctrl);
  EXPECT_EQ(cb->gte_write_data, &gte_write_data);
  EXPECT_EQ(cb->gte_write_ctrl, &gte_write_ctrl);
  // LZCR (data 31) counts the leading bits of LZCS (data 30) equal to its sign.
  const auto write = sym<void (*)(CPUState*, uint32_t, uint32_t)>("shard_gte_write");
  const auto read = sym<uint32_t (*)(CPUState*, uint32_t)>("shard_gte_read");
  // 0x00F00000 has sign 0 and eight leading zeros before its first set bit, so the count is 8.
  write(&ctx_, 30, 0x00F00000u);
  EXPECT_EQ(read(&ctx_, 31), 8u);
  // 0xFFFF0000 has sign 1, so leading ones are counted: 16.
  write(&ctx_, 30, 0xFFFF0000u);
  EXPECT_EQ(read(&ctx_, 31), 16u);
  EXPECT_EQ(read(&ctx_, 30), 0xFFFF0000u);
}

TEST_F(ShardTest, WidescreenSlotsReachTheWidescreenHooks) {
  const OverlayCallbacks* cb = overlay_callbacks();
  EXPECT_EQ(cb->ws_backdrop_x, &psx_ws_backdrop_x);
  EXPECT_EQ(cb->ws_x_margin, &psx_ws_x_margin);
  EXPECT_EQ(cb->ws_sprite_tag, &psx_ws_sprite_tag);
  EXPECT_EQ(cb->ws_backdrop_value, &psx_ws_backdrop_value);
  EXPECT_EQ(cb->ws_player_x_bound, &psx_ws_player_x_bound);
  EXPECT_EQ(cb->ws_depth_bound, &psx_ws_depth_bound);
  EXPECT_EQ(cb->ws_plane_nx, &psx_ws_plane_nx);
  EXPECT_EQ(cb->ws_xclip_bound, &psx_ws_xclip_bound);
  EXPECT_EQ(cb->ws_cull_keep_result, &psx_ws_cull_keep_result);
  EXPECT_EQ(cb->ws_aspect_cone_result, &psx_ws_aspect_cone_result);
  EXPECT_EQ(cb->ws_angle_widen, &psx_ws_angle_widen);
  // The expected value comes from calling the hook directly, so the check holds whatever
  // widescreen settings are in force.
  EXPECT_EQ(sym<int32_t (*)(void)>("shard_ws_x_margin")(), psx_ws_x_margin());
  EXPECT_EQ(sym<int32_t (*)(int32_t)>("shard_ws_backdrop_x")(100), psx_ws_backdrop_x(100));
}

TEST_F(ShardTest, PrecisionSlotsCarryTheExecutionHooks) {
  const OverlayCallbacks* cb = overlay_callbacks();
  const ExecHookState& h = g_exec_hooks;
  EXPECT_EQ(cb->precision_store_word, h.precision_store_word);
  ASSERT_NE(cb->pgxp_hooks, nullptr);
  EXPECT_EQ(cb->pgxp_hooks->load, h.pgxp_load);
  EXPECT_EQ(cb->pgxp_hooks->store, h.pgxp_store);
  EXPECT_EQ(cb->pgxp_hooks->alu, h.pgxp_alu);
  EXPECT_EQ(cb->pgxp_hooks->muldiv, h.pgxp_muldiv);
  EXPECT_EQ(cb->pgxp_hooks->cop2, h.pgxp_cop2);
  // The comparisons above would also pass if both sides were null; this shows that a hook was
  // really registered.
  EXPECT_NE(cb->pgxp_hooks->load, nullptr);
}

TEST_F(ShardTest, BadEntryIsNotedForTheDispatcher) {
  uint64_t count_before = 0;
  // The count is a running total, so the test compares it with its earlier value. Null is accepted
  // for results that are not wanted.
  overlay_loader_bad_entry_stats(nullptr, nullptr, &count_before);
  g_native_bad_entry = 0;
  sym<void (*)(CPUState*, int32_t, uint32_t)>("shard_bad_entry")(&ctx_, 5, 0x80010040u);
  EXPECT_EQ(g_native_bad_entry, 1);
  int32_t owner = -1;
  uint32_t address = 0;
  uint64_t count = 0;
  overlay_loader_bad_entry_stats(&owner, &address, &count);
  EXPECT_EQ(owner, 5);
  EXPECT_EQ(address, 0x80010040u);
  EXPECT_EQ(count, count_before + 1);
  g_native_bad_entry = 0;
}

TEST(DispatchCallProbed, NotesTheCrossingBeforeAndAfterAndRestoresThePhase) {
  // The watch is given as a physical address and still matches the target 0x80010000.
  dirty_ram_xprobe_watch_set("0x00010000");
  CPUState ctx{};
  const uint64_t seq = g_xdet_seq;
  // enter returns the phase that was active before, which leave needs to restore it.
  const int phase = psx_exec_phase_enter(PSX_EXEC_PHASE_OVERLAY_SHARD);
  overlay_dispatch_call_probed(&ctx, 0x80010000u, 0x80020008u);
  EXPECT_EQ(g_exec_phase, PSX_EXEC_PHASE_OVERLAY_SHARD);
  psx_exec_phase_leave(phase);
  dirty_ram_xprobe_watch_set(nullptr);
  // Exactly two records, one on each side of the call; fatal, because both are read below.
  ASSERT_EQ(g_xdet_seq, seq + 2);
  // The sequence number keeps growing while the ring has a fixed size, so the remainder picks the
  // record's place.
  const XprobeDetail& before = g_xdet[seq % XPROBE_DETAIL_RING];
  const XprobeDetail& after = g_xdet[(seq + 1) % XPROBE_DETAIL_RING];
  EXPECT_EQ(before.site, (uint32_t)XPROBE_SITE_BEFORE);
  EXPECT_EQ(after.site, (uint32_t)XPROBE_SITE_AFTER);
  EXPECT_EQ(before.tgt, 0x80010000u);
  EXPECT_EQ(before.src, 0x80020008u);
  EXPECT_EQ(before.op, (uint32_t)XPROBE_OP_RES);
}

// The interrupt checks shard code makes run only when a delivery could
// happen; each skipped call counts its reason.
TEST(ShardInterruptCheck, SkipsCountTheirReason) {
  // A row changes one condition at a time. SR 0x401 has the enable bit 0 and the mask bit 10 (IM2)
  // set; 0x400 lacks the first and 0x001 the second. Pending means stat & mask is not zero: 4 & 1
  // is 0, so that row counts as nothing pending.
  struct Case {
    const char* what;
    int32_t unit_depth;
    uint32_t stat, mask, sr;
    int counter;  // 0 unit, 2 nothing pending, 3 status-masked
  };
  const Case cases[] = {
      {"inside a call unit", 1, 4, 4, 0x401, 0},
      {"nothing pending", 0, 4, 1, 0x401, 2},
      {"nothing raised", 0, 0, 0xFF, 0x401, 2},
      {"interrupts disabled", 0, 1, 1, 0x400, 3},
      {"IM2 clear", 0, 1, 1, 0x001, 3},
  };
  // The interrupt registers and the call depth are globals, saved here and restored after the
  // loop.
  const uint32_t stat = i_stat, mask = i_mask;
  const int32_t depth = g_exec_hooks.overlay_call_depth;
  for (const Case& c : cases) {
    // Runs each row through both wrappers, the one that takes an address and the one that does
    // not; they must count alike.
    for (int at = 0; at < 2; at++) {
      uint64_t before[6], after[6];
      overlay_loader_get_ci_skip_diag(&before[0], &before[1], &before[2], &before[3], &before[4], &before[5]);
      CPUState ctx{};
      ctx.cop0[PSX_COP0_SR] = c.sr;
      i_stat = c.stat;
      i_mask = c.mask;
      g_exec_hooks.overlay_call_depth = c.unit_depth;
      if (at) overlay_ci_at_wrapper(&ctx, 0x80010010u);
      else overlay_ci_wrapper(&ctx);
      overlay_loader_get_ci_skip_diag(&after[0], &after[1], &after[2], &after[3], &after[4], &after[5]);
      // Exactly one of the six counters may move, and by one, so a skip cannot be counted under
      // two reasons.
      for (int k = 0; k < 6; k++) EXPECT_EQ(after[k] - before[k], k == c.counter ? 1u : 0u) << c.what << " counter " << k;
    }
  }
  i_stat = stat;
  i_mask = mask;
  g_exec_hooks.overlay_call_depth = depth;
}

// ---- calling sequence ----------------------------------------------------------------

struct SequenceLog {
  int outer_flushes = 0;
  int owner_flushes = 0;
  // The -1 here and in phase_inside shows that the function has not run, as 0 would be a valid
  // count.
  int owner_flushes_before_call = -1;
  int phase_inside = -1;
  void (*flush_inside)(void) = nullptr;
};
// A global, because the shard and flush functions are plain function pointers with no argument to
// carry a log.
SequenceLog g_seq;

void outer_flush(void) { g_seq.outer_flushes++; }
void owner_flush(void) { g_seq.owner_flushes++; }
// Records what is in force while a shard function runs; the test compares it with the state after
// the call.
void shard_function(CPUState*) {
  g_seq.phase_inside = g_exec_phase;
  g_seq.flush_inside = g_exec_hooks.overlay_flush_pending_cycles;
  g_seq.owner_flushes_before_call = g_seq.owner_flushes;
}

TEST(ShardCall, FlushesAroundTheFunctionAndRestoresPhaseAndFlush) {
  g_seq = SequenceLog{};
  CPUState ctx{};
  const int phase = psx_exec_phase_enter(PSX_EXEC_PHASE_INTERPRETING);
  g_exec_hooks.overlay_flush_pending_cycles = outer_flush;  // an outer shard is running
  overlay_shard_call(&ctx, shard_function, owner_flush);
  EXPECT_EQ(g_seq.outer_flushes, 1) << "the outer shard's cycles are charged first";
  EXPECT_EQ(g_seq.phase_inside, PSX_EXEC_PHASE_OVERLAY_SHARD);
  EXPECT_EQ(g_seq.flush_inside, &owner_flush);
  // No owner flush had run when the function started, so the single one counted next came after
  // it.
  EXPECT_EQ(g_seq.owner_flushes_before_call, 0);
  EXPECT_EQ(g_seq.owner_flushes, 1);
  EXPECT_EQ(g_exec_phase, PSX_EXEC_PHASE_INTERPRETING);
  EXPECT_EQ(g_exec_hooks.overlay_flush_pending_cycles, &outer_flush);

  // An owner without a flush (no library): nothing flushes after the call.
  g_exec_hooks.overlay_flush_pending_cycles = nullptr;
  overlay_shard_call(&ctx, shard_function, nullptr);
  EXPECT_EQ(g_seq.flush_inside, nullptr);
  // Still 1: the hook was null before the second call, so there was no outer shard to charge.
  EXPECT_EQ(g_seq.outer_flushes, 1);
  EXPECT_EQ(g_seq.owner_flushes, 1);
  psx_exec_phase_leave(phase);
}

}  // namespace
