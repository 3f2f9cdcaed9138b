// BIOS high-level emulation: the plan, configuration, the shell skip, the
// call ring with its folding and window, and the event calls on the guest's
// event control blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bios_hle.h"
#include "core/bios_hle_plan.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/psx_bios_backend.h"
#include "core/psx_cycles.h"
#include "debug/fntrace.h"
#include "tests/core/fake_guest_ram.h"

namespace {

// Checks BIOS emulation from the decision about what to switch on, through configuration by the
// image's anchors, to single calls sent into bios_hle_dispatch. A test loads guest registers by
// their MIPS numbers, dispatches, and reads the outcome from v0, guest RAM, the cycle counter and
// the newest ring entry. A result of 1 means the call was served here; 0 leaves it to the real
// BIOS code. The active image, settings and ring are global, so tests compare ring numbers with a
// starting value. Activation switches emulation off, so an image must be activated before it is
// configured.
constexpr uint32_t kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT1 = 9, kRa = 31;
constexpr uint32_t kShell = 0x30000;
// Serves both as the anchor that makes call emulation available and as the return address an event
// handler must be given. An anchor of zero means the image has none.
constexpr uint32_t kDeliverRet = 0xBFC0D000u;

// ---- plan -----------------------------------------------------------------------

struct PlanRow {
  PsxBiosHlePlanRequest in;  // call, keep intro, fast boot, deliver anchor, shell anchor, permitted
  PsxBiosHlePlan want;       // call on, boot on, call warning, boot warning
};

// The boot skip is wanted with fast boot, or with call emulation unless the intro is kept. It is
// on when it is also permitted and the shell anchor exists; it warns when it is permitted but the
// anchor is missing. Row {1, 0, 0, 0, 1, 1} thus loses call emulation with a warning and still
// skips the shell.
const PlanRow kPlanRows[] = {
    {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}},  // nothing asked
    {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},  // anchors alone do nothing
    {{0, 1, 0, 1, 1, 1}, {0, 0, 0, 0}},  // keep intro alone does nothing
    {{0, 0, 1, 0, 1, 1}, {0, 1, 0, 0}},  // fast boot alone skips the shell
    {{0, 1, 1, 0, 1, 1}, {0, 1, 0, 0}},  // keep intro only matters with call emulation
    {{0, 0, 1, 0, 0, 1}, {0, 0, 0, 1}},  // fast boot without a shell anchor warns
    {{0, 0, 1, 0, 1, 0}, {0, 0, 0, 0}},  // no game entry: never skipped, no warning
    {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},  // everything available
    {{1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},  // OpenBIOS: no DeliverEvent anchor
    {{1, 0, 0, 0, 0, 1}, {0, 0, 1, 1}},  // no anchors at all
    {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},  // keep the intro
    {{1, 1, 0, 0, 0, 1}, {0, 0, 1, 0}},  // keep the intro: no boot-skip warning
    {{1, 1, 1, 1, 1, 1}, {1, 1, 0, 0}},  // fast boot overrides keep intro
    {{1, 0, 0, 1, 1, 0}, {1, 0, 0, 0}},  // no game entry
    {{1, 0, 0, 1, 0, 0}, {1, 0, 0, 0}},  // no game entry, no shell: no warning
};

TEST(BiosHlePlan, DecidesFromEveryInput) {
  for (const PlanRow& row : kPlanRows) {
    const PsxBiosHlePlanRequest& r = row.in;
    SCOPED_TRACE(testing::Message() << "request " << r.call_hle_requested << r.keep_intro << r.fast_boot
                                    << r.has_deliver_event_anchor << r.has_shell_anchor
                                    << r.boot_skip_permitted);
    const PsxBiosHlePlan p = psx_bios_hle_plan(&row.in);
    EXPECT_EQ(p.call_hle_on, row.want.call_hle_on);
    EXPECT_EQ(p.boot_skip_on, row.want.boot_skip_on);
    EXPECT_EQ(p.call_hle_unavailable, row.want.call_hle_unavailable);
    EXPECT_EQ(p.boot_skip_unavailable, row.want.boot_skip_unavailable);
    // The second overload writes through a pointer. Filling the result with 9 first exposes any
    // field it leaves unset.
    PsxBiosHlePlan out = {9, 9, 9, 9};
    psx_bios_hle_plan(&out, &row.in);
    EXPECT_EQ(0, std::memcmp(&out, &p, sizeof p));
  }
}

// The environment overrides are read once per process: each case runs in a
// fresh child that reports the request it built as its exit code.
struct EnvRow {
  // Null and "" are different cases: an unset variable keeps the configured value, while one set
  // to the empty string turns the option off.
  const char* bios_hle;    // null: unset
  const char* keep_intro;  // null: unset
  uint32_t configured_hle, configured_keep;
  int want_hle, want_keep;
};

// An override counts as off when it is empty or starts with '0', and as on otherwise. "09" gives 0
// here, so the text is not read as a number.
const EnvRow kEnvRows[] = {
    {nullptr, nullptr, 1, 0, 1, 0}, {nullptr, nullptr, 0, 1, 0, 1}, {"0", "0", 1, 1, 0, 0},
    {"1", "1", 0, 0, 1, 1},         {"yes", "on", 0, 0, 1, 1},      {"", "", 1, 1, 0, 0},
    {"0abc", "09", 1, 1, 0, 0},
};

TEST(BiosHlePlan, RequestTakesEnvironmentOverridesAndImageAnchors) {
  // The threadsafe style runs the test program again for each child. A plain fork would inherit
  // override values already cached by the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const EnvRow& row : kEnvRows) {
    // Each flag has its own bit, and six bits fit in an exit code. The first row gives 1 | 4 | 16
    // | 32 = 53. Bit 2 is expected to be 1 although fast boot is passed as 7, so the request must
    // reduce it to 0 or 1.
    const int want = row.want_hle | row.want_keep << 1 | 1 << 2 | 0 << 3 | 1 << 4 | 1 << 5;
    EXPECT_EXIT(
        {
          if (row.bios_hle) setenv("PSX_BIOS_HLE", row.bios_hle, 1); else unsetenv("PSX_BIOS_HLE");
          if (row.keep_intro) {
            setenv("PSX_BIOS_HLE_KEEP_INTRO", row.keep_intro, 1);
          } else {
            unsetenv("PSX_BIOS_HLE_KEEP_INTRO");
          }
          psx_bios_image = {};
          psx_bios_image.shell_entry_phys = kShell;  // no DeliverEvent anchor
          const PsxBiosHlePlanRequest r = psx_bios_hle_plan_request(row.configured_hle, row.configured_keep, 7, 1);
          std::exit(int(r.call_hle_requested | r.keep_intro << 1 | r.fast_boot << 2 |
                        r.has_deliver_event_anchor << 3 | r.has_shell_anchor << 4 |
                        r.boot_skip_permitted << 5));
        },
        testing::ExitedWithCode(want), "")
        << "PSX_BIOS_HLE=" << (row.bios_hle ? row.bios_hle : "(unset)")
        << " PSX_BIOS_HLE_KEEP_INTRO=" << (row.keep_intro ? row.keep_intro : "(unset)");
  }
}

