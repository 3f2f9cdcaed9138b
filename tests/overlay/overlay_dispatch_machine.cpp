#include "tests/overlay/overlay_dispatch_machine.h"

#include <cstring>

#include "bench/blank_machine.h"
#include "core/code_tracking.h"
#include "core/memory.h"
#include "machine/machine_assembly.h"
#include "overlay/overlay_loader.h"

CPUState OverlayMachine::s_ctx{};
bool OverlayMachine::s_ready = false;

void OverlayMachine::SetUpTestSuite() {
  if (!s_ready) s_ready = bench_boot_blank_machine(&s_ctx);
}

void OverlayMachine::SetUp() {
  ASSERT_TRUE(s_ready);
  std::memset(ram, 0, PSX_RAM_SIZE);
  dirty_ram_reset_for_boot();
  g_overlay_region_floor = 0x98000;
  s_ctx.cop0[PSX_COP0_SR] = 0;
  machine_register_exec_hooks();  // as the run has them when the loader starts
}

void OverlayMachine::start_loader() {
  overlay_loader_init(cache_.cache_dir().c_str(), kTestGame, kTestConfigHash);
  // The run powers the machine on after the set-up worker started the loader.
  dirty_ram_reset_for_boot();
  overlay_loader_power_on();
}

int OverlayMachine::dispatch(uint32_t pc, uint32_t a0, uint32_t a1) {
  s_ctx.pc = 0;
  s_ctx.gpr[4] = a0;
  s_ctx.gpr[5] = a1;
  s_ctx.gpr[31] = kReturn;
  return overlay_loader_dispatch(&s_ctx, pc);
}
