#pragma once
// A guest machine for the interpreter tests: a BIOS image of the test's
// choosing, RAM loaded from a fixture ELF, the CPU record as start-up leaves
// it, and the dispatcher driven through the BIOS backend.
#include <cstdint>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "tests/support/elf32.h"
#include "tests/support/fixtures.h"

class InterpMachine {
 public:
  // Resets bus, clock, interrupts and the CPU record and activates the BIOS
  // backend; rom may be empty (all zero) or a 512 KiB image.
  void boot(const std::vector<uint8_t>& rom = {});
  // Reads the fixture's ELF and, with into_ram, copies its loadable segments
  // into RAM (bss zeroed); without a translated BIOS unit nothing else is
  // needed, with one the pages are marked as loaded code (as the CD-ROM DMA
  // marks what it writes). False with a failure recorded when the ELF cannot
  // be read.
  bool load(const std::string& fixture, bool into_ram = true);
  uint32_t symbol(const std::string& name) const { return elf_.symbol(name); }
  uint32_t entry() const { return elf_.entry; }
  // Runs a dispatch at target with sp at the top of RAM and r31 = 0, so the
  // program's final return ends the dispatch.
  void run(uint32_t target);
  uint32_t word(uint32_t addr) const;
  void put_word(uint32_t addr, uint32_t value);
  void put_words(uint32_t addr, std::initializer_list<uint32_t> words);

  CPUState ctx{};

 private:
  TempDir dir_;
  Elf32Image elf_;
};
