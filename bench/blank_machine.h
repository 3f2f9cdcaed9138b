#pragma once
// The guest machine the core benchmarks start from.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/cpu_state.h"
#include "core/dispatch.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_bios_backend.h"
#include "core/psx_cycles.h"
#include "host/machine_assembly.h"

// The console's devices wired behind the core, the bus on an all-zero BIOS image (written to a temporary file and removed
// again), the CPU record as start-up leaves it, clock and interrupt controller
// reset, the OpenBIOS backend active. False when the image cannot be written
// or the backend refuses.
inline bool bench_boot_blank_machine(CPUState* ctx) {
  const std::string bios = (std::filesystem::temp_directory_path() /
                            ("kestrom_bench_bios_" + std::to_string(getpid()) + ".bin"))
                               .string();
  const std::vector<uint8_t> rom(PSX_BIOS_ROM_SIZE, 0);
  FILE* f = std::fopen(bios.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(rom.data(), 1, rom.size(), f) == rom.size();
  if (std::fclose(f) != 0 || !written) {
    std::remove(bios.c_str());
    return false;
  }
  machine_assemble();
  memory_init(bios.c_str());
  std::remove(bios.c_str());
  psx_cpu_state_init(ctx);
  psx_cycles_reset_for_boot();
  interrupts_init();
  return psx_bios_activate(&OpenBIOS_psx_bios_backend) != 0;
}