// ---- fixture --------------------------------------------------------------------

struct HandlerCall {
  int calls = 0;
  uint32_t target = 0;
  uint32_t expected = 0;
  uint32_t ra_at_call = 0;
  int phase_at_call = 0;
} g_handler;

void record_dispatch(CPUState*, uint32_t) {}
void record_dispatch_call(CPUState* ctx, uint32_t target, uint32_t expected) {
  g_handler.calls++;
  g_handler.target = target;
  g_handler.expected = expected;
  // The return address and phase are captured during the call, because ra is overwritten just
  // below and both are expected to be restored afterwards.
  g_handler.ra_at_call = ctx->gpr[kRa];
  g_handler.phase_at_call = g_exec_phase;
  ctx->gpr[kRa] = 0x0BADC0DEu;  // a handler is free to change it
}

// Writable, since use_image refills it for each case while g_backend keeps pointing at it.
PsxBiosImage g_image;
PsxBiosBackend g_backend = {&g_image, record_dispatch, record_dispatch_call, nullptr, 0, "", "HLE-TEST"};

class BiosHleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ram::reset(&ctx_);
    psx_cycles_reset_for_boot();
    psx_next_service_cycle = ~0ull;  // no device service during these calls
    fntrace_set_game_range(0x80010000u, 0);
    // The handler record and execution phase are globals, so what an earlier test left in them has
    // to be cleared.
    g_handler = {};
    g_exec_phase = 0;
    // The default image has a shell anchor but no DeliverEvent anchor; tests that need call
    // emulation replace it.
    use_image(0, kShell);
  }

  // Switching both levels off also removes the global hook, so it does not stay installed after
  // the fixture is gone.
  void TearDown() override { psx_bios_hle_configure(0, 0); }

  // Changing g_image alone is not enough, because activation copies the descriptor. It also clears
  // the configuration, so callers configure afterwards. A failed ASSERT leaves only this helper,
  // not the test that called it.
  void use_image(uint32_t deliver_ret, uint32_t shell) {
    g_image = {0x500, 0x4BA0, 0x1E4D4, shell, deliver_ret, 524288, 0, 0, "", "HLETEST", 1};
    ASSERT_EQ(psx_bios_activate(&g_backend), 1);
  }

  // Follows the BIOS calling convention: function number in t1, arguments in a0 to a3, return
  // address in ra. The vector address itself is passed to bios_hle_dispatch.
  void call_regs(uint32_t fn, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
                 uint32_t ra = 0x80012000u) {
    ctx_.gpr[kT1] = fn;
    ctx_.gpr[kA0] = a0;
    ctx_.gpr[kA1] = a1;
    ctx_.gpr[kA2] = a2;
    ctx_.gpr[kA3] = a3;
    ctx_.gpr[kRa] = ra;
  }

  // The sequence number names the next entry to be written, so the newest is one below it. At
  // least one call must have been recorded. EXPECT is used because ASSERT cannot appear in a
  // function that returns a value.
  const PsxHleRingEntry& newest() {
    const PsxHleRingEntry* e = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
    EXPECT_NE(e, nullptr);
    return *e;
  }

  CPUState ctx_;
};

