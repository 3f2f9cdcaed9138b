#pragma once
// The debug server's BIOS-call ring: every recorded call through a BIOS call
// table (or vector) with its arguments, and a table counting the distinct
// (table, function number) pairs. The ring starts empty and is never reset;
// bioscall_dump lists it.
#include <cstdint>

enum : uint32_t {
  kBiosCallRingSize = 65536,    // slot = low 16 bits of the sequence
  kBiosCallUniqueSlots = 2048,  // open-addressing count table
};

struct BiosCallRecord {
  uint64_t seq;
  uint32_t table;  // the call table or vector the call went through
  uint32_t index;  // function number
  uint32_t func;   // the handler address
  uint32_t a0, a1, a2, a3;
  uint32_t ra;
  uint32_t current_func;  // g_debug_current_func_addr at the call
  uint32_t frame;         // low 32 bits of the host frame counter
  uint8_t in_exc;         // 1 inside an exception handler
};

struct BiosCallCount {
  uint32_t table;
  uint32_t index;
  uint64_t count;  // 0 = empty slot
};

// Appends one record and counts its (table, index) pair; when all 2,048
// count slots hold other pairs the call is recorded but not counted.
void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra);

// Calls ever recorded, and the occupied count slots.
uint64_t bioscall_total(void);
int32_t bioscall_unique_count(void);
// The ring slot of sequence seq (whatever it holds now).
const BiosCallRecord* bioscall_slot(uint64_t seq);
// Count slot i (0..2,047).
const BiosCallCount* bioscall_count_slot(uint32_t i);
