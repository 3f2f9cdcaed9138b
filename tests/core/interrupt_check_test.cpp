// The interrupt check and exception delivery, driven through the hand-written
// handler units of tests/core/irq_units.cpp.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/cop0_sr.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/interrupt_check.h"
#include "core/interrupts.h"
#include "core/irq_context_ring.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_scheduler.h"
#include "debug/event_ring.h"
#include "tests/core/irq_machine.h"
#include "tests/core/timing_fakes.h"

namespace {

constexpr uint32_t kV0 = 2, kV1 = 3, kS7 = 23, kK0 = 26, kK1 = 27, kRa = 31;
constexpr uint32_t kSrIrqOn = 0x401;  // IEc and IM2

uint64_t deliveries() {
  uint64_t n = 0;
  psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &n, nullptr);
  return n;
}
uint64_t reentry_blocks() {
  uint64_t n = 0;
  psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &n);
  return n;
}
uint64_t cooldown_left() {
  uint64_t n = 0;
  psx_get_freeze_diag(nullptr, nullptr, nullptr, &n, nullptr, nullptr);
  return n;
}
const IrqCtxEntry& last_irqctx() { return *irqctx_ring_get(g_irqctx_seq - 1); }

// Details of the events of one kind recorded since seq.
std::vector<int> events_since(uint64_t seq, int kind) {
  std::vector<int> out;
  for (uint64_t s = seq; s < event_ring_seq(); s++) {
    EventRingEntry e = event_ring_get(s);
    if (e.kind == kind) out.push_back(e.detail);
  }
  return out;
}

class InterruptCheckTest : public IrqMachine {
 protected:
  // A CD-ROM interrupt pending and enabled, interrupts on in SR.
  void raise_cdrom() {
    i_mask = kIrqCdrom;
    i_stat = kIrqCdrom;
    psx_irq_refresh_cause_ip2();
    ctx_.cop0[PSX_COP0_SR] = kSrIrqOn;
  }
};

TEST_F(InterruptCheckTest, DeliveredInterruptRunsRamVectorHandlerAndRfeRestoresRegisters) {
  set_vector(kUnitAckHandler);
  raise_cdrom();
  ctx_.gpr[kS7] = 0;  // the handler acknowledges everything
  ctx_.gpr[kV0] = 0xDEAD;
  ctx_.gpr[kV1] = 0x3333;
  ctx_.gpr[kK0] = 0x1234;
  ctx_.gpr[kRa] = 0;
  psx_dispatch(&ctx_, kUnitMain);

  ASSERT_EQ(g_irq_log.entries[U_ACK], 1u);
  const UnitEntrySnapshot& h = g_irq_log.last[U_ACK];
  EXPECT_EQ(h.k0, kUnitAckHandler);              // the vector's lui/addiu result
  EXPECT_EQ(h.sr, 0x404u);                       // mode bits pushed: IEc off
  EXPECT_EQ(h.cause & 0x7Cu, 0u);                // exception code 0: interrupt
  EXPECT_EQ(h.cause & PSX_CAUSE_IP2, PSX_CAUSE_IP2);
  EXPECT_EQ(h.epc, kUnitMainNext);
  EXPECT_EQ(h.in_exception, 1u);
  EXPECT_EQ(h.exec_phase, 3);
  EXPECT_EQ(h.dispatch_depth, 1);  // the handler's own dispatcher, depth reset under it

  // The interrupted block continued natively once, with v0 and k0 put back.
  EXPECT_EQ(g_irq_log.entries[U_MAIN_NEXT], 1u);
  EXPECT_EQ(ctx_.gpr[kV0], 11u);
  EXPECT_EQ(ctx_.gpr[kV1], 0x3333u);
  EXPECT_EQ(ctx_.gpr[kK0], 0x1234u);
  EXPECT_EQ(ctx_.cop0[PSX_COP0_SR], kSrIrqOn);
  EXPECT_EQ(ctx_.cop0[PSX_COP0_EPC], kUnitMainNext);
  EXPECT_EQ(g_exception_real_epc, kUnitMainNext);
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(psx_get_in_exception(), 0u);
  EXPECT_EQ(deliveries(), 1u);

  const IrqCtxEntry& e = last_irqctx();
  EXPECT_EQ(e.epc, kUnitMainNext);
  EXPECT_EQ(e.exit_pc, kUnitMainNext);
  EXPECT_EQ(e.reason, PSX_EXC_REASON_RFE);
  EXPECT_EQ(e.restored, 1u);
  EXPECT_EQ(e.same_thread, 0u);  // no kernel thread exists
  EXPECT_EQ(e.v0_exit, 0x55u);
  EXPECT_EQ(e.v0_saved, 1u);
  EXPECT_EQ(e.i_stat, kIrqCdrom);
  EXPECT_EQ(e.sr, kSrIrqOn);
}