// ---- configuration ----------------------------------------------------------------

struct ConfigureRow {
  uint32_t deliver_ret, shell;  // image anchors
  uint32_t call, boot;          // requested
  // The hook is wanted whenever either level is on, and must be null when both are off.
  int want_enabled, want_boot, want_hook;
};

// Unlike the plan, configuration takes each level as already decided and drops only what lacks its
// anchor. In the first row the call level is lost with a zero DeliverEvent anchor, while the boot
// skip stays.
const ConfigureRow kConfigureRows[] = {
    {0, kShell, 1, 1, 0, 1, 1},            // OpenBIOS: boot skip only
    {0, kShell, 1, 0, 0, 0, 0},            // nothing left to do
    {0, kShell, 0, 1, 0, 1, 1},            // boot skip alone
    {kDeliverRet, kShell, 1, 0, 1, 0, 1},  // call level alone
    {kDeliverRet, kShell, 1, 1, 1, 1, 1},  // both
    {kDeliverRet, kShell, 0, 0, 0, 0, 0},  // neither
    {kDeliverRet, 0, 1, 1, 1, 0, 1},       // no shell anchor
    {0, 0, 1, 1, 0, 0, 0},                 // no anchors
};

TEST_F(BiosHleTest, ConfigureFollowsTheImageAnchors) {
  for (const ConfigureRow& row : kConfigureRows) {
    SCOPED_TRACE(testing::Message() << "deliver 0x" << std::hex << row.deliver_ret << " shell 0x" << row.shell
                                    << " call " << row.call << " boot " << row.boot);
    use_image(row.deliver_ret, row.shell);
    psx_bios_hle_configure(row.call, row.boot);
    EXPECT_EQ(psx_bios_hle_enabled(), row.want_enabled);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), row.want_boot);
    // Turbo equals the skip setting here only because no game has started yet.
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), row.want_boot);
    EXPECT_EQ(g_psx_bios_hle_hook != nullptr, row.want_hook != 0);
    if (row.want_hook) {
      EXPECT_EQ(g_psx_bios_hle_hook, &bios_hle_dispatch);
    }
    // The name reflects the call level alone, so a boot skip by itself still reports LLE.
    EXPECT_STREQ(psx_bios_hle_backend_name(), row.want_enabled ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)");
  }
}

TEST_F(BiosHleTest, ActivationSwitchesTheEmulationOff) {
  use_image(kDeliverRet, kShell);
  psx_bios_hle_configure(1, 1);
  ASSERT_EQ(psx_bios_hle_enabled(), 1);
  // Activating the same backend again is enough to drop the settings, so each activation needs a
  // new configuration.
  ASSERT_EQ(psx_bios_activate(&g_backend), 1);
  EXPECT_EQ(psx_bios_hle_enabled(), 0);
  EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
  EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
}

TEST_F(BiosHleTest, BootTurboEndsWhenTheGameStarts) {
  psx_bios_hle_configure(0, 1);
  EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
  fntrace_mark_game_started(&ctx_);
  // The skip setting survives the start of the game; only the turbo state derived from it ends.
  EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
  EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);
}

