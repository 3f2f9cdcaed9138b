// The interrupt checks shard code makes through callback slots 1 and 2: the
// gate's outcomes with injected I_STAT, I_MASK and SR, the switches read at
// the loader's start, and CD-ROM deferral with a real handler in RAM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/cpu_state.h"
#include "core/exec_hooks.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "overlay/overlay_irq.h"
#include "overlay/overlay_loader.h"
#include "tests/overlay/overlay_dispatch_machine.h"
#include "tests/overlay/overlay_loop_fixture.h"

namespace {

// The order is that of the six counters overlay_loader_get_ci_skip_diag fills in. outcome_of_call
// returns a counter's index and the tests compare it with these names, so SUPPRESSED (1) means
// that the second counter moved. Reordering one side without the other would mislabel the
// outcomes.
enum Outcome { UNIT, SUPPRESSED, NONE, MASKED, NO_DELIVERY, ENTERED };

struct Injected {
  uint32_t stat, mask, sr;
  // Goes into g_exec_hooks.overlay_call_depth; the rows with 1 and 2 here are expected to count as
  // UNIT, those with 0 are not.
  int32_t unit_depth;
};

// Which counter one call of each wrapper moved (-1: none, -2: several).
int outcome_of_call(const Injected& in, bool at) {
  uint64_t before[6], after[6];
  // The counters keep running across tests in the process, so an outcome can only be read as a
  // difference between two snapshots.
  overlay_loader_get_ci_skip_diag(&before[0], &before[1], &before[2], &before[3], &before[4], &before[5]);
  CPUState ctx{};
  ctx.cop0[PSX_COP0_SR] = in.sr;
  i_stat = in.stat;
  i_mask = in.mask;
  g_exec_hooks.overlay_call_depth = in.unit_depth;
  if (at) overlay_ci_at_wrapper(&ctx, 0x80010010u);
  else overlay_ci_wrapper(&ctx);
  // The depth and the interrupt registers are globals. Putting them back to 0 keeps an injected
  // interrupt or unit depth from reaching the next call or test.
  g_exec_hooks.overlay_call_depth = 0;
  i_stat = 0;
  i_mask = 0;
  overlay_loader_get_ci_skip_diag(&after[0], &after[1], &after[2], &after[3], &after[4], &after[5]);
  int moved = -1;
  for (int k = 0; k < 6; k++) {
    if (after[k] == before[k]) continue;
    // The index is kept only for the first counter that moved, and only if it rose by exactly one.
    // If counters 1 and 3 both rise, moved becomes 1 and then -2; a single counter that rose by 2
    // also gives -2. Once -2, it stays so, and it matches no Outcome.
    moved = moved == -1 && after[k] - before[k] == 1 ? k : -2;
  }
  return moved;
}

// Switches as the loader's start reads them; every other one unset.
void configure(std::initializer_list<std::pair<const char*, const char*>> env) {
  // A switch missing from this list could leak in from the caller's environment or from an earlier
  // row, so a new switch belongs here too.
  const char* all[] = {"PSX_OVERLAY_IRQ_SUPPRESS",   "PSX_OVERLAY_IRQ_RATELIMIT",   "PSX_OVERLAY_IRQ_BUDGET",
                       "PSX_OVERLAY_IRQ_NO_CDROM",   "PSX_OVERLAY_IRQ_DEFER_CDROM", "PSX_OVERLAY_IRQ_POST_PUMP"};
  for (const char* name : all) unsetenv(name);
  for (const auto& [name, value] : env) setenv(name, value, 1);
  overlay_irq_reset();
  // Emptied after the reset and before the switches are read, so that a message found afterwards
  // comes from this configuration. The rows that expect an empty message depend on it.
  overlay_loader_set_msg("%s", "");
  overlay_irq_configure_from_env();
  // The values have been read by now. Leaving them set would hand them to a later start of the
  // loader in the same process.
  for (const char* name : all) unsetenv(name);
}

TEST(OverlayIrqGate, OutcomesOfInjectedRegisters) {
  struct Row {
    const char* what;
    std::initializer_list<std::pair<const char*, const char*>> env;
    Injected in;
    int outcome;
  };
  // SR 0x401 is IEc (bit 0) with IM2 (bit 10); 0x400 and 0x001 each lack one of them. What is
  // pending is stat & mask: 4 & 1 is 0, hence NONE, while 4 & 5 is 4, the CD-ROM bit alone, which
  // the CD-ROM-only switch suppresses. With 5 & 1 only the vblank is left, so the call goes on to
  // the SR test and ends as MASKED. The second row shows the unit test winning over suppression.
  const Row rows[] = {
      {"inside a call unit", {}, {5, 5, 0x401, 1}, UNIT},
      {"inside a call unit, suppression on too", {{"PSX_OVERLAY_IRQ_SUPPRESS", "1"}}, {5, 5, 0x401, 2}, UNIT},
      {"suppressed from boot", {{"PSX_OVERLAY_IRQ_SUPPRESS", "1"}}, {5, 5, 0x401, 0}, SUPPRESSED},
      {"suppress switch beginning with 0", {{"PSX_OVERLAY_IRQ_SUPPRESS", "0x1"}}, {0, 5, 0x401, 0}, NONE},
      {"nothing pending", {}, {4, 1, 0x401, 0}, NONE},
      {"IEc clear", {}, {1, 1, 0x400, 0}, MASKED},
      {"IM2 clear", {}, {1, 1, 0x001, 0}, MASKED},
      {"CD-ROM only pending, CD-ROM-only suppression", {{"PSX_OVERLAY_IRQ_NO_CDROM", "1"}}, {4, 5, 0x401, 0},
       SUPPRESSED},
      {"vblank pending too, CD-ROM-only suppression", {{"PSX_OVERLAY_IRQ_NO_CDROM", "1"}}, {5, 5, 0x400, 0},
       MASKED},
      {"CD-ROM raised but masked, CD-ROM-only suppression", {{"PSX_OVERLAY_IRQ_NO_CDROM", "1"}}, {5, 1, 0x400, 0},
       MASKED},
  };
  for (const Row& row : rows) {
    for (int at = 0; at < 2; at++) {
      // Configured anew for each wrapper, so the second pass does not start from state the first
      // one left in the gate.
      configure(row.env);
      EXPECT_EQ(outcome_of_call(row.in, at != 0), row.outcome) << row.what << (at ? " (at)" : "");
    }
  }
}

TEST(OverlayIrqGate, RateLimitThreeLetsTheThirdSixthAndNinthCallsThrough) {
  configure({{"PSX_OVERLAY_IRQ_RATELIMIT", "3"}});
  EXPECT_STREQ(overlay_loader_last_msg(), "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 3 call(s)");
  std::vector<int> through;
  for (int call = 1; call <= 9; call++) {
    // Odd calls use the plain wrapper and even ones the wrapper with an address. Since 3, 6 and 9
    // still get through, the two must share one count.
    const int o = outcome_of_call({0, 0, 0x401, 0}, call % 2 == 0);
    if (o == NONE) through.push_back(call);
    else EXPECT_EQ(o, SUPPRESSED) << "call " << call;
  }
  EXPECT_EQ(through, (std::vector<int>{3, 6, 9}));
  int flag = 0;
  uint32_t limit = 0;
  uint64_t suppressed = 0;
  overlay_loader_get_irq_suppress(&flag, &limit, &suppressed);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(limit, 3u);
  // Nine calls less the three that got through.
  EXPECT_EQ(suppressed, 6u);
  // Set from the debug server: counts start again.
  EXPECT_EQ(overlay_loader_set_irq_suppress(7, 2), 1);
  overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
  EXPECT_EQ(suppressed, 0u);
  // With a limit of 2 and the count back at zero, the first call is suppressed and the second gets
  // through.
  EXPECT_EQ(outcome_of_call({0, 0, 0x401, 0}, false), SUPPRESSED);
  EXPECT_EQ(outcome_of_call({0, 0, 0x401, 0}, false), NONE);
}

// A limit of 0 acts as 1: the message says so, and the four calls all get as far as finding
// nothing pending.
TEST(OverlayIrqGate, RateLimitZeroChecksEveryCall) {
  configure({{"PSX_OVERLAY_IRQ_RATELIMIT", "0"}});
  EXPECT_STREQ(overlay_loader_last_msg(), "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 1 call(s)");
  for (int call = 0; call < 4; call++) EXPECT_EQ(outcome_of_call({0, 0, 0x401, 0}, false), NONE);
}

TEST(OverlayIrqGate, SwitchMessagesAsTheLoaderLeavesThem) {
  struct Row {
    const char* name;
    const char* value;
    const char* message;
  };
  // The budget row shows that values may be hexadecimal: 0x3e8 is reported as 1000. The last two
  // rows, a switch of "0" and an empty rate limit, must leave the message empty.
  const Row rows[] = {
      {"PSX_OVERLAY_IRQ_SUPPRESS", "yes", "PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot"},
      {"PSX_OVERLAY_IRQ_BUDGET", "0x3e8",
       "PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every 1000 guest cycle(s)"},
      {"PSX_OVERLAY_IRQ_NO_CDROM", "1", "PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed"},
      {"PSX_OVERLAY_IRQ_DEFER_CDROM", "1",
       "PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred"},
      {"PSX_OVERLAY_IRQ_POST_PUMP", "1",
       "PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled"},
      {"PSX_OVERLAY_IRQ_POST_PUMP", "0", ""},
      {"PSX_OVERLAY_IRQ_RATELIMIT", "", ""},
  };
  for (const Row& row : rows) {
    configure({{row.name, row.value}});
    EXPECT_STREQ(overlay_loader_last_msg(), row.message) << row.name << "=" << row.value;
  }
  // The gate's settings outlive a test, so the last row's switch is taken back here.
  configure({});
}

// A RAM handler, reached through the vector's lui/addiu pair, that keeps the
// I_STAT it sees at 0x80000300, acknowledges everything and returns:
//   lui k0, 0x1F80 / lw k1, 0x1070(k0) / nop / sw k1, 0x300(zero)
//   sw zero, 0x1070(k0) / mfc0 k0, EPC / nop / jr k0 / rfe
class OverlayIrqDelivery : public OverlayMachine {
 protected:
  void SetUp() override {
    OverlayMachine::SetUp();
    const uint32_t handler[] = {0x3C1A1F80u, 0x8F5B1070u, 0x00000000u, 0xAC1B0300u, 0xAF401070u,
                                0x401A7000u, 0x00000000u, 0x03400008u, 0x42000010u};
    // The two immediates add up to 0x80000200, where the nine handler words are written below.
    // Moving the handler means changing this pair as well.
    psx_write_word(0x80000080u, 0x3C1A8000u);  // lui k0, 0x8000
    psx_write_word(0x80000084u, 0x275A0200u);  // addiu k0, k0, 0x200
    for (uint32_t i = 0; i < 9; i++) psx_write_word(0x80000200u + 4 * i, handler[i]);
    // A value the handler does not store in these tests: finding it unchanged afterwards means the
    // handler never ran.
    psx_write_word(0x80000300u, 0xFFFFFFFFu);
    // Past the quiet time the core keeps after an earlier test's delivery.
    psx_advance_cycles(1000000);
  }
  void TearDown() override {
    // Settings and interrupt registers are process-wide, so a switch or a pending bit left here
    // would change the outcome of the next test.
    configure({});
    i_stat = 0;
    i_mask = 0;
    s_ctx.cop0[PSX_COP0_SR] = 0;
  }
  // Vblank and CD-ROM raised and enabled, interrupts on; one check at a
  // block end of shard code.
  void check_with_both_pending() {
    i_mask = 5;
    i_stat = 5;
    // The two registers were assigned directly, so the Cause IP2 bit is brought up to date by
    // hand, once both have their new values.
    psx_irq_refresh_cause_ip2();
    s_ctx.cop0[PSX_COP0_SR] = 0x401;
    s_ctx.gpr[31] = kReturn;
    overlay_ci_at_wrapper(&s_ctx, 0x80100004u);
  }
};

TEST_F(OverlayIrqDelivery, WithoutDeferralTheHandlerSeesTheCdromInterrupt) {
  configure({});
  check_with_both_pending();
  // 5 is vblank (1) plus CD-ROM (4). The handler then writes zero to I_STAT, which acknowledges
  // both, hence the 0 below.
  EXPECT_EQ(psx_read_word(0x80000300u), 5u);
  EXPECT_EQ(i_stat, 0u);
}

TEST_F(OverlayIrqDelivery, DeferralHidesTheCdromBitFromTheHandlerAndLeavesItSet) {
  configure({{"PSX_OVERLAY_IRQ_DEFER_CDROM", "1"}});
  uint64_t entered0 = 0, entered1 = 0;
  overlay_loader_get_ci_skip_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &entered0);
  check_with_both_pending();
  overlay_loader_get_ci_skip_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &entered1);
  EXPECT_EQ(entered1 - entered0, 1u);
  // Of the pending 5, bit 4 is held back and the handler reads 1. Its write of zero to I_STAT
  // clears what it could see, yet the held bit must be there again afterwards, which leaves 4.
  EXPECT_EQ(psx_read_word(0x80000300u), 1u) << "the handler saw only the vblank";
  EXPECT_EQ(i_stat, 4u) << "the CD-ROM interrupt is still pending";
}

}  // namespace