TEST_F(InterruptCheckTest, BevSetDeliversToRomVector) {
  raise_cdrom();
  ctx_.cop0[PSX_COP0_SR] = PSX_SR_AT_RESET | kSrIrqOn;
  ctx_.gpr[kS7] = 0;
  ctx_.gpr[kK0] = 0x1234;
  ctx_.gpr[kRa] = 0;
  psx_dispatch(&ctx_, kUnitMain);

  EXPECT_EQ(g_irq_log.entries[U_ROM], 1u);
  EXPECT_EQ(g_irq_log.entries[U_ACK], 0u);
  EXPECT_EQ(g_irq_log.last[U_ROM].k0, 0x1234u);  // no vector words were run
  EXPECT_EQ(g_irq_log.last[U_ROM].sr, PSX_SR_AT_RESET | 0x404u);
  EXPECT_EQ(g_irq_log.last[U_ROM].epc, kUnitMainNext);
  EXPECT_EQ(ctx_.gpr[kV0], 11u);
  EXPECT_EQ(ctx_.cop0[PSX_COP0_SR], PSX_SR_AT_RESET | kSrIrqOn);
}

// The vector's second word names the register that receives the address.
struct VectorCase {
  uint32_t w0, w1;
  uint32_t k0_after, k1_after;
};

class VectorWordsTest : public InterruptCheckTest, public ::testing::WithParamInterface<VectorCase> {};

TEST_P(VectorWordsTest, HandlerIsHighHalfPlusSignExtendedLow) {
  const VectorCase& c = GetParam();
  set_word(0x80000080u, c.w0);
  set_word(0x80000084u, c.w1);
  raise_cdrom();
  ctx_.gpr[kK0] = 0x11111111u;
  ctx_.gpr[kK1] = 0x22222222u;
  ctx_.gpr[kRa] = 0;
  psx_check_interrupts_at(&ctx_, kUnitMainNext);
  // 0xBFC10000 + (int16)0x8000 = 0xBFC08000: the end unit ran as handler.
  ASSERT_EQ(g_irq_log.entries[U_END], 1u);
  EXPECT_EQ(g_irq_log.last[U_END].k0, c.k0_after);
  EXPECT_EQ(g_irq_log.last[U_END].epc, kUnitMainNext);
}

INSTANTIATE_TEST_SUITE_P(Registers, VectorWordsTest,
                         ::testing::Values(VectorCase{0x3C1ABFC1u, 0x275A8000u, 0xBFC08000u, 0x22222222u},
                                           VectorCase{0x3C1ABFC1u, 0x277B8000u, 0x11111111u, 0xBFC08000u},
                                           VectorCase{0x3C1ABFC1u, 0x27408000u, 0x11111111u, 0x22222222u}));

// EPC choice: the check's resume pc when it can be resumed, else the sentinel.
struct EpcCase {
  uint32_t resume_pc;
  bool valid;
};

class EpcChoiceTest : public InterruptCheckTest, public ::testing::WithParamInterface<EpcCase> {};

