/*
 * Puts the machine into a known state before each test and undoes the global changes afterwards.
 * The helpers build guest state by writing words through the emulated bus, so a scene is laid out
 * in guest RAM and ctx_ keeps the values SetUp gave it. Scenes start from install_kernel, which
 * clears every thread block, and then fill the blocks they need.
 */
#include "tests/core/irq_machine.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/dispatch.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_bios_backend.h"
#include "core/psx_cycles.h"
#include "core/psx_fiber.h"
#include "core/psx_scheduler.h"
#include "tests/core/fresh_machine.h"

void IrqMachine::SetUp() {
  setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
  (void)fresh_machine(dir_, {}, &ctx_);
  ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
  g_irq_log = {};
  ctx_.gpr[29] = kMachineStack;
  ctx_.cop0[PSX_COP0_SR] = 0;
}

void IrqMachine::TearDown() {
  psx_scheduler_set_devices(nullptr);
  interrupts_set_vblank_cycles(PSX_NTSC_FRAME_CYCLES);
  // Guest threads of this test end with it; fibers that are not running are
  // freed.
  PsxFiber self = psx_fiber_current();
  for (PsxHostThread& e : g_psx_fibers.host_threads) {
    // The running fiber cannot free its own stack, so it is skipped, though its slot is still
    // cleared.
    if (e.in_use && e.owns_fiber && e.fiber && e.fiber != self) psx_fiber_destroy(e.fiber);
    std::memset(&e, 0, sizeof e);
  }
}

uint32_t IrqMachine::word(uint32_t addr) const { return psx_read_word(addr); }
void IrqMachine::set_word(uint32_t addr, uint32_t value) { psx_write_word(addr, value); }

void IrqMachine::set_vector(uint32_t handler) {
  set_word(0x80000080u, kLuiK0_8000);
  // addiu sign-extends its immediate: 0x80005500 encodes as 0x275A5500, but a low half of 0x8000
  // or more would land 64 KiB too low.
  set_word(0x80000084u, kAddiuK0K0 | (handler & 0xFFFF));
}

void IrqMachine::install_kernel() {
  set_word(0x80000108u, kCurTcbPtrWord);
  set_word(0x80000110u, kTcbArray);
  set_word(0x80000114u, 192u * kTcbCount);
  set_current_tcb(0);
  for (uint32_t i = 0; i < kTcbCount; i++) make_tcb(i, 0x1000, 0, 0);
}

void IrqMachine::make_tcb(uint32_t i, uint32_t status, uint32_t resume_pc, uint32_t saved_sr,
                          std::initializer_list<std::pair<uint32_t, uint32_t>> regs) {
  const uint32_t t = tcb_addr(i);
  for (uint32_t off = 0; off < 192; off += 4) set_word(t + off, 0);
  set_word(t, status);
  set_word(t + 0x88, resume_pc);
  set_word(t + 0x94, saved_sr);
  // Register n is saved at 8 + 4n, so s0 (16) sits at 0x48 and ra (31) at 0x84, just below the pc.
  for (const auto& r : regs) set_word(t + 8 + 4 * r.first, r.second);
}

std::string IrqMachine::crash_text() const {
  std::vector<uint8_t> bytes;
  if (!kestrom_read_file(dir_.file("psx_crash.txt"), &bytes)) return "(no crash file)";
  return std::string(bytes.begin(), bytes.end());
}

void IrqMachine::two_thread_scene(uint32_t a1_index, uint32_t b_status) {
  install_kernel();
  // Thread A stores s4 at s5 + 0x88, making its own saved pc the resume point before it switches.
  make_tcb(0, 0x4000, kUnitThreadA, 0,
           {{16, 5}, {17, tcb_addr(a1_index)}, {18, 0}, {20, kUnitThreadAResume}, {21, tcb_addr(0)}});
  make_tcb(1, b_status, kUnitThreadB, 0);
  set_current_tcb(tcb_addr(0));
}

void IrqMachine::fake_vblank(uint32_t cycles, void (*tick)(void)) {
  PsxSchedulerDevices d = *psx_scheduler_default_devices();
  d.gpu_vblank_tick = tick;
  psx_scheduler_set_devices(&d);
  interrupts_set_vblank_cycles(cycles);
}

void IrqMachine::expect_stop(const std::function<void()>& fn, const std::string& text) {
  EXPECT_EXIT(
      {
        if (chdir(dir_.path().c_str()) != 0) std::_Exit(3);
        fn();
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(crash_text(), text + "\n");
}
