#pragma once
// Native dispatch of RAM code: the dispatcher asks here first for every guest
// address no compiled code covers. A candidate runs natively only while its
// ranges in live RAM hash to the CRC its shard was built from; misses are
// remembered until a generation that could change the answer moves. Also the
// records of native execution (active stack, call ring, hot table), the
// block list, the native switch and the probe of one address.
#include <cstdint>

struct CPUState;

// Forgets every remembered miss.
void overlay_miss_memo_clear(void);

// Native execution on or off (the stored flag, 0 or 1).
int overlay_loader_set_native_exec(int flag);
int overlay_loader_get_native_exec(void);

// Entries never run natively (up to 64, kept as physical addresses: the low
// 29 bits of what is given): the new count, the unchanged count when listed
// already, -1 when full.
int overlay_loader_native_block_add(uint32_t address);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t* out, int capacity);
uint64_t overlay_loader_native_block_hits(void);
// Seeds the block list from a PSX_NATIVE_BLOCK value: addresses in C
// notation separated by spaces, tabs or commas; 0 skipped; low 29 bits kept.
void overlay_native_block_seed(const char* value);

// The entry of the innermost running native function, 0 when none.
uint32_t overlay_loader_native_inprogress(void);
uint32_t overlay_loader_get_inprogress(void);
int32_t overlay_loader_call_unit_depth(void);
// The innermost recorded running candidate, -1 when none.
int overlay_active_innermost(void);

// Unit deferral (PSX_OVERLAY_UNIT_DEFER, on unless it begins with 0, n or N).
int overlay_unit_defer_enabled(void);

// The probe of one physical address.
void overlay_loader_cps_probe_set(uint32_t address);
void overlay_loader_cps_probe_get(uint32_t* address, uint64_t* count, uint32_t* found, int32_t* candidate,
                                  int32_t* range_count, int32_t* matched, int32_t* outcome,
                                  int32_t* candidates_in_range);

struct OverlayDispatchStats {
  uint64_t disp_native;
  uint64_t disp_interp;
  uint64_t would_run_native;
  uint64_t native_calls_total;
  uint64_t diffgate_interp;
  uint32_t last_write_addr;  // the last self-modifying write
  uint32_t last_write_size;
  uint32_t last_write_pc;
};
const OverlayDispatchStats& overlay_dispatch_stats(void);

// One native call as the call ring keeps it.
struct NativeCallRecord {
  uint32_t address;
  uint32_t expected_crc;
  uint32_t frame;
  uint64_t sequence;
  int32_t returned;
};
// The record back calls before the latest (0: the latest).
const NativeCallRecord& overlay_native_ring_record(uint32_t back);
// Calls counted for an entry in the hot table (PSX_RUNTIME_PERF_DIAG); 0 when
// the table is off or the slot holds another entry.
uint64_t overlay_native_hot_calls(uint32_t address);
void overlay_native_hot_enable(int on);
// The hot table's entry with the most calls (the first on ties) and its
// calls, then every count zeroed; 0 and 0 while the table is off. Either
// output may be null.
void overlay_loader_take_hot_native(uint32_t* address, uint64_t* calls);

// Fresh dispatch state for a new loader: native execution on, lists, records,
// counters and memo empty.
void overlay_dispatch_reset(void);
