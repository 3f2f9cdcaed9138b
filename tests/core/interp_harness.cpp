#include "tests/core/interp_harness.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/code_tracking.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/memory.h"
#include "core/psx_bios_backend.h"
#include "core/psx_cycles.h"
#include "tests/core/fresh_machine.h"

void InterpMachine::boot(const std::vector<uint8_t>& rom) {
  psx_scheduler_set_devices(nullptr);
  (void)fresh_machine(dir_, rom, &ctx);
  dirty_ram_ld_delay_discard();
  dirty_ram_irq_ambient_resync_after_restore();
  ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
}

bool InterpMachine::load(const std::string& fixture, bool into_ram) {
  std::string error;
  if (!elf32_read(kestrom_fixture_path(fixture, "elf"), &elf_, &error)) {
    ADD_FAILURE() << fixture << ": " << error;
    return false;
  }
  if (!into_ram) return true;
  for (const Elf32Segment& s : elf_.segments) {
    for (uint32_t i = 0; i < s.memsz; i++) {
      const uint8_t b = i < s.bytes.size() ? s.bytes[i] : 0;
      ram[(s.vaddr + i) & PSX_RAM_MASK] = b;
    }
    if (!dirty_ram_interprets_everything()) dirty_ram_mark_executable_range(s.vaddr & PSX_RAM_MASK, s.memsz);
  }
  return true;
}

void InterpMachine::run(uint32_t target) {
  ctx.gpr[29] = 0x801FFF00u;
  ctx.gpr[31] = 0;
  psx_dispatch(&ctx, target);
}

uint32_t InterpMachine::word(uint32_t addr) const {
  uint32_t v;
  std::memcpy(&v, ram + (addr & PSX_RAM_MASK), 4);
  return v;
}

void InterpMachine::put_word(uint32_t addr, uint32_t value) {
  std::memcpy(ram + (addr & PSX_RAM_MASK), &value, 4);
}

void InterpMachine::put_words(uint32_t addr, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    put_word(addr, w);
    addr += 4;
  }
}
