#pragma once
// Starvation watchdog and ring: the interface of a watchdog and ring for
// serial-port and device starvation. The serial port, the device scheduler,
// the debug server and the host frame call these at fixed points; nothing is
// recorded or checked, and the readers report an empty ring.
#include <cstdint>

struct StarvationEntry {
  uint64_t seq;
  uint32_t kind;
  uint64_t cycles;
  uint64_t us;
  uint32_t func;
  uint32_t store_pc;
  uint32_t in_exc;
};

void starvation_ring_record(uint32_t kind, uint32_t a, uint32_t b, uint32_t c);
void starvation_watchdog_heartbeat(void);
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
void starvation_ring_dump(void);
void starvation_ring_reset(void);
// Entries ever recorded: 0.
uint64_t starvation_ring_total(void);
// 1 and the entry with that sequence number; 0 (no entry) always.
int starvation_ring_get(uint64_t seq, StarvationEntry* out);
