#pragma once
// Execution probes at the seams between interpreted and native execution:
// per-frame counters of three call sites, the call/return ring of interpreted
// JALR instructions, the boundary probe over nested calls that the overlay
// pipeline makes for native code, and the instruction-log freeze. They only
// record; nothing here changes guest state. The debug server arms them and
// reads their JSON; the crash report includes the site counters and the
// probe's JSON.
#include <cstdint>

struct CPUState;

// ---- per-frame site counters ---------------------------------------------------

enum : uint32_t { DIRTY_RAM_SITE_RING = 32 };

// One closed frame of a site counter.
struct DirtyRamSiteFrame {
  uint32_t frame;
  uint32_t calls;
  uint64_t cycle;  // psx_cycle_count when the frame was closed
};

// Calls of one site per host frame (the low 32 bits of the frame counter).
struct DirtyRamSiteCounter {
  DirtyRamSiteFrame ring[DIRTY_RAM_SITE_RING];  // index = seq % 32
  uint64_t seq;                                 // frames closed so far
  uint32_t calls_this_frame;
  uint32_t frame;          // current frame, 0xFFFFFFFF before the first call
  uint32_t max_per_frame;  // most calls seen in one closed frame
};
extern DirtyRamSiteCounter g_site_interp;  // 0x8001A954 entered from the interpreter
extern DirtyRamSiteCounter g_site_dd954;   // 0x8001A954 reached by the fallback dispatcher
extern DirtyRamSiteCounter g_site_dd264;   // 0x80046264 reached by the fallback dispatcher

// Counts one call in the current host frame.
void dirty_ram_site_count(DirtyRamSiteCounter* counter);
// One counter as a JSON member (see the .cpp for the text); returns the bytes
// written, never more than size - 1.
int site_json(char* buf, int size, const char* name, const DirtyRamSiteCounter* counter);
// The three counters as JSON members, each line ending with ",\n".
int dirty_ram_re954_json(char* buf, int size);

// ---- call/return ring ------------------------------------------------------------

enum : uint32_t { CALLRET_RING_SIZE = 64 };

// One interpreted JALR inside the armed window: the values at the call, then
// at its end. dstatic, dblocks and dexc hold the counters' start values until
// the call ends, and their change during the call afterwards.
struct CallRetEntry {
  uint64_t cyc;
  uint32_t f;
  uint32_t pc;    // call site
  uint32_t tgt;
  uint32_t sp_b;  // sp at the call
  uint32_t ra_b;  // r31 after the link
  uint32_t s0_b;
  uint32_t s3_b;
  uint32_t path;  // outcome code
  uint32_t pc_a;
  uint32_t ra_a;
  uint32_t sp_a;
  uint32_t s0_a;
  uint32_t s3_a;
  uint32_t v0_a;
  uint32_t bail;    // g_psx_call_bail
  uint32_t rfe;     // g_rfe_escape_pending
  uint32_t esc;     // g_exc_escape_reason
  uint32_t in_exc;
  uint32_t dstatic;  // g_dispatch_static_hits
  uint32_t dblocks;  // g_dirty_ram_blocks_run
  uint32_t dexc;     // exception deliveries
  uint32_t last_func;  // g_debug_current_func_addr at the end
};
extern CallRetEntry g_callret_ring[CALLRET_RING_SIZE];
extern uint64_t g_callret_seq;  // entries ever taken; slot = seq % 64
extern uint32_t g_callret_lo;   // armed window of call sites [lo, hi)
extern uint32_t g_callret_hi;

// 1 while lo < hi.
int callret_armed(void);
// 1 when pc lies in [lo, hi).
int callret_in_window(uint32_t pc);
// Takes the next entry for a call from pc to target (after the link was
// written) and returns its index.
uint32_t callret_begin(const CPUState* ctx, uint32_t pc, uint32_t target);
// Completes entry index with the outcome and the values at the end.
void callret_end(uint32_t index, const CPUState* ctx, uint32_t outcome);

// ---- boundary probe ----------------------------------------------------------------

enum : uint32_t {
  XPROBE_WATCH_MAX = 32,
  XPROBE_SUMMARY_RING = 512,
  XPROBE_DETAIL_RING = 16384,
  XPROBE_OP_RES = 6,        // nested dispatch call of the overlay pipeline
  XPROBE_SITE_BEFORE = 20,
  XPROBE_SITE_AFTER = 21,
};

struct XprobeSummary {
  uint32_t frame;
  uint32_t crossings;
  uint32_t a954;       // crossings of 0x8001A954
  uint32_t depth_max;  // deepest g_mixed_depth
  uint32_t stk_kb;     // largest host stack in use
  uint64_t cycles;     // cycles the frame spanned
};

