#pragma once
// Parity trace: who last wrote the watched guest words.
#include <cstdint>

// From the bus's raw writers: a store of length bytes (0 counts as 1) at the
// guest address by the instruction at writer_pc.
void parity_trace_note_write(uint32_t address, uint32_t length, uint32_t writer_pc);