TEST_P(EpcChoiceTest, ValidResumePcOrSentinel) {
  const EpcCase& c = GetParam();
  set_vector(kUnitRetHandler);
  set_word(kSentinel, 0xFFFFFFFFu);
  raise_cdrom();
  ctx_.gpr[kV0] = 0xABCD;
  psx_check_interrupts_at(&ctx_, c.resume_pc);

  ASSERT_EQ(g_irq_log.entries[U_RET], 1u);
  const uint32_t epc = c.valid ? c.resume_pc : kSentinel;
  EXPECT_EQ(g_irq_log.last[U_RET].epc, epc);
  EXPECT_EQ(ctx_.cop0[PSX_COP0_EPC], epc);
  EXPECT_EQ(g_exception_real_epc, epc);
  // The sentinel holds a nop whenever it is used.
  EXPECT_EQ(word(kSentinel), c.valid ? 0xFFFFFFFFu : 0u);
  const IrqCtxEntry& e = last_irqctx();
  EXPECT_EQ(e.epc, epc);
  EXPECT_EQ(e.resume_pc, c.resume_pc);
  EXPECT_EQ(e.reason, c.valid ? PSX_EXC_REASON_RFE : PSX_EXC_REASON_SENTINEL);
  EXPECT_EQ(e.restored, 1u);
  EXPECT_EQ(ctx_.gpr[kV0], 0xABCDu);
  EXPECT_EQ(psx_get_in_exception(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, EpcChoiceTest,
    ::testing::Values(EpcCase{0xBFC03008u, true},   // BIOS ROM
                      EpcCase{0x80001000u, true},   // RAM, KSEG0
                      EpcCase{0x00001000u, true},   // RAM, KUSEG
                      EpcCase{0xA01FFFFCu, true},   // last RAM word, KSEG1
                      EpcCase{0x80200000u, false},  // above 2 MiB physical
                      EpcCase{0xBFC03002u, false},  // not word-aligned
                      EpcCase{0x00000000u, false},  // nothing to resume
                      EpcCase{0x1F000000u, false},  // expansion region
                      EpcCase{0xBFC80000u, false},  // past the ROM
                      EpcCase{0x80000048u, false}));  // the sentinel itself

TEST_F(InterruptCheckTest, TopLevelResumeUsesRecordPcWhenNoResumePc) {
  set_vector(kUnitRetHandler);
  raise_cdrom();
  g_sched_top_level_resume = 1;
  ctx_.pc = 0xBFC03000u;
  psx_check_interrupts(&ctx_);
  g_sched_top_level_resume = 0;
  EXPECT_EQ(g_irq_log.last[U_RET].epc, 0xBFC03000u);
}

TEST_F(InterruptCheckTest, NestingDepthTwoAllowedThirdRefused) {
  set_vector(kUnitNestHandler);
  raise_cdrom();  // never acknowledged: pending through all handlers
  event_ring_clear();
  psx_check_interrupts_at(&ctx_, kUnitMainNext);

  EXPECT_EQ(g_irq_log.entries[U_NEST], 2u);
  EXPECT_EQ(deliveries(), 2u);
  EXPECT_GE(reentry_blocks(), 1u);
  // The nested entry: EPC is the outer handler's next block, SR pushed twice
  // (with IEc set by the outer handler in between).
  EXPECT_EQ(g_irq_log.last[U_NEST].epc, kUnitNestResume);
  EXPECT_EQ(g_irq_log.last[U_NEST].sr, 0x414u);
  EXPECT_EQ(events_since(0, EVRING_IRQ_DELIVER).size(), 2u);
  EXPECT_EQ(events_since(0, EVRING_IRQ_GATE), std::vector<int>({1}));
  // Both runs unwound: the outer EPC is the one the caller resumes at.
  EXPECT_EQ(psx_get_in_exception(), 0u);
  EXPECT_EQ(ctx_.cop0[PSX_COP0_SR], kSrIrqOn);
  EXPECT_EQ(ctx_.cop0[PSX_COP0_EPC], kUnitNestResume);  // written by the nested delivery
  EXPECT_EQ(irqctx_ring_get(g_irqctx_seq - 2)->exit_pc, kUnitMainNext);
  EXPECT_EQ(irqctx_ring_get(g_irqctx_seq - 1)->exit_pc, kUnitNestResume);
}

// The nested delivery's EPC when the outer one came from interpreted code
// that published a resume pc: cleared while the handler runs (the default),
// the handler's own block; kept, the interrupted code's pc.
TEST_F(InterruptCheckTest, ClearResumeLatchSwitchDecidesTheNestedEpc) {
  constexpr uint32_t kInterpreted = 0x80123450u;
  struct Row {
    const char* value;
    uint32_t nested_epc;
  };
  static constexpr Row kRows[] = {{nullptr, kUnitNestResume}, {"", kUnitNestResume}, {"1", kUnitNestResume},
                                  {"7", kUnitNestResume},      {"0", kInterpreted},    {"00", kInterpreted}};
  const Row* r = switch_row("InterruptCheckTest.ClearResumeLatchSwitchDecidesTheNestedEpc",
                            "PSX_EXC_CLEAR_RESUME_LATCH", kRows);
  if (r == nullptr) return;
  set_vector(kUnitNestHandler);
  raise_cdrom();
  g_dirty_safe_resume_pc = kInterpreted;
  psx_check_interrupts(&ctx_);
  g_dirty_safe_resume_pc = 0;
  EXPECT_EQ(g_irq_log.entries[U_NEST], 2u);
  EXPECT_EQ(g_irq_log.last[U_NEST].epc, r->nested_epc);
}

struct CooldownCase {
  uint32_t i_stat;
  uint32_t i_mask;
  uint32_t ack;  // what the handler writes to I_STAT
  uint64_t cooldown;
};

class CooldownTest : public InterruptCheckTest, public ::testing::WithParamInterface<CooldownCase> {};

TEST_P(CooldownTest, NextDeliveryWaitsForTheCooldown) {
  const CooldownCase& c = GetParam();
  set_vector(kUnitAckHandler);
  i_mask = c.i_mask;
  i_stat = c.i_stat;
  ctx_.cop0[PSX_COP0_SR] = kSrIrqOn;
  ctx_.gpr[kS7] = c.ack;
  psx_check_interrupts_at(&ctx_, kUnitMainNext);
  ASSERT_EQ(deliveries(), 1u);
  EXPECT_EQ(cooldown_left(), c.cooldown);

  i_stat = c.i_stat;  // the same interrupt again
  if (c.cooldown > 0) {
    psx_advance_cycles((uint32_t)c.cooldown - 1);
    psx_check_interrupts_at(&ctx_, kUnitMainNext);
    EXPECT_EQ(deliveries(), 1u) << "delivered one cycle early";
    psx_advance_cycles(1);
  }
  psx_check_interrupts_at(&ctx_, kUnitMainNext);
  EXPECT_EQ(deliveries(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, CooldownTest,
    ::testing::Values(CooldownCase{kIrqCdrom, kIrqCdrom, 0, 0x80},                    // acknowledged
                      CooldownCase{kIrqCdrom, kIrqCdrom, 0xFFFFFFFFu, 0x2000},        // still pending, same
                      CooldownCase{0x0Cu, 0x0Cu, ~0x08u, 0x80},                       // pending but changed
                      CooldownCase{0x84u, 0x84u, ~0x80u, 0},                          // SIO acknowledged
                      CooldownCase{0x84u, 0x84u, ~0x04u, 0}));                        // SIO still pending

TEST_F(InterruptCheckTest, GateRefusalLoggedOncePerChange) {
  // A software interrupt requested and enabled, but IEc clear.
  auto refused_software_irq = [this] {
    ctx_.cop0[PSX_COP0_SR] = 0x100;
    ctx_.cop0[PSX_COP0_CAUSE] = 0x100;
    psx_check_interrupts_at(&ctx_, kUnitMainNext);
  };
  event_ring_clear();
  for (int i = 0; i < 3; i++) refused_software_irq();
  EXPECT_EQ(events_since(0, EVRING_IRQ_GATE), std::vector<int>({3}));

  // A delivery, then the same request inside the cooldown: a new reason.
  set_vector(kUnitAckHandler);
  ctx_.cop0[PSX_COP0_CAUSE] = 0;
  raise_cdrom();
  ctx_.gpr[kS7] = 0;
  psx_check_interrupts_at(&ctx_, kUnitMainNext);
  ASSERT_EQ(deliveries(), 1u);
  refused_software_irq();
  refused_software_irq();
  EXPECT_EQ(events_since(0, EVRING_IRQ_GATE), std::vector<int>({3, 2}));

  psx_advance_cycles(0x80);
  refused_software_irq();
  refused_software_irq();
  EXPECT_EQ(events_since(0, EVRING_IRQ_GATE), std::vector<int>({3, 2, 3}));
  EXPECT_EQ(deliveries(), 1u);
}

TEST_F(InterruptCheckTest, CooldownRefusalIsLoggedAsGateTwo) {
  set_vector(kUnitAckHandler);
  raise_cdrom();
  ctx_.gpr[kS7] = 0;
  psx_check_interrupts_at(&ctx_, kUnitMainNext);
  event_ring_clear();
  i_stat = kIrqCdrom;
  psx_check_interrupts_at(&ctx_, kUnitMainNext);
  psx_check_interrupts_at(&ctx_, kUnitMainNext);
  EXPECT_EQ(events_since(0, EVRING_IRQ_GATE), std::vector<int>({2}));
}

TEST_F(InterruptCheckTest, SrMaskedFastPathNeitherDeliversNorLogs) {
  set_vector(kUnitAckHandler);
  i_mask = kIrqCdrom;
  i_stat = kIrqCdrom;
  ctx_.cop0[PSX_COP0_SR] = PSX_SR_IEC;  // IM2 clear
  const uint64_t seq = event_ring_seq();
  uint64_t entries = 0, masked = 0, evaluations = 0;
  psx_interrupt_check_path_diag(&entries, nullptr, nullptr, nullptr, nullptr, nullptr);
  const uint64_t entries0 = entries;
  psx_check_interrupts_at(&ctx_, kUnitMainNext);
  psx_interrupt_check_path_diag(&entries, &masked, nullptr, nullptr, &evaluations, nullptr);
  EXPECT_EQ(entries, entries0 + 1);
  EXPECT_EQ(masked, 1u);
  EXPECT_EQ(evaluations, 0u);
  EXPECT_EQ(event_ring_seq(), seq);
  EXPECT_EQ(g_irq_log.entries[U_ACK], 0u);
}

TEST_F(InterruptCheckTest, NothingPendingTakesTheFastPath) {
  ctx_.cop0[PSX_COP0_SR] = kSrIrqOn;
  psx_check_interrupts_at(&ctx_, kUnitMainNext);
  psx_check_interrupts_at(&ctx_, kUnitMainNext);
  uint64_t nothing = 0, total = 0;
  psx_interrupt_check_path_diag(nullptr, nullptr, &nothing, &total, nullptr, nullptr);
  EXPECT_EQ(nothing, 2u);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(psx_interrupt_fast_maintenance(), 2u);
}

// Polls that note their calls: which one (N) and at what pc.
std::vector<std::pair<int, uint32_t>> g_poll_calls;
template <int N>
void noting_poll(CPUState*, uint32_t pc) {
  g_poll_calls.push_back({N, pc});
}

TEST_F(InterruptCheckTest, SafePointPollsRunInRankOrderAtTheMaintenanceStep) {
  g_poll_calls.clear();
  ASSERT_EQ(psx_safe_point_poll_register(noting_poll<1>, 40), 1);
  ASSERT_EQ(psx_safe_point_poll_register(noting_poll<2>, 10), 1);
  ASSERT_EQ(psx_safe_point_poll_register(noting_poll<3>, 40), 1);
  ASSERT_EQ(psx_safe_point_poll_register(noting_poll<2>, 5), 1);  // listed already: keeps rank 10
  ctx_.cop0[PSX_COP0_SR] = kSrIrqOn;
  // Nothing pending: the fast path polls at every 16,384th check.
  for (uint32_t i = 1; i < 16384; i++) psx_check_interrupts_at(&ctx_, kUnitMainNext);
  EXPECT_TRUE(g_poll_calls.empty());
  psx_check_interrupts_at(&ctx_, kUnitMainNext);
  const std::vector<std::pair<int, uint32_t>> want = {{2, kUnitMainNext}, {1, kUnitMainNext}, {3, kUnitMainNext}};
  EXPECT_EQ(g_poll_calls, want);

  g_poll_calls.clear();
  psx_safe_point_poll_unregister(noting_poll<1>);
  psx_safe_point_poll_unregister(noting_poll<1>);  // not listed: nothing happens
  psx_safe_point_polls_run(&ctx_, 0x80012340u);
  const std::vector<std::pair<int, uint32_t>> left = {{2, 0x80012340u}, {3, 0x80012340u}};
  EXPECT_EQ(g_poll_calls, left);
  psx_safe_point_poll_unregister(noting_poll<2>);
  psx_safe_point_poll_unregister(noting_poll<3>);
}

// Interpreted code publishes its resume pc as the interpreter's safe resume
// pc; a compiled resume pc left from an earlier check must not reach the
// polls (a snapshot there would resume at the wrong address).
TEST_F(InterruptCheckTest, FastPathPollsGetTheInterpretersResumePcWhenSet) {
  g_poll_calls.clear();
  ASSERT_EQ(psx_safe_point_poll_register(noting_poll<1>, 1), 1);
  ctx_.cop0[PSX_COP0_SR] = kSrIrqOn;
  psx_irq_arm_compiled_resume_pc(0xBFC00110u);
  g_dirty_safe_resume_pc = 0x80010520u;
  for (uint32_t i = 0; i < 16384; i++) psx_check_interrupts(&ctx_);
  g_dirty_safe_resume_pc = 0;
  psx_safe_point_poll_unregister(noting_poll<1>);
  const std::vector<std::pair<int, uint32_t>> want = {{1, 0x80010520u}};
  EXPECT_EQ(g_poll_calls, want);
}

template <int... N>
int register_all(std::integer_sequence<int, N...>) {
  return (psx_safe_point_poll_register(noting_poll<100 + N>, (uint32_t)N) + ...);
}
template <int... N>
void unregister_all(std::integer_sequence<int, N...>) {
  (psx_safe_point_poll_unregister(noting_poll<100 + N>), ...);
}

TEST_F(InterruptCheckTest, SafePointPollListRefusesNullAndAnyPollBeyondItsCapacity) {
  EXPECT_EQ(psx_safe_point_poll_register(nullptr, 1), 0);
  const auto polls = std::make_integer_sequence<int, PSX_SAFE_POINT_POLLS_MAX>();
  EXPECT_EQ(register_all(polls), (int)PSX_SAFE_POINT_POLLS_MAX);
  EXPECT_EQ(psx_safe_point_poll_register(noting_poll<1>, 1), 0);
  EXPECT_EQ(psx_safe_point_poll_register(noting_poll<100>, 1), 1);  // listed already
  g_poll_calls.clear();
  psx_safe_point_polls_run(&ctx_, 4);
  ASSERT_EQ(g_poll_calls.size(), (size_t)PSX_SAFE_POINT_POLLS_MAX);
  for (uint32_t i = 0; i < PSX_SAFE_POINT_POLLS_MAX; i++) EXPECT_EQ(g_poll_calls[i].first, 100 + (int)i);
  unregister_all(polls);
  EXPECT_EQ(psx_safe_point_poll_register(noting_poll<1>, 1), 1);
  psx_safe_point_poll_unregister(noting_poll<1>);
}

TEST_F(InterruptCheckTest, DeliveryNeededAnswersAndCounts) {
  struct Row {
    uint32_t i_stat, i_mask, sr;
    int needed;
  };
  const Row rows[] = {
      {0, kIrqCdrom, kSrIrqOn, 0},          // nothing pending
      {kIrqCdrom, kIrqCdrom, 0x400, 0},     // IEc clear
      {kIrqCdrom, kIrqCdrom, 0x001, 0},     // IM2 clear
      {kIrqCdrom, kIrqCdrom, kSrIrqOn, 1},  // deliverable
  };
  for (const Row& r : rows) {
    i_stat = r.i_stat;
    i_mask = r.i_mask;
    ctx_.cop0[PSX_COP0_SR] = r.sr;
    EXPECT_EQ(psx_interrupt_delivery_needed(&ctx_), r.needed) << r.i_stat << " " << r.sr;
  }
  uint64_t deferred = 9, needed = 0, nothing = 0, masked = 0, cooldown = 9, nested = 9;
  psx_interrupt_delivery_diag(&deferred, &needed, &nothing, &masked, &cooldown, &nested);
  EXPECT_EQ(deferred, 0u);
  EXPECT_EQ(needed, 1u);
  EXPECT_EQ(nothing, 1u);
  EXPECT_EQ(masked, 2u);
  EXPECT_EQ(cooldown, 0u);
  EXPECT_EQ(nested, 0u);

  // Right after a handler returned, the cooldown answers no.
  set_vector(kUnitAckHandler);
  raise_cdrom();
  ctx_.gpr[kS7] = 0;
  psx_check_interrupts_at(&ctx_, kUnitMainNext);
  i_stat = kIrqCdrom;
  EXPECT_EQ(psx_interrupt_delivery_needed(&ctx_), 0);
  psx_interrupt_delivery_diag(nullptr, nullptr, nullptr, nullptr, &cooldown, nullptr);
  EXPECT_EQ(cooldown, 1u);
}

TEST_F(InterruptCheckTest, ContextReloadEscapeRedispatchesInsideTheHandlerRun) {
  set_vector(kUnitReloadHandler);
  raise_cdrom();
  ctx_.gpr[kV0] = 0x4242;
  EXPECT_EQ(psx_restore_state_escape(), 0u);  // outside a handler: nothing to leave
  psx_check_interrupts_at(&ctx_, kUnitMainNext);

  EXPECT_EQ(g_irq_log.entries[U_RELOAD], 1u);
  ASSERT_EQ(g_irq_log.entries[U_RET], 1u);
  EXPECT_EQ(g_irq_log.last[U_RET].in_exception, 1u);
  EXPECT_EQ(g_irq_log.last[U_RET].dispatch_depth, 1);  // reset to 0 before the re-dispatch
  const IrqCtxEntry& e = last_irqctx();
  EXPECT_EQ(e.restore_count, 1u);
  EXPECT_EQ(e.exit_pc, kUnitMainNext);
  EXPECT_EQ(ctx_.gpr[kV0], 0x4242u);
  EXPECT_EQ(psx_get_in_exception(), 0u);
}

TEST_F(InterruptCheckTest, RfeOutsideAHandlerMarksNothing) {
  EXPECT_EQ(psx_rfe_mark_escape(), 0u);
  EXPECT_EQ(g_rfe_escape_pending, 0u);
}

TEST_F(InterruptCheckTest, ResumeLatches) {
  psx_irq_arm_compiled_resume_pc(0x80010000u);
  EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80010000u);
  EXPECT_EQ(psx_last_irq_check_pc(), 0x80010000u);
  psx_irq_arm_compiled_resume_pc(0x80010002u);  // misaligned: ignored
  psx_irq_arm_compiled_resume_pc(0);
  EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80010000u);
  psx_irq_clear_resume_latches();
  EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u);
  EXPECT_EQ(psx_last_irq_check_pc(), 0u);
  EXPECT_EQ(psx_last_irq_check_cycle(), ~0ull);
}

TEST_F(InterruptCheckTest, DispatchEntryCheckSkippedAtSameCycleAndPc) {
  ctx_.cop0[PSX_COP0_SR] = 0x100;  // software interrupt refused: a full check
  ctx_.cop0[PSX_COP0_CAUSE] = 0x100;
  psx_check_interrupts_dispatch_entry(&ctx_, 0x80030000u);
  EXPECT_EQ(psx_last_irq_check_pc(), 0x80030000u);
  EXPECT_EQ(psx_last_irq_check_cycle(), psx_get_cycle_count());
  EXPECT_EQ(psx_interrupts_checked_at_current_cycle(0xA0030000u), 1);  // same low 29 bits
  EXPECT_EQ(psx_interrupts_checked_at_current_cycle(0x80030004u), 0);
  const uint64_t total = psx_interrupt_total_checks();
  psx_check_interrupts_dispatch_entry(&ctx_, 0x00030000u);
  EXPECT_EQ(psx_interrupt_total_checks(), total);
  psx_advance_cycles(1);
  EXPECT_EQ(psx_interrupts_checked_at_current_cycle(0x80030000u), 0);
  psx_check_interrupts_dispatch_entry(&ctx_, 0x80030000u);
  EXPECT_EQ(psx_interrupt_total_checks(), total + 1);
}

TEST_F(InterruptCheckTest, ResumeSnapshotSafety) {
  EXPECT_EQ(psx_irq_resume_context_snapshot_site(), 0u);
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80030000u), 1);  // no snapshot held
  struct Row {
    uint32_t site, pc, ask;
    int32_t depth;
    int safe;
  };
  const Row rows[] = {
      {1, 0x80030000u, 0x80030000u, 1, 1}, {6, 0x80030000u, 0xA0030000u, 0, 1},
      {5, 0x80030000u, 0x80030000u, 1, 0}, {7, 0x80030000u, 0x80030000u, 1, 0},
      {2, 0x80030000u, 0x80030004u, 1, 0}, {3, 0x80030000u, 0x80030002u, 1, 0},
      {4, 0x80030000u, 0x80030000u, 2, 0},
  };
  for (const Row& r : rows) {
    g_dirty_safe_resume_pc = r.pc;
    g_cosim_dirty_pump_site = r.site;
    g_psx_dispatch_depth = r.depth;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(r.ask), r.safe) << "site " << r.site;
    EXPECT_EQ(psx_irq_resume_context_snapshot_site(), r.site);
    EXPECT_EQ(psx_irq_resume_context_snapshot_pc(), r.pc);
  }
  g_dirty_safe_resume_pc = 0;
  g_cosim_dirty_pump_site = 0;
  g_psx_dispatch_depth = 0;
}