namespace {

TEST_F(OverlayIrqDelivery, ABudgetAllowsOneCheckPerThousandGuestCycles) {
  configure({{"PSX_OVERLAY_IRQ_BUDGET", "1000"}});
  const Injected idle = {0, 0, 0x401, 0};
  EXPECT_EQ(outcome_of_call(idle, true), NONE) << "the first check";
  EXPECT_EQ(outcome_of_call(idle, false), SUPPRESSED);
  psx_advance_cycles(999);
  // 999 cycles after the first check is one short of the budget. This suppressed call must not
  // restart the interval, or the single cycle added next would not be enough to let a check
  // through.
  EXPECT_EQ(outcome_of_call(idle, true), SUPPRESSED);
  psx_advance_cycles(1);
  EXPECT_EQ(outcome_of_call(idle, true), NONE);
  EXPECT_EQ(outcome_of_call(idle, true), SUPPRESSED);
}

// After a native function returns, the pump checks at the address it left:
// the function here makes no check of its own.
TEST_F(OverlayIrqDelivery, ThePostDispatchPumpDeliversWhatTheNativeCodeLeftPending) {
  overlay_fixture_put_code();
  cache_.put_shard("gcc", "00100000_00000001.so", OVERLAY_TEST_SHARD_LOOP, overlay_fixture_manifest());
  for (const bool pump : {false, true}) {
    SCOPED_TRACE(pump ? "pump on" : "pump off");
    // The switch is read when the loader starts, so it is set before start_loader and removed
    // right after it.
    if (pump) setenv("PSX_OVERLAY_IRQ_POST_PUMP", "1", 1);
    start_loader();
    unsetenv("PSX_OVERLAY_IRQ_POST_PUMP");
    // Written again in each round, so that a value stored by the handler in one round cannot pass
    // for a delivery in the next.
    psx_write_word(0x80000300u, 0xFFFFFFFFu);
    psx_advance_cycles(1000000);
    i_mask = 1;
    i_stat = 1;
    psx_irq_refresh_cause_ip2();
    s_ctx.cop0[PSX_COP0_SR] = 0x401;
    // The native function runs in both rounds; the pump changes only what happens to the pending
    // vblank once it has returned.
    ASSERT_EQ(dispatch(kDataFirstEntry), 1);
    EXPECT_EQ(psx_read_word(0x80000300u), pump ? 1u : 0xFFFFFFFFu);
    EXPECT_EQ(i_stat, pump ? 0u : 1u);
    // Without the pump the vblank is still raised here, and it must not be pending when the next
    // round starts the loader.
    i_stat = 0;
    s_ctx.cop0[PSX_COP0_SR] = 0;
  }
}

}  // namespace
