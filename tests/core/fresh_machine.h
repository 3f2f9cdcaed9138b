#pragma once
// The start every guest machine of the core tests shares.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/dispatch.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_scheduler.h"
#include "host/machine_assembly.h"
#include "tests/support/fixtures.h"

// The console's devices wired behind the core (as start-up does), the bus
// initialised on rom (zero-filled to 512 KiB) written to dir, the CPU record
// as start-up leaves it, clock and interrupt controller reset, and no
// call bail or scheduler return pending. Returns what start-up printed. The
// caller activates its BIOS backend.
inline std::string fresh_machine(const TempDir& dir, std::vector<uint8_t> rom, CPUState* ctx) {
  rom.resize(PSX_BIOS_ROM_SIZE, 0);
  const std::string path = dir.file("bios.bin");
  if (!kestrom_write_file(path, rom)) {
    ADD_FAILURE() << "cannot write " << path;
    return {};
  }
  machine_assemble();
  memory_init(path.c_str());
  testing::internal::CaptureStdout();
  psx_cpu_state_init(ctx);
  std::string startup = testing::internal::GetCapturedStdout();
  psx_cycles_reset_for_boot();
  interrupts_init();
  g_psx_call_bail = 0;
  g_sched_return_tcb = 0;
  g_sched_top_level_resume = 0;
  g_return_to_lobby_req = 0;
  return startup;
}