TEST_F(BiosHleTest, ApplyPlanPrintsWarningsAndTheSummary) {
  struct Row {
    uint32_t deliver_ret;
    const char* image_id;
    PsxBiosHlePlan plan;
    const char* want;
  } rows[] = {
      {0, "OPENBIOS", {0, 1, 1, 0},
       "kestrom: bios_hle kernel-call tier unavailable on OPENBIOS (no DeliverEvent anchor); kernel calls "
       "stay LLE\n"
       "kestrom: bios_backend=LLE (recompiled BIOS)  bios_boot=HLE (shell skipped)  image=OPENBIOS\n"},
      {0, nullptr, {0, 0, 0, 1},
       "kestrom: BIOS boot-skip unavailable on ? (no shell entry anchor); playing the real intro\n"
       "kestrom: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=?\n"},
      {kDeliverRet, "RETAIL", {1, 0, 0, 0},
       "kestrom: bios_backend=HLE (LLE fallback)  bios_boot=LLE (real intro)  image=RETAIL\n"},
  };
  for (const Row& row : rows) {
    use_image(row.deliver_ret, kShell);
    // Set on the active copy after use_image, because activation has just filled in HLETEST. A
    // null id has to print as "?".
    psx_bios_image.image_id = row.image_id;
    char* text = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&text, &len);
    ASSERT_NE(out, nullptr);
    psx_bios_hle_apply_plan(&row.plan, out);
    // The stream's buffer and length are final only once it is closed, and the buffer then belongs
    // to the caller, who frees it.
    std::fclose(out);
    EXPECT_EQ(std::string(text, len), row.want);
    std::free(text);
    // Applying the plan configures the emulation as well as printing, so the settings must agree
    // with the text.
    EXPECT_EQ(psx_bios_hle_enabled(), int(row.plan.call_hle_on));
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), int(row.plan.boot_skip_on));
  }
}

// ---- shell skip -----------------------------------------------------------------

TEST_F(BiosHleTest, ShellIsSkippedExactlyOncePerConfiguration) {
  psx_bios_hle_configure(0, 1);
  const uint64_t seq0 = psx_hle_ring_seq();
  ctx_.gpr[kV0] = 0x1234;
  ctx_.gpr[kRa] = 0xBFC06F0Cu;
  ASSERT_EQ(bios_hle_dispatch(&ctx_, kShell), 1);
  // Guest code sees the shell return 0 as though it had run. The entry's function is 0 because the
  // shell is entered directly, not through a numbered vector call.
  EXPECT_EQ(ctx_.gpr[kV0], 0u);
  ASSERT_EQ(psx_hle_ring_seq(), seq0 + 1);
  const PsxHleRingEntry& e = newest();
  EXPECT_EQ(e.target, kShell);
  EXPECT_EQ(e.function, 0u);
  EXPECT_EQ(e.status, PSX_HLE_STATUS_SHELL_SKIPPED);
  EXPECT_EQ(e.ra, 0xBFC06F0Cu);

  // The second call into the shell runs the real shell code, unrecorded.
  ctx_.gpr[kV0] = 0x1234;
  EXPECT_EQ(bios_hle_dispatch(&ctx_, kShell), 0);
  EXPECT_EQ(ctx_.gpr[kV0], 0x1234u);
  EXPECT_EQ(psx_hle_ring_seq(), seq0 + 1);

  // A new configuration re-arms the skip; a started game never skips again.
  psx_bios_hle_configure(0, 1);
  EXPECT_EQ(bios_hle_dispatch(&ctx_, kShell), 1);
  psx_bios_hle_configure(0, 1);
  // The skip was re-armed just before, so this refusal can come only from the started game and not
  // from a skip already used.
  fntrace_mark_game_started(&ctx_);
  EXPECT_EQ(bios_hle_dispatch(&ctx_, kShell), 0);
}

TEST_F(BiosHleTest, ShellIsNotSkippedWithBootSkipOff) {
  use_image(kDeliverRet, kShell);
  // Call emulation stays on, which keeps the hook installed, so the refusal comes from the skip
  // setting and not from a missing hook.
  psx_bios_hle_configure(1, 0);
  EXPECT_EQ(bios_hle_dispatch(&ctx_, kShell), 0);
  EXPECT_EQ(bios_hle_dispatch(&ctx_, 0x30004), 0);
}

// ---- the call ring ------------------------------------------------------------------

