// The machine's subsystems in start-up order, each with its save-state
// section: the clock first (the devices take their sync point from it), then
// memory, GPU, DMA, MDEC, timers, interrupts, serial port, SPU, CD-ROM, and
// the CPU record and its caches, which the run's own CPU record carries.
#include "machine/machine_modules.h"

#include <cstring>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"
#include "machine/machine_sections.h"

namespace {

// A section whose writer fills exactly bytes() bytes.
template <uint32_t (*Bytes)(void), void (*Write)(uint8_t*)>
int write_all(uint8_t* buf, uint32_t size) {
  if (!buf || size != Bytes()) return 0;
  Write(buf);
  return 1;
}
template <uint32_t (*Bytes)(void), int (*Write)(uint8_t*)>
int write_checked(uint8_t* buf, uint32_t size) {
  return buf && size == Bytes() && Write(buf) ? 1 : 0;
}
// Readers that take the size as size_t.
template <int (*Check)(const uint8_t*, size_t)>
int check_sized(const uint8_t* buf, uint32_t size) {
  return Check(buf, size);
}

uint32_t gpu_bytes(void) { return gpu_snapshot_bytes(); }
uint32_t mdec_bytes(void) { return static_cast<uint32_t>(mdec_snapshot_bytes()); }
uint32_t mdec_most(void) { return MDEC_SNAPSHOT_MAX_BYTES; }
uint32_t sio_most(void) { return SIO_SNAPSHOT_BYTES; }
uint32_t irq_bytes(void) { return PSX_IRQ_SECTION_BYTES; }
void irq_write(uint8_t* buf) { interrupts_section_write(buf); }
uint32_t icache_bytes(void) { return PSX_ICACHE_SECTION_BYTES; }
void icache_write(uint8_t* buf) { psx_icache_section_write(buf); }
const uint8_t* spu_ram_live(void) { return spu_get_ram_ptr(); }
int spu_ram_write(uint8_t* buf, uint32_t size) {
  const uint8_t* ram = spu_get_ram_ptr();
  if (!buf || !ram || size != spu_get_ram_bytes()) return 0;
  std::memcpy(buf, ram, size);
  return 1;
}

void clock_on(const MachineMedia*) { psx_cycles_reset_for_boot(); }
void memory_on(const MachineMedia* media) { memory_init(media ? media->bios_path : nullptr); }
void gpu_on(const MachineMedia*) { gpu_init(); }
void dma_on(const MachineMedia*) { dma_init(); }
void mdec_on(const MachineMedia*) { mdec_init(); }
void timers_on(const MachineMedia*) { timers_init(); }
void interrupts_on(const MachineMedia*) { interrupts_init(); }
void sio_on(const MachineMedia*) { sio_init(); }
void spu_on(const MachineMedia*) { spu_init(); }
void cdrom_on(const MachineMedia* media) { cdrom_init(media ? media->disc_path : nullptr); }

const MachineModule kModules[] = {
    {"clock", 6, clock_on, nullptr, machine_cycles_bytes, machine_cycles_bytes, machine_cycles_write,
     machine_cycles_check, machine_cycles_commit, nullptr, machine_cycles_refusal},
    {"ram", 2, memory_on, nullptr, machine_ram_bytes, machine_ram_bytes, machine_ram_write, machine_ram_check,
     machine_ram_commit, machine_ram_live, nullptr},
    {"scratchpad", 3, nullptr, nullptr, machine_scratchpad_bytes, machine_scratchpad_bytes,
     machine_scratchpad_write, machine_scratchpad_check, machine_scratchpad_commit, machine_scratchpad_live, nullptr},
    {"gpu", 7, gpu_on, nullptr, gpu_bytes, gpu_bytes, write_checked<gpu_bytes, gpu_snapshot_write>,
     gpu_snapshot_check, gpu_snapshot_commit, nullptr, gpu_snapshot_error},
    {"vram", 8, nullptr, nullptr, machine_vram_bytes, machine_vram_bytes, machine_vram_write, machine_vram_check,
     machine_vram_commit, machine_vram_live, nullptr},
    {"dma", 12, dma_on, nullptr, dma_snapshot_bytes, dma_snapshot_bytes,
     write_all<dma_snapshot_bytes, dma_snapshot_write>, dma_snapshot_check, dma_snapshot_commit, nullptr, nullptr},
    {"mdec", 15, mdec_on, nullptr, mdec_bytes, mdec_most, write_all<mdec_bytes, mdec_snapshot_write>,
     mdec_snapshot_check, mdec_snapshot_commit, nullptr, nullptr},
    {"timers", 5, timers_on, nullptr, timers_snapshot_bytes, timers_snapshot_bytes, timers_snapshot_write,
     timers_snapshot_check, timers_snapshot_commit, nullptr, nullptr},
    {"interrupts", 4, interrupts_on, nullptr, irq_bytes, irq_bytes, write_all<irq_bytes, irq_write>,
     check_sized<interrupts_section_check>, interrupts_section_commit, nullptr, nullptr},
    {"sio", 13, sio_on, nullptr, sio_snapshot_bytes, sio_most, write_checked<sio_snapshot_bytes, sio_snapshot_write>,
     sio_snapshot_check, sio_snapshot_commit, nullptr, nullptr},
    {"spu", 9, spu_on, nullptr, spu_snapshot_bytes, spu_snapshot_bytes,
     write_all<spu_snapshot_bytes, spu_snapshot_write>, spu_snapshot_check, spu_snapshot_commit, nullptr, nullptr},
    {"spu_ram", 10, nullptr, nullptr, spu_get_ram_bytes, spu_get_ram_bytes, spu_ram_write, spu_ram_section_check,
     spu_ram_section_commit, spu_ram_live, nullptr},
    {"cdrom", 11, cdrom_on, nullptr, cdrom_snapshot_bytes, cdrom_snapshot_bytes,
     write_all<cdrom_snapshot_bytes, cdrom_snapshot_write>, cdrom_snapshot_check, cdrom_snapshot_commit, nullptr, nullptr},
    {"cpu", 1, nullptr, nullptr, machine_cpu_section_bytes, machine_cpu_section_bytes, machine_cpu_section_write,
     machine_cpu_section_check, machine_cpu_section_commit, nullptr, psx_cpu_section_refusal},
    {"icache", 16, nullptr, nullptr, icache_bytes, icache_bytes, write_all<icache_bytes, icache_write>,
     check_sized<psx_icache_section_check>, psx_icache_section_commit, nullptr, nullptr},
    {"code_bitmap", 14, nullptr, nullptr, machine_code_bitmap_bytes, machine_code_bitmap_most,
     machine_code_bitmap_write, machine_code_bitmap_check, machine_code_bitmap_commit, nullptr, nullptr},
};

}  // namespace

const MachineModule* machine_modules(uint32_t* count) {
  if (count) *count = sizeof kModules / sizeof kModules[0];
  return kModules;
}

const MachineModule* machine_module_for_section(uint32_t section_id) {
  if (section_id == 0) return nullptr;
  for (const MachineModule& m : kModules)
    if (m.section_id == section_id) return &m;
  return nullptr;
}
