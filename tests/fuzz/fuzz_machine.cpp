#include "tests/fuzz/fuzz_machine.h"

#include <vector>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "devices/dma.h"
#include "devices/gte.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "host/machine_assembly.h"
#include "tests/fuzz/fuzz_support.h"

namespace kfuzz {

CPUState& machine() {
  static CPUState cpu;
  static const bool ready = [] {
    const std::vector<uint8_t> rom(PSX_BIOS_ROM_SIZE, 0);
    machine_assemble();
    memory_init(write_scratch("bios.bin", rom.data(), rom.size()).c_str());
    psx_cpu_state_init(&cpu);
    // The form a state load gives the record (GTE words computed), so that a
    // refused load, which puts the record back through the same reader,
    // compares equal.
    gte_canonicalize_cpu_state(&cpu);
    psx_cycles_reset_for_boot();
    interrupts_init();
    gpu_init();
    timers_init();
    dma_init();
    sio_init();
    mdec_init();
    spu_init();
    cdrom_init(nullptr);
    return true;
  }();
  (void)ready;
  return cpu;
}

}  // namespace kfuzz