TEST_F(BiosHleTest, VectorCallsAreRecordedWithTheCurrentThread) {
  // The boot skip alone is enough for vector calls to be recorded; they are still left to the real
  // BIOS.
  psx_bios_hle_configure(0, 1);
  // The thread is found by two reads: 0x80000108 holds 0x80000200, and the word there, 0x80003000,
  // is what the entry must show.
  fake_ram::put(0x80000108u, 0x80000200u);  // the kernel's current-TCB pointer
  fake_ram::put(0x80000200u, 0x80003000u);
  for (uint32_t vec : {0xA0u, 0xC0u}) {
    call_regs(0x3F, 0x11, 0x22, 0x33, 0x44, 0x80015550u);
    const uint64_t seq = psx_hle_ring_seq();
    // Moving the clock before each call shows that first_cycle is read at dispatch time and not
    // left from an earlier entry.
    psx_cycle_count += 1000;
    EXPECT_EQ(bios_hle_dispatch(&ctx_, vec), 0);
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    const PsxHleRingEntry& e = newest();
    EXPECT_EQ(e.seq, seq);
    EXPECT_EQ(e.target, vec);
    EXPECT_EQ(e.function, 0x3Fu);
    EXPECT_EQ(e.args[0], 0x11u);
    EXPECT_EQ(e.args[1], 0x22u);
    EXPECT_EQ(e.args[2], 0x33u);
    EXPECT_EQ(e.args[3], 0x44u);
    EXPECT_EQ(e.ra, 0x80015550u);
    EXPECT_EQ(e.result, 0u);
    EXPECT_EQ(e.repeats, 1u);
    EXPECT_EQ(e.tcb, 0x80003000u);
    EXPECT_EQ(e.status, PSX_HLE_STATUS_RECORDED);
    EXPECT_EQ(e.in_exception, 0);
    EXPECT_EQ(e.first_cycle, psx_get_cycle_count());
  }
  // A pointer outside RAM names no thread.
  fake_ram::put(0x80000108u, 0x1F800000u);
  // A new function number forces a new entry. A repeat of 0x3F might fold into an old one that
  // still carries the earlier thread.
  call_regs(0x40, 0);
  bios_hle_dispatch(&ctx_, 0xA0);
  EXPECT_EQ(newest().tcb, 0u);
}

TEST_F(BiosHleTest, TenIdenticalB0CallsFoldIntoOneEntry) {
  psx_bios_hle_configure(1, 1);  // no DeliverEvent anchor: B0 calls are only recorded
  const uint64_t seq0 = psx_hle_ring_seq();
  const uint64_t c0 = psx_get_cycle_count();
  for (int i = 0; i < 10; i++) {
    call_regs(0x17, 0x80020000u, 4);
    EXPECT_EQ(bios_hle_dispatch(&ctx_, 0xB0), 0);
    // The clock moves after each call, so the ten calls fall at c0, c0 + 100 and so on up to c0 +
    // 900, the expected last_cycle.
    psx_cycle_count += 100;
  }
  ASSERT_EQ(psx_hle_ring_seq(), seq0 + 1);
  const PsxHleRingEntry& e = newest();
  EXPECT_EQ(e.target, 0xB0u);
  EXPECT_EQ(e.function, 0x17u);
  EXPECT_EQ(e.repeats, 10u);
  EXPECT_EQ(e.first_cycle, c0);
  EXPECT_EQ(e.last_cycle, c0 + 900);
  EXPECT_EQ(e.status, PSX_HLE_STATUS_RECORDED);

  // Any differing field starts a new entry.
  call_regs(0x17, 0x80020000u, 5);
  bios_hle_dispatch(&ctx_, 0xB0);
  EXPECT_EQ(psx_hle_ring_seq(), seq0 + 2);
}

TEST_F(BiosHleTest, RepeatsFoldIntoTheEightNewestEntriesOnly) {
  psx_bios_hle_configure(0, 1);
  auto call = [&](uint32_t a0) {
    call_regs(0x3F, a0);
    bios_hle_dispatch(&ctx_, 0xA0);
  };
  const uint64_t s = psx_hle_ring_seq();
  call(0x100);                                // entry s
  for (uint32_t i = 1; i <= 7; i++) call(i);  // s+1 .. s+7
  call(0x100);                                // 8th newest: folds
  // Folding adds to the old entry without moving it to the front. That is why one more new call is
  // enough to push entry s out of the window, even though it was just repeated.
  ASSERT_EQ(psx_hle_ring_seq(), s + 8);
  EXPECT_EQ(psx_hle_ring_entry(s)->repeats, 2u);
  call(8);                                    // s+8: now s is 9th newest
  call(0x100);
  ASSERT_EQ(psx_hle_ring_seq(), s + 10);
  EXPECT_EQ(psx_hle_ring_entry(s)->repeats, 2u);
  EXPECT_EQ(psx_hle_ring_entry(s + 9)->args[0], 0x100u);
}

