#pragma once
// Parity trace: how one guest thread passes through the BIOS scheduler.
// While armed, each dispatch and yield of the watched thread appends a record
// with its registers, two words of its thread-control block and up to six
// watched guest words with the last writer of each; reaching the trigger
// value freezes the trace until a reset.
#include <cstdint>

#include "debug/diag_hooks.h"

constexpr uint32_t kParityRingSize = 131072;
constexpr int kParityWatchMax = 6;

enum ParityTraceKind : uint32_t {
  PARITY_DISPATCH = 0,
  PARITY_CHANGETHREAD = 1,
  PARITY_RFE = 2,
  PARITY_YIELD = 3,
  PARITY_SAVE = 4,
  PARITY_RESTORE = 5,
  PARITY_TRIGGER = 6,
};

struct ParityTraceRecord {
  uint64_t seq;
  uint32_t frame;
  uint32_t kind;
  uint64_t cycle;
  uint32_t current_tcb;
  uint32_t pc;
  uint32_t ra;
  uint32_t sp;
  uint32_t epc_word;
  uint32_t state_word;
  uint32_t value;
  uint32_t watch_value[kParityWatchMax];
  uint32_t writer_pc[kParityWatchMax];
  uint64_t writer_cycle[kParityWatchMax];
  uint32_t writer_frame[kParityWatchMax];
  uint32_t writer_tcb[kParityWatchMax];
};

typedef DiagReadWordFn ParityReadWordFn;

// The stamps both diagnostic traces put on their records.
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);

// Stores the settings (count clamped to 0..6, unused slots zeroed) and
// forgets the last-writer notes and the read notes.
int parity_trace_config(uint32_t watched_tcb, uint32_t trigger, int epc_off, int state_off, const uint32_t* watch,
                        int count);
void parity_trace_arm(int flag);
void parity_trace_reset(void);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
const char* parity_kind_str(uint32_t kind);
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t value, ParityReadWordFn reader,
                         void* ctx);
// From the bus's raw writers: a store of length bytes (0 counts as 1) at the
// guest address by the instruction at writer_pc.
void parity_trace_note_write(uint32_t address, uint32_t length, uint32_t writer_pc);
void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t pc);
// Copy the newest min(total, ring, max) records, oldest first.
uint32_t parity_trace_get(ParityTraceRecord* out, uint32_t max);
uint64_t parity_trace_reads_total(void);
uint32_t parity_trace_reads_get(ParityTraceRecord* out, uint32_t max);

// Offers the trace to the dispatch hook and the system-call handler.
void parity_trace_install_hooks(void);
// Is the switch set and not starting with '0'?
int diag_trace_env_on(const char* name);
// Start-up: configure and arm from PSX_PARITY_TRACE, PSX_PARITY_TCB,
// PSX_PARITY_TRIGGER and PSX_PARITY_WATCH; returns 1 when armed.
int parity_trace_startup_from_env(void);