TEST_F(InterruptCheckTest, LogLinePrintsNewestVblankDelivery) {
  set_vector(kUnitAckHandler);
  ctx_.cop0[PSX_COP0_SR] = kSrIrqOn;
  i_mask = 1;
  i_stat = 1;
  ctx_.gpr[kS7] = 0;
  ctx_.gpr[kV0] = 0x1111;
  ctx_.gpr[kV1] = 0x2222;
  const uint64_t cycle = psx_get_cycle_count();
  psx_check_interrupts_at(&ctx_, kUnitMainNext);
  const uint64_t seq = g_irqctx_seq - 1;
  // A later delivery that is not a vblank does not hide it.
  psx_advance_cycles(0x80);
  raise_cdrom();
  psx_check_interrupts_at(&ctx_, kUnitMainNext);
  ASSERT_EQ(g_irqctx_seq - 1, seq + 1);

  testing::internal::CaptureStderr();
  interrupts_log_last_vblank_irqctx(nullptr);
  const std::string line = testing::internal::GetCapturedStderr();
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "kestrom: rb irqctx ? vb seq=%llu cyc=%llu restored=1 same_thr=0 reason=1 exit_pc=bfc03008 "
                "epc=bfc03008 v0_exit=00000055 v0_saved=00001111 v1_exit=00002222 v1_saved=00002222\n",
                (unsigned long long)seq, (unsigned long long)cycle);
  EXPECT_EQ(line, expected);
}

}  // namespace