TEST_F(BiosHleTest, RingHoldsTheLast16384Entries) {
  psx_bios_hle_configure(0, 1);
  const uint64_t s = psx_hle_ring_seq();
  // One call more than the ring holds, each with its own a0 so that none fold. The call with
  // 0x10000 is lost, which leaves 0x10001 as the oldest.
  for (uint32_t i = 0; i < 16385; i++) {
    call_regs(0x3F, 0x10000 + i);
    bios_hle_dispatch(&ctx_, 0xC0);
  }
  const uint64_t next = psx_hle_ring_seq();
  ASSERT_EQ(next, s + 16385);
  // The next number has not been written and the one 16385 back has been overwritten; both must
  // give null and not a wrong slot.
  EXPECT_EQ(psx_hle_ring_entry(next), nullptr);
  EXPECT_EQ(psx_hle_ring_entry(next - 16385), nullptr);
  const PsxHleRingEntry* oldest = psx_hle_ring_entry(next - 16384);
  ASSERT_NE(oldest, nullptr);
  EXPECT_EQ(oldest->seq, next - 16384);
  EXPECT_EQ(oldest->args[0], 0x10001u);
  ASSERT_NE(psx_hle_ring_entry(next - 1), nullptr);
  EXPECT_EQ(psx_hle_ring_entry(next - 1)->args[0], 0x10000u + 16384);
}

// ---- event calls --------------------------------------------------------------------

constexpr uint32_t kTable = 0x80009000u;
// Each block is 28 bytes, so the table takes 112 bytes, from 0x80009000 up to but not including
// 0x80009070.
constexpr uint32_t kBlocks = 4;
constexpr uint32_t kGuard = 0x5EEDF00Du;

class BiosHleEventTest : public BiosHleTest {
 protected:
  void SetUp() override {
    BiosHleTest::SetUp();
    use_image(kDeliverRet, kShell);
    // Must follow use_image, which clears the settings. The boot skip stays off, so only the call
    // level is under test.
    psx_bios_hle_configure(1, 0);
    // The kernel words hold the table's address and its size in bytes, not in blocks. They are
    // written through the uncached mirror of the same RAM.
    fake_ram::put(0xA0000120u, kTable);
    fake_ram::put(0xA0000124u, kBlocks * 28);
    // Guard words on both sides of the table.
    for (uint32_t i = 1; i <= 8; i++) {
      // Eight words on each side, 0x80008FE0 to 0x80008FFC and 0x80009070 to 0x8000908C, catch
      // writes just outside the table.
      fake_ram::put(kTable - 4 * i, kGuard);
      fake_ram::put(kTable + kBlocks * 28 + 4 * (i - 1), kGuard);
    }
  }

  // Offsets 0, 4, 8, 12 and 16 hold class, status, spec, mode and handler. For example, the status
  // of block 2 is at 0x80009000 + 56 + 4 = 0x8000903C.
  static uint32_t field(uint32_t block, uint32_t offset) { return fake_ram::word(kTable + 28 * block + offset); }
  static void set_block(uint32_t block, uint32_t cls, uint32_t status, uint32_t spec, uint32_t mode,
                        uint32_t handler) {
    fake_ram::put_words(kTable + 28 * block, {cls, status, spec, mode, handler, 0, 0});
  }

  // One B0 call: served?, with v0 and the cycles it charged.
  int serve(uint32_t fn, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    call_regs(fn, a0, a1, a2, a3, 0x80014440u);
    const uint64_t c = psx_get_cycle_count();
    const int served = bios_hle_dispatch(&ctx_, 0xB0);
    // Dispatch adds the charge to the global counter itself, so the difference is the cost of this
    // call alone.
    cycles_ = psx_get_cycle_count() - c;
    return served;
  }

  void expect_guards_intact() {
    for (uint32_t i = 1; i <= 8; i++) {
      EXPECT_EQ(fake_ram::word(kTable - 4 * i), kGuard);
      EXPECT_EQ(fake_ram::word(kTable + kBlocks * 28 + 4 * (i - 1)), kGuard);
    }
  }

  uint64_t cycles_ = 0;
};

