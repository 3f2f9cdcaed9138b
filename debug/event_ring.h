#pragma once
// Ring of interrupt, DMA and device-queue events, stamped with the guest
// cycle, where the guest was executing, the interrupt registers and the
// execution mode, kept while the debugger's records are on
// (debug/diag_records.h). Read only on request (file dump or JSON tail).
#include <cstdint>

#include "debug/diag_records.h"

enum EventRingKind : int {
  EVRING_IRQ_DELIVER = 1,   // interrupt delivered as a guest exception
  EVRING_IRQ_GATE = 2,      // pending interrupt held back (detail: which condition)
  EVRING_ISTAT_RAISE = 3,   // interrupt line raised
  EVRING_ISTAT_CHANGE = 4,  // I_STAT differs from the value last seen
  EVRING_DMA_KICK = 5,
  EVRING_DMA_DONE = 6,
  EVRING_MODE = 7,
  EVRING_DMA_SCHED = 8,
  EVRING_ENQ = 9,   // device event queued (detail: queue; aux: as the device passes it)
  EVRING_DEQ = 10,  // device event taken off its queue
};

// Execution mode stamped into each event.
enum EventRingMode : uint8_t {
  EVRING_MODE_STATIC = 1,          // recompiled code
  EVRING_MODE_NATIVE_OVERLAY = 2,  // a native overlay function is in progress
  EVRING_MODE_INTERP = 3,          // the fallback interpreter is active
};

enum : uint32_t { kEventRingSize = 65536 };

struct EventRingEntry {
  uint64_t seq;
  uint64_t cycle;
  uint32_t last_store_pc;        // printed as "pc"
  uint32_t current_func;         // printed as "func"
  uint32_t overlay_in_progress;  // printed as "ovl"
  uint32_t i_stat;
  uint32_t i_mask;
  uint32_t aux;
  uint16_t kind;
  uint8_t mode;
  uint8_t detail;
};

// Append one event; all return the execution mode (1, 2 or 3). The two
// recorders append only while the records are on and return 0 otherwise.
int event_ring_append(int kind, int detail, uint32_t aux);
inline int event_ring_record_aux(int kind, int detail, uint32_t aux) {
  return diag_records_on() ? event_ring_append(kind, detail, aux) : 0;
}
inline int event_ring_record(int kind, int detail) { return event_ring_record_aux(kind, detail, 0); }
// Forget every event: sequence 0 and all entries zeroed.
void event_ring_clear(void);
// Writes the held events as a JSON array to path ("event_ring.json" when
// null); returns the number written, or 0xFFFFFFFF when the file cannot be
// opened or written (a partly written file is removed).
uint32_t event_ring_dump_file(const char* path);
// Writes {"total":N,"events":[...]} with the newest n events (n <= 0 means 256)
// into buf, stopping early when buf is nearly full; returns the length.
int event_ring_dump_json(char* buf, int size, int n);

// Number of events recorded since start or the last clear; the copy of one
// held entry (index modulo the ring size).
uint64_t event_ring_seq(void);
EventRingEntry event_ring_get(uint64_t seq);
const char* event_ring_kind_name(int kind);
const char* event_ring_mode_name(int mode);
