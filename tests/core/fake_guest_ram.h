#pragma once
// A CPU record whose memory callbacks reach a plain 2 MiB guest RAM (every
// address folds onto it by its low 21 bits), for tests of code that reads and
// writes guest memory only through the record.
#include <cstdint>
#include <string>
#include <vector>

#include "core/cpu_state.h"

namespace fake_ram {

extern uint8_t bytes[0x200000];
// Zeroes the RAM and the record and installs the callbacks.
void reset(CPUState* ctx);
uint32_t word(uint32_t addr);
void put(uint32_t addr, uint32_t value);
void put_words(uint32_t addr, const std::vector<uint32_t>& words);
// Copies every loadable segment of a fixture's ELF to its address.
void load_elf(const std::string& path);
// Words written through the record since reset.
uint64_t writes(void);

}  // namespace fake_ram