TEST_F(BiosHleEventTest, OpenTakesTheFirstFreeBlock) {
  // A non-zero status marks block 0 as taken, so the search must pass it and choose block 1.
  set_block(0, 0xF0000001u, 0x2000, 1, 0x2000, 0);
  ASSERT_EQ(serve(8, 0xF0000011u, 0x20, 0x1000, 0x80017000u), 1);
  // An event id is 0xF1000000 combined with the block's index.
  EXPECT_EQ(ctx_.gpr[kV0], 0xF1000001u);
  // Six cycles for the one block passed over plus 46 for the open: 52.
  EXPECT_EQ(cycles_, 6u * 1 + 46);
  EXPECT_EQ(field(1, 0), 0xF0000011u);
  // A newly opened event starts disabled (0x1000) and needs an enable call before it can be
  // delivered.
  EXPECT_EQ(field(1, 4), 0x1000u);
  EXPECT_EQ(field(1, 8), 0x20u);
  EXPECT_EQ(field(1, 12), 0x1000u);
  EXPECT_EQ(field(1, 16), 0x80017000u);
  const PsxHleRingEntry& e = newest();
  EXPECT_EQ(e.status, PSX_HLE_STATUS_SERVED);
  EXPECT_EQ(e.result, 0xF1000001u);
  EXPECT_EQ(e.function, 8u);
  EXPECT_EQ(e.args[3], 0x80017000u);
  expect_guards_intact();
}

TEST_F(BiosHleEventTest, OpenWithNoFreeBlockFails) {
  for (uint32_t b = 0; b < kBlocks; b++) set_block(b, 1, 0x1000, 1, 0x2000, 0);
  ASSERT_EQ(serve(8, 2, 2, 0x2000, 0), 1);
  EXPECT_EQ(ctx_.gpr[kV0], 0xFFFFFFFFu);
  // Every block is searched before giving up: 6 * 4 + 40 = 64 cycles.
  EXPECT_EQ(cycles_, 6u * kBlocks + 40);
  expect_guards_intact();
}

TEST_F(BiosHleEventTest, CloseTestEnableDisableChangeTheNamedBlock) {
  struct Row {
    // Status 0 is free, 0x1000 disabled, 0x2000 enabled and 0x4000 ready. Testing a ready event
    // uses up the readiness, so a second test would answer 0.
    uint32_t fn, status_before, status_after, v0, cycles;
  } rows[] = {
      {9, 0x2000, 0, 1, 36},          // close
      {11, 0x4000, 0x2000, 1, 40},    // test: ready -> enabled
      {11, 0x2000, 0x2000, 0, 40},    // test: not ready
      {12, 0x1000, 0x2000, 1, 40},    // enable
      {12, 0, 0, 1, 40},              // enable a free block: stays free
      {13, 0x2000, 0x1000, 1, 40},    // disable
      {13, 0x4000, 0x1000, 1, 40},
      {13, 0, 0, 1, 40},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "function " << row.fn << " status 0x" << std::hex << row.status_before);
    // The block is set again for every row, so no row depends on the state the previous one left.
    set_block(2, 0xF0000003u, row.status_before, 4, 0x2000, 0);
    ASSERT_EQ(serve(row.fn, 0xF1000002u), 1);
    EXPECT_EQ(field(2, 4), row.status_after);
    EXPECT_EQ(ctx_.gpr[kV0], row.v0);
    EXPECT_EQ(cycles_, row.cycles);
    EXPECT_EQ(newest().result, row.v0);
  }
}

TEST_F(BiosHleEventTest, EventIdsPastTheTableWriteNothing) {
  // With all blocks ready, an id wrongly mapped back into the table would show, since each of the
  // four functions changes a ready status.
  for (uint32_t b = 0; b < kBlocks; b++) set_block(b, 1, 0x4000, 1, 0x2000, 0);
  for (uint32_t fn : {9u, 11u, 12u, 13u}) {
    // Index 4 is the first past the table. The other two use index 0xFFFF, with and without the
    // 0xF1 prefix.
    for (uint32_t id : {0xF1000000u | kBlocks, 0xF100FFFFu, 0x0000FFFFu}) {
      SCOPED_TRACE(testing::Message() << "function " << fn << " id 0x" << std::hex << id);
      const uint64_t writes = fake_ram::writes();
      ASSERT_EQ(serve(fn, id), 1);
      EXPECT_EQ(ctx_.gpr[kV0], 0u);
      // The write count also catches a stray store that lands beyond the guard words.
      EXPECT_EQ(fake_ram::writes(), writes);
    }
  }
  for (uint32_t b = 0; b < kBlocks; b++) EXPECT_EQ(field(b, 4), 0x4000u);
  expect_guards_intact();
}

