#pragma once
// A small machine for the interrupt and scheduler tests: a blank BIOS image,
// the CPU record, clock and interrupt controller reset, the BIOS backend
// active (its table is the one of tests/core/irq_units.cpp), and helpers that
// lay out the kernel's thread control blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/cpu_state.h"
#include "tests/core/irq_units.h"
#include "tests/support/fixtures.h"

enum : uint32_t {
  kMachineStack = 0x801FFF00u,
  kCurTcbPtrWord = 0x80006000u,  // the kernel word at 0x108 points here
  kTcbArray = 0x80006100u,
  kTcbCount = 33,
  kSentinel = 0x80000048u,
  // lui k0, 0x8000 / addiu k0, k0, lo: the RAM vector's first two words.
  kLuiK0_8000 = 0x3C1A8000u,
  kAddiuK0K0 = 0x275A0000u,
  kIrqCdrom = 1u << 2,
};

constexpr uint32_t tcb_addr(uint32_t i) { return kTcbArray + 192u * i; }

class IrqMachine : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  uint32_t word(uint32_t addr) const;
  void set_word(uint32_t addr, uint32_t value);
  // Points the RAM vector at handler (which must lie in 0x80000000-0x80007FFF).
  void set_vector(uint32_t handler);
  // The kernel words: current-TCB pointer, TCB array of kTcbCount blocks, all
  // free; current = 0.
  void install_kernel();
  // Fills TCB i: status, resume pc, SR (as saved, mode bits pushed) and the
  // given registers (others 0).
  void make_tcb(uint32_t i, uint32_t status, uint32_t resume_pc, uint32_t saved_sr,
                std::initializer_list<std::pair<uint32_t, uint32_t>> regs = {});
  uint32_t tcb_reg(uint32_t i, uint32_t reg) const { return word(tcb_addr(i) + 8 + 4 * reg); }
  uint32_t tcb_pc(uint32_t i) const { return word(tcb_addr(i) + 0x88); }
  uint32_t current_tcb() const { return word(kCurTcbPtrWord); }
  void set_current_tcb(uint32_t tcb) { set_word(kCurTcbPtrWord, tcb); }
  // Kernel with thread A (TCB 0, current) about to run the thread-A unit,
  // which calls ChangeThread(TCB a1_index); thread B (TCB 1) with b_status
  // runs the thread-B unit. A's s0 starts at 5.
  void two_thread_scene(uint32_t a1_index, uint32_t b_status);
  // Installs a vblank every `cycles` cycles whose GPU tick calls tick.
  void fake_vblank(uint32_t cycles, void (*tick)(void));
  // The crash file a death test's child left in the scratch folder.
  std::string crash_text() const;
  // Runs fn in a child process started in the scratch folder and expects the
  // run to stop (exit code 1) leaving text plus a newline as its crash file.
  void expect_stop(const std::function<void()>& fn, const std::string& text);

  TempDir dir_;
  CPUState ctx_{};
};