struct XprobeDetail {
  uint32_t frame;
  uint64_t cycle;
  uint32_t src;  // return address
  uint32_t tgt;
  uint32_t ds;   // r4 before the call, r2 after it
  uint32_t sp;
  uint32_t ra;
  uint32_t stk_kb;
  uint32_t istat;
  uint32_t imask;
  uint16_t depth;  // g_mixed_depth capped at 0xFFFF
  uint8_t op;      // index into the operation names
  uint8_t site;    // 20 before the call, 21 after
};

extern int g_xprobe_frame_trip;  // crossings per frame that stop the program (0 = off)
extern int g_xprobe_stk_kb;      // host stack in KiB that stops the program (0 = off)
extern int g_xprobe_warmup;      // frames below this never trip
extern int g_xprobe_env_done;    // the PSX_XPROBE_* limits were read
extern XprobeSummary g_xsum[XPROBE_SUMMARY_RING];
extern uint64_t g_xsum_seq;
extern XprobeDetail g_xdet[XPROBE_DETAIL_RING];
extern uint64_t g_xdet_seq;

// Clears the trip and sets the three limits.
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup);
// Replaces the watch list by the addresses in text (null: empty list).
void dirty_ram_xprobe_watch_set(const char* text);
// 1 and the i-th watched physical address (out may be null); 0 out of range.
int dirty_ram_xprobe_watch_get(int i, uint32_t* out);
int dirty_ram_xprobe_watch_count(void);
// Before (after = 0) and after (after = 1) each nested dispatch call the
// overlay pipeline makes for native code. May stop the program through the
// fatal halt when an armed limit is passed.
void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t return_pc, int after);
// The probe's report; returns the bytes written (never more than size - 1).
int dirty_ram_xprobe_json(char* buf, int size);

// ---- instruction-log freeze ---------------------------------------------------------

struct DirtyInsnLogRecord {
  uint64_t seq;
  uint32_t pc;
  uint32_t insn;
  uint32_t next_pc;
  uint32_t target;
  uint32_t before_s0;
  uint32_t after_s0;
  uint32_t sp;
  uint32_t ra;
  uint32_t v0;
  uint32_t v1;
  uint32_t a0;
  uint32_t a1;
  uint32_t a2;
  uint32_t a3;
  uint32_t t0;
  uint32_t t1;
  uint32_t t2;
  uint32_t at;
  uint32_t k0;
  uint32_t k1;
  uint32_t current_tcb;
  uint32_t task_ptr;
  uint32_t task_mode;
  uint32_t task_submode;
  uint32_t frame;
  uint8_t transferred;
};
extern DirtyInsnLogRecord g_dirty_ram_insn_log;
extern uint64_t g_dirty_ram_insn_log_seq;
extern uint32_t g_insn_freeze_addr;   // physical address, 0 = off
extern uint32_t g_insn_freeze_nth;
extern uint32_t g_insn_freeze_count;
extern int g_insn_log_frozen;

// The fallback dispatcher entered a capture candidate at target.
void dirty_ram_insn_freeze_note(uint32_t target);
// Writes a marker record into the instruction log unless it is frozen.
void dirty_ram_log_marker(uint32_t pc, uint32_t word, uint32_t kind);

// ---- flow and block logs, freeze snapshot and watch windows --------------------------
// One-record logs: the newest record and the number ever logged. Nothing
// writes them yet; the debug commands and the crash report read them.
struct DirtyFlowLogRecord {
  uint64_t seq;
  uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
};
struct DirtyBlockLogRecord {
  uint64_t seq;
  uint32_t target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
};
extern DirtyFlowLogRecord g_dirty_ram_flow_log;
extern uint64_t g_dirty_ram_flow_log_seq;
extern DirtyBlockLogRecord g_dirty_ram_block_log;
extern uint64_t g_dirty_ram_block_log_seq;
// Values the debug commands set and report; no writer fills the snapshots.
extern uint32_t g_insn_freeze_on_target;
extern int g_freeze_snap_valid;
extern uint32_t g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb;
extern uint32_t g_freeze_snap_gpr[32];
extern uint32_t g_insn_gate_lo, g_insn_gate_hi;
extern uint32_t g_ra_load_watch;
extern int g_ra_load_snap_valid;
extern uint32_t g_ra_load_snap_pc, g_ra_load_snap_insn, g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr;
extern uint32_t g_ra_load_snap_gpr[32];
extern uint32_t g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl;  // window [lo, hi) and an excluded address
extern int g_s3_smear_valid;
extern uint32_t g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old, g_s3_smear_new, g_s3_smear_tgt, g_s3_smear_frame;