TEST_F(BiosHleEventTest, DeliverMarksReadyAndCallsHandlers) {
  constexpr uint32_t kClass = 0xF0000009u, kSpec = 0x20;
  set_block(0, kClass, 0x2000, kSpec, 0x2000, 0);            // marked ready
  set_block(1, kClass, 0x2000, kSpec, 0x1000, 0x80018000u);  // handler called
  set_block(2, kClass, 0x1000, kSpec, 0x2000, 0);            // disabled: untouched
  set_block(3, kClass, 0x2000, 0x40, 0x2000, 0);             // other spec: untouched
  // The phase starts at 1, must read 3 inside the handler and must be 1 again after the call.
  g_exec_phase = 1;
  // A stale non-zero v0 shows that the result 0 is really written.
  ctx_.gpr[kV0] = 0x77;
  ASSERT_EQ(serve(7, kClass, kSpec), 1);
  EXPECT_EQ(ctx_.gpr[kV0], 0u);
  // The whole table is scanned, whatever matches: 12 * 4 + 36 = 84 cycles.
  EXPECT_EQ(cycles_, 12u * kBlocks + 36);
  EXPECT_EQ(field(0, 4), 0x4000u);
  // A block in handler mode (0x1000) stays enabled; its delivery is the handler call itself, not a
  // ready mark.
  EXPECT_EQ(field(1, 4), 0x2000u);
  EXPECT_EQ(field(2, 4), 0x1000u);
  EXPECT_EQ(field(3, 4), 0x2000u);
  ASSERT_EQ(g_handler.calls, 1);
  EXPECT_EQ(g_handler.target, 0x80018000u);
  EXPECT_EQ(g_handler.expected, kDeliverRet);
  // The handler must return to the point inside the kernel's DeliverEvent, which is why this tier
  // needs that anchor.
  EXPECT_EQ(g_handler.ra_at_call, kDeliverRet);
  EXPECT_EQ(g_handler.phase_at_call, 3);
  // The handler overwrote ra, so the caller's return address must have been saved and put back.
  EXPECT_EQ(ctx_.gpr[kRa], 0x80014440u);
  EXPECT_EQ(g_exec_phase, 1);
  const PsxHleRingEntry& e = newest();
  EXPECT_EQ(e.status, PSX_HLE_STATUS_SERVED);
  EXPECT_EQ(e.args[0], kClass);
  EXPECT_EQ(e.ra, 0x80014440u);
}

TEST_F(BiosHleEventTest, OtherCallsAndUnusableTablesAreOnlyRecorded) {
  struct Row {
    uint32_t fn;
    uint32_t table_size;
  } rows[] = {
      {10, kBlocks * 28},  // not an event call served here
      {0x3D, kBlocks * 28},
      {8, 0},              // no table
      {8, 27},             // less than one block
      {8, 4097 * 28},      // more blocks than a table may hold
  };
  uint32_t n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "function " << row.fn << " table size " << row.table_size);
    n++;  // a3 differs per row so that no row folds into the previous one
    // Done before the write count is read, so that this store is not counted against the call.
    fake_ram::put(0xA0000124u, row.table_size);
    const uint64_t seq = psx_hle_ring_seq();
    const uint64_t writes = fake_ram::writes();
    // v0 must keep this value, because the real BIOS runs next and sets its own result.
    ctx_.gpr[kV0] = 0x55;
    EXPECT_EQ(serve(row.fn, 1, 2, 0x2000, n), 0);
    EXPECT_EQ(ctx_.gpr[kV0], 0x55u);
    EXPECT_EQ(fake_ram::writes(), writes);
    EXPECT_EQ(cycles_, 0u);
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    EXPECT_EQ(newest().status, PSX_HLE_STATUS_RECORDED);
  }
}

TEST_F(BiosHleEventTest, WithoutTheAnchorEventCallsAreOnlyRecorded) {
  use_image(0, kShell);
  // The boot skip is requested as well, so the hook stays installed and the call is still recorded
  // without the anchor.
  psx_bios_hle_configure(1, 1);
  ASSERT_EQ(serve(8, 1, 2, 0x2000, 0), 0);
  // The block is still free: opening it is left to the real kernel.
  EXPECT_EQ(field(0, 4), 0u);
  EXPECT_EQ(newest().status, PSX_HLE_STATUS_RECORDED);
}

}  // namespace
