// The MIPS R3000 interpreter: one instruction at a time on the same CPU record
// and with the same timing calls as generated code, so that execution can move
// between native and interpreted code at any function boundary.
#include "core/dirty_ram_interp.h"

#include <array>
#include <cassert>

#include "core/code_tracking.h"
#include "core/dispatch.h"
#include "core/exec_hooks.h"
#include "core/idle_skip.h"
#include "core/interp_internal.h"
#include "core/interrupt_check.h"
#include "core/interrupt_check_state.h"
#include "core/ls_shadow.h"
#include "core/machine_ports.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_latency.h"
#include "core/psx_runtime.h"
#include "core/timed_loads.h"
#include "core/traps.h"
#include "debug/fntrace.h"

int g_interp_rfe_pending = 0;

namespace {

// Kernel-area load delay: the value of the latest load, not yet visible.
int s_ld_pend_armed = 0;
int s_ld_pend_age = 0;  // 0 while the value is still invisible
uint32_t s_ld_pend_val = 0;
uint8_t s_ld_pend_rt = 0;

// The latest instruction raised an exception (read by the delay-slot runner).
int s_exc_raised = 0;
// The address of the branch whose delay slot is running (0 outside a slot),
// and whether that slot had an interrupt delivered: then the branch does not
// take effect and execution goes on where the handler returned.
uint32_t s_slot_branch_pc = 0;
int s_slot_irq_taken = 0;

enum : uint32_t {
  kRoleRs = 1,
  kRoleRt = 2,
  kRoleRd = 4,
  kRoleRa = 8,
  kExcAddrLoad = 4,
  kExcAddrStore = 5,
  kCauseBd = 0x80000000u,
  kSpecial = 64,  // SPECIAL functions follow the 64 primary opcodes in the decode switch
};

// Register roles of each SPECIAL function and each primary opcode: which of
// rs, rt, rd (and r31) an instruction touches, for the per-instruction step.
constexpr std::array<uint8_t, 64> special_roles = [] {
  std::array<uint8_t, 64> t{};
  t[0x00] = t[0x02] = t[0x03] = kRoleRt | kRoleRd;                        // shifts by a constant
  t[0x04] = t[0x06] = t[0x07] = kRoleRs | kRoleRt | kRoleRd;              // variable shifts
  t[0x08] = t[0x09] = kRoleRs | kRoleRd;                                  // JR, JALR
  t[0x10] = t[0x12] = kRoleRd;                                            // MFHI, MFLO
  t[0x11] = t[0x13] = kRoleRs;                                            // MTHI, MTLO
  for (int f = 0x18; f <= 0x1B; f++) t[f] = kRoleRs | kRoleRt;            // MULT .. DIVU
  for (int f = 0x20; f <= 0x27; f++) t[f] = kRoleRs | kRoleRt | kRoleRd;  // ADD .. NOR
  t[0x2A] = t[0x2B] = kRoleRs | kRoleRt | kRoleRd;                        // SLT, SLTU
  return t;
}();
constexpr std::array<uint8_t, 64> op_roles = [] {
  std::array<uint8_t, 64> t{};
  t[0x01] = kRoleRs;                                                    // REGIMM (the link forms add r31)
  t[0x03] = kRoleRa;                                                    // JAL
  t[0x04] = t[0x05] = kRoleRs | kRoleRt;                                // BEQ, BNE
  t[0x06] = t[0x07] = kRoleRs;                                          // BLEZ, BGTZ
  for (int o = 0x08; o <= 0x0E; o++) t[o] = kRoleRs | kRoleRt;          // ADDI .. XORI
  t[0x0F] = kRoleRt;                                                    // LUI
  for (int o = 0x20; o <= 0x26; o++) t[o] = kRoleRs;                    // LB .. LWR
  t[0x28] = t[0x29] = t[0x2A] = t[0x2B] = t[0x2E] = kRoleRs | kRoleRt;  // stores
  return t;
}();

inline uint32_t insn_roles(uint32_t word) {
  const uint32_t op = word >> 26;
  if (op == 0) return special_roles[word & 63];
  if (op == 1) return kRoleRs | (((word >> 16) & 0xFC1Eu) == 0x410u ? kRoleRa : 0u);
  return op_roles[op];
}

// One cycle charged to the batch. The common case (an open batch with room
// left, no replay, no conservative stepping, outside the device service) is
// decided here with the result the general charge would give; everything
// else takes the general charge.
[[gnu::noinline]] void charge_one_general() { psx_cyc_charge(1); }

// On the fast line (see below): charge_one would only add the cycle to the
// batch, opening it or growing it within its limit.
[[gnu::always_inline]] inline bool batch_takes_one() {
  const uint32_t b = g_psx_cyc_batch;
  if (b != 0) return (uint64_t)b + 1 < g_psx_cyc_batch_limit;
  return g_psx_cyc_bb_defer <= 0 && psx_next_service_cycle > psx_cycle_count + 1;
}

// kPlain: the run loop's fast line, entered only with no replay, no
// conservative stepping and outside the device service (all three scoped to
// calls that put them back before they return), so they are not asked again.
template <bool kPlain = false>
[[gnu::always_inline]] inline void charge_one() {
  const uint32_t b = g_psx_cyc_batch;
  if (kPlain || (g_ls_replay_active | g_event_step_conservative | psx_in_device_service) == 0) {
    if (b != 0) {
      if ((uint64_t)b + 1 < g_psx_cyc_batch_limit) {
        g_psx_cyc_batch = b + 1;
        return;
      }
    } else if (g_psx_cyc_bb_defer <= 0 && psx_next_service_cycle > psx_cycle_count) {
      // Opening a batch: bounded by the distance to the next service.
      const uint64_t d = psx_next_service_cycle - psx_cycle_count;
      if (d >= PSX_BATCH_MAX_OUTSIDE) {
        g_psx_cyc_batch_limit = PSX_BATCH_MAX_OUTSIDE;
        g_psx_cyc_batch = 1;
        return;
      }
      if (d > 1) {
        g_psx_cyc_batch_limit = (uint32_t)d;
        g_psx_cyc_batch = 1;
        return;
      }
    }
  }
  charge_one_general();
}

// The per-instruction step (psx_cyc_step) with the register roles known where
// it is used: the registers an instruction touches lose their credit by
// direct stores instead of a loop over a mask. Register 0 never loses its
// credit (it may hold that of a load into r0), so its byte is put back.
template <bool kPlain = false>
[[gnu::always_inline]] inline void step_roles(CPUState* ctx, uint32_t roles, uint32_t word) {
  uint8_t* credit = ctx->load_delay;
  const uint8_t cur = ctx->load_delay_cur;
  const uint8_t r = ctx->load_delay_pending;
  const uint8_t w = (uint8_t)ctx->load_delay_wait;
  // Both index the 33 credit bytes (32 general registers and "none").
  assert(cur <= PSX_LOAD_DELAY_NONE && r <= PSX_LOAD_DELAY_NONE);
  const uint8_t c = credit[cur];
  if (c > 0) {
    credit[cur] = (uint8_t)(c - 1);
  } else {
    charge_one<kPlain>();
  }
  if (roles != 0) {
    const uint8_t c0 = credit[0];
    if (roles & kRoleRs) credit[(word >> 21) & 31] = 0;
    if (roles & kRoleRt) credit[(word >> 16) & 31] = 0;
    if (roles & kRoleRd) credit[(word >> 11) & 31] = 0;
    if (roles & kRoleRa) credit[31] = 0;
    credit[0] = c0;
  }
  if (r == PSX_LOAD_DELAY_NONE) [[likely]] {
    // No load to arm (the commonest case): "none" takes the credit, and
    // pending already says none.
    credit[PSX_LOAD_DELAY_NONE] = w;
    ctx->load_delay_last = PSX_LOAD_DELAY_NONE;
    return;
  }
  credit[r] = w;
  if (r < PSX_LOAD_DELAY_NONE) ctx->load_delay_cur = r;
  ctx->load_delay_last = r;
  ctx->load_delay_pending = PSX_LOAD_DELAY_NONE;
}

// The timing of a load (psx_cyc_load_timing with the bus wait, RAM's 5
// unless given) for an instruction that reads rs alone, with the charge above.
template <bool kPlain = false>
[[gnu::always_inline]] inline void load_timing(CPUState* ctx, uint32_t rt, uint32_t rs, uint8_t bus_wait = 5) {
  uint8_t* credit = ctx->load_delay;
  const uint8_t cur = ctx->load_delay_cur;
  assert(cur <= PSX_LOAD_DELAY_NONE);
  const uint8_t c = credit[cur];
  // On the fast line a step's cycle that charge_one would only add to the
  // batch goes in with the commit of the load's wait below instead.
  uint32_t step_cycle = 0;
  if (c > 0) {
    credit[cur] = (uint8_t)(c - 1);
  } else if (kPlain && batch_takes_one()) {
    step_cycle = 1;
  } else {
    charge_one<kPlain>();
  }
  if (rs != 0) credit[rs] = 0;
  const uint8_t t = ctx->load_delay_pending;
  if (t < PSX_LOAD_DELAY_NONE) credit[t] = 0;
  credit[ctx->load_delay_cur] = 0;
  ctx->load_delay_last = t == rt ? 0 : t;
  ctx->load_delay_pending = PSX_LOAD_DELAY_NONE;
  ctx->load_delay_cur = 0;
  ctx->load_delay_wait = bus_wait;
  const uint32_t n = t == PSX_LOAD_DELAY_NONE ? bus_wait + 2u : bus_wait;
  if constexpr (kPlain) {
    // psx_advance_cycles on the fast line (see charge_one).
    const uint32_t b = g_psx_cyc_batch + step_cycle;
    if (b != 0) {
      g_psx_cyc_batch = 0;
      g_psx_cyc_batch_limit = 0;
    }
    if (b + n >= b) [[likely]] {
      psx_cycle_count += b + n;
      if (psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
    } else {
      g_psx_cyc_batch = b;
      psx_advance_cycles(n);
    }
  } else {
    psx_advance_cycles(n);
  }
  ctx->load_delay_pending = (uint8_t)rt;
}

// The bus wait of a word read from I_STAT or I_MASK (fixed for the process).
int s_irq_word_wait = -1;
[[gnu::always_inline]] inline uint8_t irq_word_wait() {
  if (s_irq_word_wait < 0) s_irq_word_wait = (int)psx_load_bus_wait(0x1F801070u, PSX_LOAD_WORD);
  return (uint8_t)s_irq_word_wait;
}

// LW, LH(U) and LB(U) as the timed loads do them (psx_cyc_load_*_inline),
// with the timing above: RAM inline, everything else out of line. Their
// callers have refused a misaligned address, so that no aligned word or half
// word in the RAM window reaches past the array's end.
// kPlain: the fast line is entered only with the load/store log, data-shard
// recording and read watches off, and with the load timing on.
template <bool kPlain = false>
[[gnu::always_inline]] inline uint32_t load_word(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t rs) {
  assert((addr & 3) == 0);
  if ((!kPlain && (g_ls_mode | g_ds_recording) != 0) || !psx_fast_ram(addr, 0x1FFFFFu)) {
    if (addr < kKseg2 && (addr & 0x1FFFFFF8u) == 0x1F801070u) {
      // I_STAT or I_MASK, which games poll while they wait: on the fast line
      // with the timing above; the bus would route the word to the I/O read.
      if (!kPlain) return psx_cyc_load_irq_word(ctx, addr, rt, 1u << rs);
      load_timing<true>(ctx, rt, rs, irq_word_wait());
      return mmio_read_irq32(addr & kPhysMask);
    }
    return psx_cyc_load_word_slow(ctx, addr, rt, 1u << rs);
  }
  if (kPlain || psx_rt_load_delay_on()) load_timing<kPlain>(ctx, rt, rs);
  uint32_t v;
  std::memcpy(&v, ram + (addr & 0x1FFFFFu), 4);
  return v;
}

template <bool kPlain = false>
[[gnu::always_inline]] inline uint32_t load_half(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t rs) {
  assert((addr & 1) == 0);
  if ((!kPlain && (g_ls_mode | g_ds_recording) != 0) || !psx_fast_ram(addr, 0x1FFFFFu)) {
    return psx_cyc_load_half_slow(ctx, addr, rt, 1u << rs);
  }
  if (kPlain || psx_rt_load_delay_on()) load_timing<kPlain>(ctx, rt, rs);
  uint16_t v;
  std::memcpy(&v, ram + (addr & 0x1FFFFFu), 2);
  return v;
}

// (The fast line is also entered only with the poll proof off and outside
// a transfer.)
template <bool kPlain = false>
[[gnu::always_inline]] inline uint32_t load_byte(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t rs) {
  if (!kPlain && s_psx_rt_poll_proof < 0) s_psx_rt_poll_proof = psx_poll_proof_enabled();
  if ((!kPlain && s_psx_rt_poll_proof != 0) || !psx_fast_ram(addr, 0x1FFFFFu))
    return psx_cyc_load_byte(ctx, addr, rt, 1u << rs);
  if (kPlain || psx_rt_load_delay_on()) load_timing<kPlain>(ctx, rt, rs);
  if (kPlain ||
      ((g_ls_mode | g_ls_replay_active | g_ds_recording | g_ram_read_watch_active) == 0 && g_dma_exec_depth <= 0)) {
    return ram[addr & 0x1FFFFFu];
  }
  return psx_read_byte(addr);
}

#define STEP_SPECIAL(f) step_roles<kPlain>(ctx, special_roles[f], word)
#define STEP_OP(o) step_roles<kPlain>(ctx, op_roles[o], word)

// LB, LH, LWL, LW, LBU, LHU, LWR: their timed loads charge their own step.
inline bool is_gpr_load(uint32_t op) { return op - 0x20u < 7u; }

// The general register an instruction writes, 0 when none: rd of the SPECIAL
// functions that have one (JALR without rd links into r31), rt of the
// immediate ALU ops, LUI, the loads, MFC0/CFC0 and MFC2/CFC2, and r31 of the
// link forms.
inline uint32_t insn_gpr_written(uint32_t word) {
  const uint32_t op = word >> 26;
  const uint32_t rt = (word >> 16) & 31;
  if (op == 0) {
    if ((special_roles[word & 63] & kRoleRd) == 0) return 0;
    const uint32_t rd = (word >> 11) & 31;
    return rd == 0 && (word & 63) == 0x09 ? (uint32_t)kRegRa : rd;
  }
  if (op == 1 || op == 3) return (insn_roles(word) & kRoleRa) != 0 ? (uint32_t)kRegRa : 0u;
  if (op - 0x08u < 8u || is_gpr_load(op)) return rt;
  // COP0 and COP2: rs 0 (MFCz) and 2 (CFCz) move into rt.
  if ((op == 0x10 || op == 0x12) && ((word >> 21) & 0x1Du) == 0) return rt;
  return 0;
}

inline void set_reg(CPUState* ctx, uint32_t reg, uint32_t value) {
  ctx->gpr[reg] = value;
  ctx->gpr[0] = 0;
}

// Executed-PC bookkeeping for the overlay capture.
inline void note_executed(uint32_t pc) {
  if ((pc & 0x1FE00003u) != 0) return;
  const uint32_t off = pc & PSX_RAM_MASK;
  uint32_t& w = g_dirty_ram_exec_pc_bitmap[off >> 7];
  const uint32_t bit = 1u << ((off >> 2) & 31);
  if (w & bit) return;
  w |= bit;
  psx_page_bit_set(g_dirty_ram_exec_page_bitmap, off >> PSX_RAM_PAGE_SHIFT);
}

// The fetch cost, consulted the way generated code does it.
[[gnu::always_inline]] inline void icache_fetch(CPUState* ctx, uint32_t pc) {
  // A word whose tag matches costs nothing whichever way the cache is set up
  // (off, not yet decided, or in a replay): only a mismatch asks.
  // (The tag of pc is the word at byte offset pc & 0xFFC: one mask, shared with the fetch.)
  static_assert(PSX_ICACHE_TAGS * 4 == 0x1000);
  uint32_t tag;
  std::memcpy(&tag, reinterpret_cast<const uint8_t*>(g_psx_icache_tv) + (pc & 0xFFCu), 4);
  if (tag == pc) [[likely]]
    return;
  if (g_ls_replay_active) return;
  const int active = g_psx_icache_active;
  if (active > 0) {
    if (g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_TAGS - 1)] != pc) {
      // Code running uncached misses on every word: its charge is made here.
      if (pc >= PSX_ICACHE_UNCACHED_START) {
        psx_icache_fetch_uncached(ctx);
      } else {
        psx_icache_fetch_miss(ctx, pc);
      }
    }
  } else if (active < 0) {
    psx_icache_fetch(ctx, pc);
  }
}

uint32_t unsupported(uint32_t pc, uint32_t word, const char* reason) {
  g_dirty_ram_stats.aborts++;
  g_dirty_ram_stats.unsupported_seen = 1;
  g_dirty_ram_stats.unsupported_reason = reason;
  g_dirty_ram_stats.unsupported_insn = word;
  g_dirty_ram_stats.unsupported_pc = pc;
  return kInterpUnsupported;
}

// Address error: the vector takes over at once; the faulting access did not happen.
uint32_t address_error(CPUState* ctx, uint32_t pc, uint32_t addr, uint32_t code) {
  interp_ld_commit(ctx);
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  ctx->cop0[kCop0BadVAddr] = addr;
  ctx->cop0[PSX_COP0_EPC] = pc;
  ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (code << 2);
  sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
  ctx->pc = (sr & kSrBev) ? kVectorRom : kVectorRam;
  s_exc_raised = 1;
  return kInterpTransfer;
}

// A branch or jump whose delay slot has not run yet: where it goes, and for
// JAL/JALR how the call is made once the slot has run.
struct PendingBranch {
  uint32_t target;
  bool call;
  bool jalr;
  bool check_contract;
};
PendingBranch s_pending = {};

// What the interpreter keeps between a branch and its delay slot. A slot
// instruction that runs guest code nested (a SYSCALL, an MTC0 that lets an
// interrupt in) saves it first and puts it back after, so that the nested
// run's own branches cannot take the place of the interrupted one.
struct SlotState {
  PendingBranch pending;
  int exc_raised;
  uint32_t slot_branch_pc;
  int slot_irq_taken;
};

inline SlotState save_slot_state() { return {s_pending, s_exc_raised, s_slot_branch_pc, s_slot_irq_taken}; }

inline void restore_slot_state(const SlotState& st) {
  s_pending = st.pending;
  s_exc_raised = st.exc_raised;
  s_slot_branch_pc = st.slot_branch_pc;
  s_slot_irq_taken = st.slot_irq_taken;
}

}  // namespace

// After the delay slot of the branch at pc: the branch takes effect. When the
// slot raised an exception the branch does not redirect: EPC names the branch
// and Cause its delay slot (BD), so that the handler's return runs the branch
// again.
namespace {
[[gnu::always_inline]] inline uint32_t complete_branch(CPUState* ctx, uint32_t pc, uint32_t* out_next) {
  s_slot_branch_pc = 0;
  if ((s_slot_irq_taken | s_exc_raised) == 0) [[likely]] {
    const PendingBranch b = s_pending;
    if (b.call) return interp_call(ctx, pc, b.target, b.jalr, b.check_contract, out_next);
    ctx->pc = b.target;
    return kInterpTransfer;
  }
  if (s_slot_irq_taken) {
    // The handler returned (normally to the branch itself, EPC): go on there.
    s_slot_irq_taken = 0;
    s_exc_raised = 0;
    return kInterpTransfer;
  }
  // The slot raised an exception.
  s_exc_raised = 0;
  ctx->cop0[PSX_COP0_EPC] = pc;
  ctx->cop0[PSX_COP0_CAUSE] |= kCauseBd;
  return kInterpTransfer;
}
}  // namespace

uint32_t interp_complete_branch(CPUState* ctx, uint32_t pc, uint32_t* out_next) {
  return complete_branch(ctx, pc, out_next);
}

// The slot of the branch at pc run on its own (out of the run loop), then the branch.
uint32_t interp_slot_then_branch(CPUState* ctx, uint32_t pc, uint32_t* out_next) {
  s_exc_raised = 0;
  s_slot_irq_taken = 0;
  s_slot_branch_pc = pc;
  exec_delay_slot(ctx, pc + 4);
  return interp_complete_branch(ctx, pc, out_next);
}

namespace {

// A transfer with a delay slot. The run loop (kDefer) runs the slot itself as
// its next step; any other caller has it run here.
template <bool kDefer>
inline uint32_t take_branch(CPUState* ctx, uint32_t pc, uint32_t target, bool call, bool jalr, bool check,
                            uint32_t* out_next) {
  s_pending = {target, call, jalr, check};
  if constexpr (kDefer) {
    s_exc_raised = 0;
    s_slot_irq_taken = 0;
    return kInterpBranch;
  } else {
    return interp_slot_then_branch(ctx, pc, out_next);
  }
}

template <bool kDefer>
inline uint32_t branch(CPUState* ctx, uint32_t pc, uint32_t word, bool taken, uint32_t* out_next) {
  const uint32_t target = taken ? pc + 4 + ((uint32_t)(int32_t)(int16_t)word << 2) : pc + 8;
  return take_branch<kDefer>(ctx, pc, target, false, false, false, out_next);
}

// The run loop counts the instructions of a straight line once, when it ends:
// those from s_uncounted_from on are not yet in g_dirty_ram_stats.insns_run.
// A step that may run guest code nested or stop the program (a system call,
// BREAK, a coprocessor 0 move that lets an interrupt in) brings the count up
// to date first, and the line goes on counting from it afterwards (a nested
// run moves the marker).
uint32_t s_uncounted_from = 0;

[[gnu::noinline]] void count_straight_to(uint32_t pc) {
  g_dirty_ram_stats.insns_run += (pc - s_uncounted_from) >> 2;
  s_uncounted_from = pc;
}

template <bool kHooks>
[[gnu::always_inline]] inline void alu_hook(CPUState* ctx, uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
  if (kHooks && g_exec_hooks.pgxp_live) g_exec_hooks.pgxp_alu(ctx, word, result, a, b);
}

[[gnu::noinline]] uint32_t exec_cop0(CPUState* ctx, uint32_t pc, uint32_t word) {
  const uint32_t sub = (word >> 21) & 31;
  const uint32_t rt = (word >> 16) & 31;
  const uint32_t rd = (word >> 11) & 31;
  uint32_t* cop0 = ctx->cop0;
  switch (sub) {
    case 0x00:  // MFC0
    case 0x02:  // CFC0: both read like a load with no bus wait
      // PRId answers the console's CPU whatever a loaded state holds.
      set_reg(ctx, rt, rd == PSX_COP0_PRID ? (uint32_t)PSX_CPU_PRID : cop0[rd]);
      ctx->load_delay_pending = (uint8_t)rt;
      ctx->load_delay_wait = 0;
      return kInterpContinue;
    case 0x04:    // MTC0
    case 0x06: {  // CTC0
      const uint32_t v = ctx->gpr[rt];
      if (rd == PSX_COP0_CAUSE) {
        cop0[rd] = (cop0[rd] & ~kSwIrqBits) | (v & kSwIrqBits);
      } else if (rd != PSX_COP0_PRID) {  // PRId is read-only
        cop0[rd] = v;
      }
      if (rd != PSX_COP0_SR && rd != PSX_COP0_CAUSE) return kInterpContinue;
      // A replay works on a copy of the CPU record: it never delivers.
      if (g_ls_replay_active) return kInterpContinue;
      const uint32_t sr = cop0[PSX_COP0_SR];
      if ((sr & cop0[PSX_COP0_CAUSE] & kSwIrqBits) == 0 || (sr & kSrIEc) == 0) return kInterpContinue;
      // A software interrupt just became deliverable: take it before the next
      // instruction. In a delay slot that instruction is the branch target,
      // which cannot be named on its own: the exception names the branch
      // (EPC, Cause.BD) and the branch runs again after the handler.
      interp_ld_commit(ctx);
      const uint32_t branch_pc = s_slot_branch_pc;
      const uint32_t resume = branch_pc != 0 ? branch_pc : pc + 4;
      const SlotState saved = save_slot_state();
      s_slot_branch_pc = 0;
      const uint64_t deliveries = g_irqchk.deliveries;
      ctx->pc = resume;
      g_dirty_handoff.safe_resume_pc = resume;
      g_dirty_handoff.safe_resume_bd = branch_pc != 0;
      psx_check_interrupts(ctx);
      g_dirty_handoff.safe_resume_pc = 0;
      g_dirty_handoff.safe_resume_bd = 0;
      restore_slot_state(saved);
      if (branch_pc != 0) {
        if (g_irqchk.deliveries != deliveries) s_slot_irq_taken = 1;
        return kInterpTransfer;  // a slot's own result is not looked at
      }
      return ctx->pc != pc + 4 ? kInterpTransfer : kInterpContinue;
    }
    case 0x10:
      if ((word & 63) == 0x10) {  // RFE
        uint32_t& sr = cop0[PSX_COP0_SR];
        sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        if (psx_rfe_mark_escape()) g_interp_rfe_pending = 1;
        return kInterpContinue;
      }
      return unsupported(pc, word, "COP0 op");
    default:
      return unsupported(pc, word, "COP0 op");
  }
}

[[gnu::noinline]] uint32_t exec_cop2(CPUState* ctx, uint32_t pc, uint32_t word) {
  const uint32_t sub = (word >> 21) & 31;
  const uint32_t rt = (word >> 16) & 31;
  const uint32_t rd = (word >> 11) & 31;
  if (sub & 0x10) {
    g_psx_machine_ports.gte.execute(ctx, word & 0x1FFFFFFu);
    return kInterpContinue;
  }
  uint32_t v;
  switch (sub) {
    case 0x00:  // MFC2
      psx_gte_read(ctx, rt);
      v = g_psx_machine_ports.gte.read_data(ctx, rd);
      set_reg(ctx, rt, v);
      break;
    case 0x02:  // CFC2
      psx_gte_read(ctx, rt);
      v = g_psx_machine_ports.gte.read_ctrl(ctx, rd);
      set_reg(ctx, rt, v);
      break;
    case 0x04:  // MTC2
      psx_gte_stall(ctx);
      v = ctx->gpr[rt];
      g_psx_machine_ports.gte.write_data(ctx, rd, v);
      break;
    case 0x06:  // CTC2
      psx_gte_stall(ctx);
      v = ctx->gpr[rt];
      g_psx_machine_ports.gte.write_ctrl(ctx, rd, v);
      break;
    default:
      return unsupported(pc, word, "COP2 op");
  }
  if (g_exec_hooks.pgxp_live) g_exec_hooks.pgxp_cop2(ctx, word, v, 0);
  return kInterpContinue;
}

template <bool kHooks>
[[gnu::always_inline]] inline uint32_t finish_load(CPUState* ctx, uint32_t word, uint32_t rt, uint32_t addr,
                                                   uint32_t v) {
  set_reg(ctx, rt, v);
  if (kHooks && g_exec_hooks.pgxp_live) g_exec_hooks.pgxp_load(ctx, word, addr, v);
  return kInterpContinue;
}

// The end of a load or store: on the fast line, an access outside RAM (which
// reaches the devices) ends the line. A read of I_STAT or I_MASK, the loop
// games wait in, does not: it only brings the devices up to now, as any
// charge may.
template <bool kPlain>
[[gnu::always_inline]] inline uint32_t after_access(uint32_t addr) {
  return kPlain && !psx_addr_is_ram(addr) ? kInterpRecheck : kInterpContinue;
}
template <bool kPlain>
[[gnu::always_inline]] inline uint32_t after_load(uint32_t addr) {
  return kPlain && !psx_addr_is_ram(addr) && (addr & 0x1FFFFFF8u) != 0x1F801070u ? kInterpRecheck
                                                                                  : kInterpContinue;
}

template <bool kHooks>
[[gnu::always_inline]] inline void store_hook(CPUState* ctx, uint32_t word, uint32_t addr, uint32_t v) {
  if (kHooks && g_exec_hooks.pgxp_live) g_exec_hooks.pgxp_store(ctx, word, addr, v);
}

// Every index of the decode switch (primary opcodes 1-63, kSpecial + funct),
// with 0, which no word decodes to, for the table's sake.
#define INTERP_DECODE_INDICES(X) \
  X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) \
  X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) \
  X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47) \
  X(48) X(49) X(50) X(51) X(52) X(53) X(54) X(55) X(56) X(57) X(58) X(59) X(60) X(61) X(62) X(63) \
  X(64) X(65) X(66) X(67) X(68) X(69) X(70) X(71) X(72) X(73) X(74) X(75) X(76) X(77) X(78) X(79) \
  X(80) X(81) X(82) X(83) X(84) X(85) X(86) X(87) X(88) X(89) X(90) X(91) X(92) X(93) X(94) X(95) \
  X(96) X(97) X(98) X(99) X(100) X(101) X(102) X(103) X(104) X(105) X(106) X(107) X(108) X(109) X(110) X(111) \
  X(112) X(113) X(114) X(115) X(116) X(117) X(118) X(119) X(120) X(121) X(122) X(123) X(124) X(125) X(126) X(127)

// The index of the decode switch: the primary opcode, or kSpecial + funct.
[[gnu::always_inline]] inline uint32_t decode_index(uint32_t word) {
  const uint32_t op = word >> 26;
  return op != 0 ? op : kSpecial + (word & 63);
}

// The effect of one instruction whose decode index is kCase (its fetch is
// done): one case of the decode switch, so that a dispatch of its own may
// lead to each (see exec_insn and the fast line): the per-instruction step
// and the effect.
// kPlain (the run loop's fast line, no hooks): the switches the fast line was
// entered with are taken as they were, and a step that may have changed them
// (one that reached the devices outside RAM, or ran guest code nested) ends
// the line with kInterpRecheck.
template <uint32_t kCase, bool kDefer, bool kHooks, bool kPlain>
[[gnu::always_inline]] inline uint32_t exec_case(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out_next) {
  const uint32_t op = word >> 26;
  uint32_t* reg = ctx->gpr;
  const uint32_t rs = (word >> 21) & 31;
  const uint32_t rt = (word >> 16) & 31;
  // The source registers: the hooked step reads them here, for the hooks that
  // see them after the result is written; the plain step where a case uses
  // them (no case writes a register before it has read its sources), so that
  // they are not loaded, and kept across the dispatch, for every instruction.
  const uint32_t a_read = kHooks ? reg[rs] : 0u;
  const uint32_t b_read = kHooks ? reg[rt] : 0u;
#define a (kHooks ? a_read : reg[rs])
#define b (kHooks ? b_read : reg[rt])
  // The other fields are worked out where a case uses them: computed here for
  // every instruction they would stay live across the whole dispatch.
#define simm ((uint32_t)(int32_t)(int16_t)word)
#define zimm (word & 0xFFFFu)
#define addr (a + simm)
#define rd ((word >> 11) & 31)
#define sa ((word >> 6) & 31)
  uint32_t v;
  uint32_t ea;  // a load's address, taken before its result may replace rs
  switch (kCase) {
    case kSpecial + 0x00:
      STEP_SPECIAL(0x00);
      v = b << sa;
      set_reg(ctx, rd, v);
      alu_hook<kHooks>(ctx, word, v, b, a);
      return kInterpContinue;
    case kSpecial + 0x02:
      STEP_SPECIAL(0x02);
      v = b >> sa;
      set_reg(ctx, rd, v);
      alu_hook<kHooks>(ctx, word, v, b, a);
      return kInterpContinue;
    case kSpecial + 0x03:
      STEP_SPECIAL(0x03);
      v = (uint32_t)((int32_t)b >> sa);
      set_reg(ctx, rd, v);
      alu_hook<kHooks>(ctx, word, v, b, a);
      return kInterpContinue;
    case kSpecial + 0x04:
      STEP_SPECIAL(0x04);
      v = b << (a & 31);
      set_reg(ctx, rd, v);
      alu_hook<kHooks>(ctx, word, v, b, a);
      return kInterpContinue;
    case kSpecial + 0x06:
      STEP_SPECIAL(0x06);
      v = b >> (a & 31);
      set_reg(ctx, rd, v);
      alu_hook<kHooks>(ctx, word, v, b, a);
      return kInterpContinue;
    case kSpecial + 0x07:
      STEP_SPECIAL(0x07);
      v = (uint32_t)((int32_t)b >> (a & 31));
      set_reg(ctx, rd, v);
      alu_hook<kHooks>(ctx, word, v, b, a);
      return kInterpContinue;
    case kSpecial + 0x08:  // JR
      STEP_SPECIAL(0x08);
      if (a & 3) return address_error(ctx, pc, a, kExcAddrLoad);
      return take_branch<kDefer>(ctx, pc, a, false, false, false, out_next);
    case kSpecial + 0x09:
      STEP_SPECIAL(0x09);
      {  // JALR; rd 0 links into r31, which may be rs
        const uint32_t target = a;
        if (target & 3) return address_error(ctx, pc, target, kExcAddrLoad);
        const uint32_t link = rd != 0 ? rd : kRegRa;
        set_reg(ctx, link, pc + 8);
        alu_hook<kHooks>(ctx, word, pc + 8, target, b);
        return take_branch<kDefer>(ctx, pc, target, true, true, rd == 0 || rd == kRegRa, out_next);
      }
    case kSpecial + 0x0C:
      STEP_SPECIAL(0x0C);
      {  // SYSCALL: the handler may run nested; pc 0 ends this run
        interp_ld_commit(ctx);
        ctx->pc = pc;
        const SlotState saved = save_slot_state();
        s_slot_branch_pc = 0;
        if constexpr (kDefer) count_straight_to(pc);
        const int leave = psx_syscall(ctx);
        if constexpr (kDefer) s_uncounted_from = pc;
        restore_slot_state(saved);
        return (leave != 0 || ctx->pc != 0) ? kInterpTransfer : (kPlain ? kInterpRecheck : kInterpContinue);
      }
    case kSpecial + 0x0D:  // BREAK
      STEP_SPECIAL(0x0D);
      interp_ld_commit(ctx);
      if constexpr (kDefer) count_straight_to(pc);
      psx_break(ctx, (word >> 6) & 0xFFFFFu, pc);
      return kInterpTransfer;
    case kSpecial + 0x0F:  // SYNC
      STEP_SPECIAL(0x0F);
      return kInterpContinue;
    case kSpecial + 0x10:
      STEP_SPECIAL(0x10);
      psx_muldiv_stall(ctx);
      set_reg(ctx, rd, ctx->hi);
      alu_hook<kHooks>(ctx, word, ctx->hi, a, b);
      return kInterpContinue;
    case kSpecial + 0x11:
      STEP_SPECIAL(0x11);
      ctx->hi = a;
      alu_hook<kHooks>(ctx, word, a, a, b);
      return kInterpContinue;
    case kSpecial + 0x12:
      STEP_SPECIAL(0x12);
      psx_muldiv_stall(ctx);
      set_reg(ctx, rd, ctx->lo);
      alu_hook<kHooks>(ctx, word, ctx->lo, a, b);
      return kInterpContinue;
    case kSpecial + 0x13:
      STEP_SPECIAL(0x13);
      ctx->lo = a;
      alu_hook<kHooks>(ctx, word, a, a, b);
      return kInterpContinue;
    case kSpecial + 0x18:
      STEP_SPECIAL(0x18);
      {  // MULT
        const int64_t p = (int64_t)(int32_t)a * (int64_t)(int32_t)b;
        ctx->hi = (uint32_t)((uint64_t)p >> 32);
        ctx->lo = (uint32_t)p;
        psx_muldiv_set(ctx, psx_mult_latency_s((int32_t)a));
        if (kHooks && g_exec_hooks.pgxp_live) g_exec_hooks.pgxp_muldiv(ctx, word, ctx->hi, ctx->lo);
        return kInterpContinue;
      }
    case kSpecial + 0x19:
      STEP_SPECIAL(0x19);
      {  // MULTU
        const uint64_t p = (uint64_t)a * b;
        ctx->hi = (uint32_t)(p >> 32);
        ctx->lo = (uint32_t)p;
        psx_muldiv_set(ctx, psx_mult_latency_u(a));
        if (kHooks && g_exec_hooks.pgxp_live) g_exec_hooks.pgxp_muldiv(ctx, word, ctx->hi, ctx->lo);
        return kInterpContinue;
      }
    case kSpecial + 0x1A:
      STEP_SPECIAL(0x1A);
      {  // DIV
        const int32_t n = (int32_t)a;
        const int32_t d = (int32_t)b;
        if (d == 0) {
          ctx->lo = n < 0 ? 1u : 0xFFFFFFFFu;
          ctx->hi = a;
        } else if (a == 0x80000000u && d == -1) {
          ctx->lo = 0x80000000u;
          ctx->hi = 0;
        } else {
          ctx->lo = (uint32_t)(n / d);
          ctx->hi = (uint32_t)(n % d);
        }
        psx_muldiv_set(ctx, PSX_DIV_LATENCY);
        if (kHooks && g_exec_hooks.pgxp_live) g_exec_hooks.pgxp_muldiv(ctx, word, ctx->hi, ctx->lo);
        return kInterpContinue;
      }
    case kSpecial + 0x1B:  // DIVU
      STEP_SPECIAL(0x1B);
      if (b == 0) {
        ctx->lo = 0xFFFFFFFFu;
        ctx->hi = a;
      } else {
        ctx->lo = a / b;
        ctx->hi = a % b;
      }
      psx_muldiv_set(ctx, PSX_DIV_LATENCY);
      if (kHooks && g_exec_hooks.pgxp_live) g_exec_hooks.pgxp_muldiv(ctx, word, ctx->hi, ctx->lo);
      return kInterpContinue;
    case kSpecial + 0x20:  // ADD: no overflow trap here, as ADDU
    case kSpecial + 0x21:
      STEP_SPECIAL(0x21);
      if (kHooks && (word & 63) == 0x21 && (g_exec_hooks.ws_forms & EXEC_WS_BACKDROP) &&
          g_exec_hooks.ws_backdrop(ctx, pc, word)) {
        return kInterpContinue;
      }
      v = a + b;
      set_reg(ctx, rd, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case kSpecial + 0x22:  // SUB: no overflow trap here, as SUBU
    case kSpecial + 0x23:
      STEP_SPECIAL(0x23);
      if (!(kHooks && rs == 0 && (g_exec_hooks.ws_forms & EXEC_WS_NEGSUB) && g_exec_hooks.ws_negsub(pc, b, &v))) {
        v = a - b;
      }
      set_reg(ctx, rd, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case kSpecial + 0x24:
      STEP_SPECIAL(0x24);
      v = a & b;
      set_reg(ctx, rd, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case kSpecial + 0x25:
      STEP_SPECIAL(0x25);
      if (kHooks && (g_exec_hooks.ws_forms & EXEC_WS_BACKDROP) && g_exec_hooks.ws_backdrop(ctx, pc, word)) {
        return kInterpContinue;
      }
      v = a | b;
      set_reg(ctx, rd, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case kSpecial + 0x26:
      STEP_SPECIAL(0x26);
      v = a ^ b;
      set_reg(ctx, rd, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case kSpecial + 0x27:
      STEP_SPECIAL(0x27);
      v = ~(a | b);
      set_reg(ctx, rd, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case kSpecial + 0x2A:
      STEP_SPECIAL(0x2A);
      v = (int32_t)a < (int32_t)b ? 1u : 0u;
      if (kHooks && (g_exec_hooks.ws_forms & EXEC_WS_SLT)) g_exec_hooks.ws_slt(ctx, pc, word, false, v, &v);
      set_reg(ctx, rd, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case kSpecial + 0x2B:
      STEP_SPECIAL(0x2B);
      v = a < b ? 1u : 0u;
      if (kHooks && (g_exec_hooks.ws_forms & EXEC_WS_SLTU)) g_exec_hooks.ws_slt(ctx, pc, word, true, v, &v);
      set_reg(ctx, rd, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case 0x01: {  // REGIMM
      step_roles(ctx, insn_roles(word), word);
      bool taken;
      switch (rt) {
        case 0x00:
          taken = (int32_t)a < 0;
          if (kHooks && (g_exec_hooks.ws_forms & EXEC_WS_BLTZ)) taken = g_exec_hooks.ws_bltz(pc, word, (int32_t)a);
          break;
        case 0x01:
          taken = (int32_t)a >= 0;
          break;
        case 0x10:
          taken = (int32_t)a < 0;
          set_reg(ctx, kRegRa, pc + 8);
          break;
        case 0x11:
          taken = (int32_t)a >= 0;
          set_reg(ctx, kRegRa, pc + 8);
          break;
        default:
          return unsupported(pc, word, "REGIMM rt");
      }
      return branch<kDefer>(ctx, pc, word, taken, out_next);
    }
    case 0x02:  // J
      STEP_OP(0x02);
      return take_branch<kDefer>(ctx, pc, ((word & 0x3FFFFFFu) << 2) | ((pc + 4) & 0xF0000000u), false, false,
                                 false, out_next);
    case 0x03:
      STEP_OP(0x03);
      {  // JAL
        const uint32_t target = ((word & 0x3FFFFFFu) << 2) | ((pc + 4) & 0xF0000000u);
        set_reg(ctx, kRegRa, pc + 8);
        return take_branch<kDefer>(ctx, pc, target, true, false, true, out_next);
      }
    case 0x04:
      STEP_OP(0x04);
      return branch<kDefer>(ctx, pc, word, a == b, out_next);
    case 0x05:
      STEP_OP(0x05);
      return branch<kDefer>(ctx, pc, word, a != b, out_next);
    case 0x06:
      STEP_OP(0x06);
      return branch<kDefer>(ctx, pc, word, (int32_t)a <= 0, out_next);
    case 0x07:
      STEP_OP(0x07);
      return branch<kDefer>(ctx, pc, word, (int32_t)a > 0, out_next);
    case 0x08:  // ADDI: no overflow trap here, as ADDIU
    case 0x09:
      STEP_OP(0x09);
      if (kHooks && (g_exec_hooks.ws_forms & EXEC_WS_BACKDROP) && g_exec_hooks.ws_backdrop(ctx, pc, word)) {
        return kInterpContinue;
      }
      if (!(kHooks && (g_exec_hooks.ws_forms & EXEC_WS_ADDI) && g_exec_hooks.ws_addi(ctx, pc, word, &v))) v = addr;
      set_reg(ctx, rt, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case 0x0A:
      STEP_OP(0x0A);
      if (!(kHooks && (g_exec_hooks.ws_forms & EXEC_WS_SLTI) && g_exec_hooks.ws_slti(ctx, pc, word, &v))) {
        v = (int32_t)a < (int32_t)simm ? 1u : 0u;
      }
      set_reg(ctx, rt, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case 0x0B:
      STEP_OP(0x0B);
      if (!(kHooks && (g_exec_hooks.ws_forms & EXEC_WS_SLTIU) && g_exec_hooks.ws_sltiu(ctx, pc, word, &v))) {
        v = a < simm ? 1u : 0u;
      }
      set_reg(ctx, rt, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case 0x0C:
      STEP_OP(0x0C);
      v = a & zimm;
      set_reg(ctx, rt, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case 0x0D:
      STEP_OP(0x0D);
      v = a | zimm;
      set_reg(ctx, rt, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case 0x0E:
      STEP_OP(0x0E);
      v = a ^ zimm;
      set_reg(ctx, rt, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case 0x0F:
      STEP_OP(0x0F);
      v = zimm << 16;
      if (kHooks && (g_exec_hooks.ws_forms & EXEC_WS_LUI)) v = g_exec_hooks.ws_lui(pc, word, v);
      set_reg(ctx, rt, v);
      alu_hook<kHooks>(ctx, word, v, a, b);
      return kInterpContinue;
    case 0x10:
      STEP_OP(0x10);
      if constexpr (kDefer) {
        count_straight_to(pc);
        const uint32_t r = exec_cop0(ctx, pc, word);
        s_uncounted_from = pc;
        return kPlain && r == kInterpContinue ? kInterpRecheck : r;
      }
      return exec_cop0(ctx, pc, word);
    case 0x12:
      STEP_OP(0x12);
      return exec_cop2(ctx, pc, word);
    case 0x20:  // LB
      ea = addr;
      v = load_byte<kPlain>(ctx, addr, rt, rs);
      finish_load<kHooks>(ctx, word, rt, addr, (uint32_t)(int32_t)(int8_t)v);
      return after_load<kPlain>(ea);
    case 0x21:  // LH
      ea = addr;
      if (addr & 1) return address_error(ctx, pc, addr, kExcAddrLoad);
      v = load_half<kPlain>(ctx, addr, rt, rs);
      finish_load<kHooks>(ctx, word, rt, addr, (uint32_t)(int32_t)(int16_t)v);
      return after_load<kPlain>(ea);
    case 0x22:  // LWL
      ea = addr;
      finish_load<kHooks>(ctx, word, rt, addr, psx_lwl(ctx, addr, b, rt, 1u << rs));
      return after_load<kPlain>(ea);
    case 0x23:  // LW
      ea = addr;
      if (addr & 3) return address_error(ctx, pc, addr, kExcAddrLoad);
      v = load_word<kPlain>(ctx, addr, rt, rs);
      if (kHooks && (g_exec_hooks.ws_forms & EXEC_WS_LW)) v = g_exec_hooks.ws_lw(pc, v);
      finish_load<kHooks>(ctx, word, rt, addr, v);
      return after_load<kPlain>(ea);
    case 0x24:  // LBU
      ea = addr;
      finish_load<kHooks>(ctx, word, rt, addr, load_byte<kPlain>(ctx, addr, rt, rs));
      return after_load<kPlain>(ea);
    case 0x25:  // LHU
      ea = addr;
      if (addr & 1) return address_error(ctx, pc, addr, kExcAddrLoad);
      finish_load<kHooks>(ctx, word, rt, addr, load_half<kPlain>(ctx, addr, rt, rs));
      return after_load<kPlain>(ea);
    case 0x26:  // LWR
      ea = addr;
      finish_load<kHooks>(ctx, word, rt, addr, psx_lwr(ctx, addr, b, rt, 1u << rs));
      return after_load<kPlain>(ea);
    case 0x28:  // SB
      STEP_OP(0x28);
      g_debug_last_store_pc = pc;
      v = reg[rt];
      ctx->write8(addr, v & 0xFFu);
      store_hook<kHooks>(ctx, word, addr, v);
      return after_access<kPlain>(addr);
    case 0x29:  // SH
      STEP_OP(0x29);
      if (addr & 1) return address_error(ctx, pc, addr, kExcAddrStore);
      g_debug_last_store_pc = pc;
      v = reg[rt];
      if (kHooks && (g_exec_hooks.ws_forms & EXEC_WS_SH)) v = g_exec_hooks.ws_sh(pc, v);
      ctx->write16(addr, v & 0xFFFFu);
      store_hook<kHooks>(ctx, word, addr, v);
      return after_access<kPlain>(addr);
    case 0x2A:  // SWL
      STEP_OP(0x2A);
      g_debug_last_store_pc = pc;
      psx_swl(ctx, addr, reg[rt]);
      store_hook<kHooks>(ctx, word, addr, reg[rt]);
      return after_access<kPlain>(addr);
    case 0x2B:  // SW
      STEP_OP(0x2B);
      if (addr & 3) return address_error(ctx, pc, addr, kExcAddrStore);
      g_debug_last_store_pc = pc;
      v = reg[rt];
      ctx->write32(addr, v);
      store_hook<kHooks>(ctx, word, addr, v);
      return after_access<kPlain>(addr);
    case 0x2E:  // SWR
      STEP_OP(0x2E);
      g_debug_last_store_pc = pc;
      psx_swr(ctx, addr, reg[rt]);
      store_hook<kHooks>(ctx, word, addr, reg[rt]);
      return after_access<kPlain>(addr);
    case 0x32:  // LWC2
      STEP_OP(0x32);
      psx_gte_stall(ctx);
      v = psx_cyc_lwc2_read(ctx, addr);
      g_psx_machine_ports.gte.write_data(ctx, rt, v);
      if (kHooks && g_exec_hooks.pgxp_live) g_exec_hooks.pgxp_cop2(ctx, word, v, addr);
      return after_access<kPlain>(addr);
    case 0x3A:  // SWC2
      STEP_OP(0x3A);
      psx_gte_stall(ctx);
      g_debug_last_store_pc = pc;
      v = g_psx_machine_ports.gte.read_data(ctx, rt);
      ctx->write32(addr, v);
      if (kHooks && g_exec_hooks.precision_store_word) g_exec_hooks.precision_store_word(addr, rt);
      if (kHooks && g_exec_hooks.pgxp_live) g_exec_hooks.pgxp_cop2(ctx, word, v, addr);
      return after_access<kPlain>(addr);
    default:
      psx_cyc_step(ctx, 0);
      return unsupported(pc, word, op == 0 ? "SPECIAL funct" : "primary opcode");
  }
}

// One instruction: bookkeeping, fetch timing, then its case (exec_case).
// The run loop (kDefer) has noted the executed PC itself, through its page.
template <bool kDefer, bool kHooks, bool kPlain = false>
[[gnu::always_inline]] inline uint32_t exec_insn(CPUState* ctx, uint32_t pc, uint32_t word,
                                                 uint32_t* out_next) {
  if constexpr (!kDefer) {
    note_executed(pc);
    *out_next = pc + 4;
  }
  icache_fetch(ctx, pc);
  // One dispatch for primary opcodes and SPECIAL functions.
  switch (decode_index(word)) {
#define X(n) \
  case n:    \
    return exec_case<n, kDefer, kHooks, kPlain>(ctx, pc, word, out_next);
    INTERP_DECODE_INDICES(X)
#undef X
    default:
      __builtin_unreachable();
  }
}
#undef simm
#undef zimm
#undef addr
#undef rd
#undef sa
#undef a
#undef b

}  // namespace

uint32_t exec_one_fetched_inner(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out_next) {
  return exec_insn<false, true>(ctx, pc, word, out_next);
}

void interp_ld_commit(CPUState* ctx) {
  if (!s_ld_pend_armed) return;
  s_ld_pend_armed = 0;
  if (s_ld_pend_rt != 0) ctx->gpr[s_ld_pend_rt] = s_ld_pend_val;
}

namespace {

// A load run from the kernel area or ROM: its register keeps the old value
// for one more instruction.
[[gnu::noinline]] uint32_t exec_kernel_load(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out_next) {
  const uint32_t rt = (word >> 16) & 31;
  const uint32_t old = ctx->gpr[rt];
  const uint32_t res = exec_insn<false, true>(ctx, pc, word, out_next);
  if (res != kInterpContinue) return res;  // address error: nothing was loaded
  const uint32_t loaded = ctx->gpr[rt];
  ctx->gpr[rt] = old;
  if (s_ld_pend_armed && s_ld_pend_rt != rt) interp_ld_commit(ctx);
  s_ld_pend_armed = 1;
  s_ld_pend_age = 0;
  s_ld_pend_val = loaded;
  s_ld_pend_rt = (uint8_t)rt;
  ctx->gpr[0] = 0;
  return res;
}

// One instruction with the kernel-area load-delay value model; kernel: pc
// lies in the kernel area or in BIOS ROM.
template <bool kDefer, bool kHooks>
[[gnu::always_inline]] inline uint32_t exec_ld(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out_next,
                                               bool kernel) {
  const uint32_t op = word >> 26;
  const uint32_t rt = (word >> 16) & 31;
  bool drop = false;
  if (s_ld_pend_armed) [[unlikely]] {
    if (s_ld_pend_age != 0) {
      interp_ld_commit(ctx);
    } else if ((op == 0x22 || op == 0x26) && rt == s_ld_pend_rt) {
      interp_ld_commit(ctx);  // LWL/LWR merge into the value still on its way
    } else if (insn_gpr_written(word) == s_ld_pend_rt && !(kernel && is_gpr_load(op))) {
      // The delay slot writes the load's register: its write comes last, so
      // the load is dropped once the slot has run. A slot that traps writes
      // nothing, and its exception lets the load land first. (A delayed load
      // there replaces it itself, once its access succeeded.)
      drop = true;
    } else {
      s_ld_pend_age = 1;
    }
  }
  if (kernel && is_gpr_load(op) && rt != 0) [[unlikely]]
    return exec_kernel_load(ctx, pc, word, out_next);
  const uint32_t res = exec_insn<kDefer, kHooks>(ctx, pc, word, out_next);
  if (drop) s_ld_pend_armed = 0;
  return res;
}

// The run loop's step while a hook is on, out of line so that the plain step
// stays small.
[[gnu::noinline]] uint32_t exec_hooked_in_run(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out_next,
                                              bool kernel) {
  return exec_ld<true, true>(ctx, pc, word, out_next, kernel);
}

// The run loop's plain step with the kernel-area load model in play (code in
// the kernel area or ROM, or a delayed load still on its way), out of line.
[[gnu::noinline]] uint32_t exec_ld_in_run(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out_next,
                                          bool kernel) {
  return exec_ld<true, false>(ctx, pc, word, out_next, kernel);
}

// The run loop's step when a hook is on or the kernel-area load model is in
// play: which of the two, decided out of line.
[[gnu::noinline]] uint32_t exec_special_in_run(CPUState* ctx, uint32_t pc, uint32_t word, bool kernel) {
  uint32_t unused_next;
  return g_exec_hooks.active ? exec_hooked_in_run(ctx, pc, word, &unused_next, kernel)
                             : exec_ld_in_run(ctx, pc, word, &unused_next, kernel);
}

// One step of the run loop. A step run there leaves its next address at pc + 4
// (a branch records its target for after the slot), so none is handed back.
[[gnu::always_inline]] inline uint32_t step_in_run(CPUState* ctx, uint32_t pc, uint32_t word, bool kernel) {
  if ((g_exec_hooks.active | (uint32_t)s_ld_pend_armed | (uint32_t)kernel) != 0) [[unlikely]]
    return exec_special_in_run(ctx, pc, word, kernel);
  uint32_t unused_next;
  return exec_insn<true, false>(ctx, pc, word, &unused_next);
}

}  // namespace

uint32_t interp_exec(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out_next) {
  return exec_ld<false, true>(ctx, pc, word, out_next, interp_kernel_code(pc));
}

namespace {
// The live interpreter's state between instructions while a replay runs.
struct LiveState {
  int ld_armed;
  int ld_age;
  uint32_t ld_val;
  uint8_t ld_rt;
  SlotState slot;
};
LiveState s_live_during_replay = {};
}  // namespace

void interp_replay_begin(void) {
  s_live_during_replay = {s_ld_pend_armed, s_ld_pend_age, s_ld_pend_val, s_ld_pend_rt, save_slot_state()};
  s_ld_pend_armed = 0;
  s_ld_pend_age = 0;
}

void interp_replay_end(void) {
  const LiveState& l = s_live_during_replay;
  s_ld_pend_armed = l.ld_armed;
  s_ld_pend_age = l.ld_age;
  s_ld_pend_val = l.ld_val;
  s_ld_pend_rt = l.ld_rt;
  restore_slot_state(l.slot);
}

uint32_t exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out_next) {
  const uint32_t r = interp_exec(ctx, pc, word, out_next);
  return r == kInterpUnsupported ? kInterpTransfer : r;
}

namespace {

// Executed-PC bits that are all set: those of a page with no bits to keep
// (outside RAM), so that noting there never writes.
uint32_t s_no_exec_bits[PSX_PAGE_PC_WORDS] = {
    ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u,
    ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u,
};

// The page the run loop fetches from: its host bytes, whether loads there are
// delayed, and whether control may stay there (known interpretable).
struct RunPage {
  uint32_t number = kNoPage;
  uint32_t key = kNoPage;  // page number while known interpretable, else kNoPage
  const uint8_t* host = nullptr;
  // The page's executed-PC bits (one word per 32 instructions); all set outside RAM.
  uint32_t* exec_bits = s_no_exec_bits;
  uint32_t ram_page = 0;
  bool kernel = false;
  // A straight line that starts with fewer instructions run than this cannot
  // reach the instruction guard within the page (a page holds 1,024 words),
  // and runs no kernel-area code: 0 for kernel-area pages.
  uint64_t unguarded_below = 0;

  static constexpr uint32_t kNoPage = 0xFFFFFFFFu;  // no address has this page number
  void enter(uint32_t addr, bool interpretable) {
    number = addr >> PSX_RAM_PAGE_SHIFT;
    key = interpretable ? number : kNoPage;
    host = interp_code_ptr(addr & ~0xFFFu);
    kernel = interp_kernel_code(addr);
    unguarded_below = kernel ? 0 : DIRTY_RAM_INSN_GUARD - ((1u << PSX_RAM_PAGE_SHIFT) / 4);
    ram_page = (addr & PSX_RAM_MASK) >> PSX_RAM_PAGE_SHIFT;
    exec_bits =
        (addr & 0x1FE00000u) == 0 ? &g_dirty_ram_exec_pc_bitmap[ram_page * PSX_PAGE_PC_WORDS] : s_no_exec_bits;
  }

  // The bits to note pc in (note_executed keeps no bit for an unaligned pc).
  uint32_t* bits_for(uint32_t pc) const { return (pc & 3) != 0 ? s_no_exec_bits : exec_bits; }

  // note_executed for an address in this page, with bits_for(pc) (which is
  // the same for every pc a straight line reaches from it).
  // The page's bit is pc's RAM page (outside RAM every bit is already set).
  [[gnu::always_inline]] static void note_in(uint32_t* bits, uint32_t pc) {
    uint32_t& w = bits[(pc >> 7) & (PSX_PAGE_PC_WORDS - 1)];
    if ((w >> ((pc >> 2) & 31)) & 1u) [[likely]]
      return;
    w |= 1u << ((pc >> 2) & 31);
    psx_page_bit_set(g_dirty_ram_exec_page_bitmap, (pc & PSX_RAM_MASK) >> PSX_RAM_PAGE_SHIFT);
  }
};

// note_in for a pc outside the known range (aligned pcs only: an unaligned pc
// keeps no bit), which then becomes pc and the set bits that follow it in its
// word.
[[gnu::noinline]] void note_and_know(uint32_t* bits, uint32_t pc) {
  RunPage::note_in(bits, pc);
  if ((pc & 3) != 0) return;
  const uint32_t bit = (pc >> 2) & 31;
  const uint32_t w = bits[(pc >> 7) & (PSX_PAGE_PC_WORDS - 1)];
  const uint32_t clear = ~(w >> bit);  // bit 0 is pc's own bit, now set
  const uint32_t count = clear != 0 ? (uint32_t)__builtin_ctz(clear) : 32u;
  g_dirty_ram_exec_known_lo = pc;
  g_dirty_ram_exec_known_end = pc + count * 4;
}

inline bool exec_known(uint32_t pc) {
  return pc < g_dirty_ram_exec_known_end && pc >= g_dirty_ram_exec_known_lo;
}

// note_in for a pc outside the known range. The word right after the range,
// in the same page (whose page bit its predecessor's note has set), joins the
// range by its bit alone: a straight line's next word and a branch's delay slot.
[[gnu::always_inline]] inline void note_outside_known(uint32_t* bits, uint32_t pc) {
  if (pc == g_dirty_ram_exec_known_end && g_dirty_ram_exec_known_end != 0 && (pc & 0xFFFu) != 0) {
    bits[(pc >> 7) & (PSX_PAGE_PC_WORDS - 1)] |= 1u << ((pc >> 2) & 31);
    g_dirty_ram_exec_known_end += 4;
  } else {
    note_and_know(bits, pc);
  }
}

inline bool interpretable(uint32_t addr, bool everything) {
  return everything ? interp_code_ptr(addr) != nullptr : dirty_ram_is_dirty(addr & kPhysMask) != 0;
}

inline bool first_64k(uint32_t addr) { return (addr & kPhysMask) < kKernelAreaEnd; }

// Branches and jumps, which a delay slot may not hold: primary opcodes 1-7,
// and the SPECIAL functions JR and JALR (8 and 9).
inline bool is_control_transfer(uint32_t word) {
  const uint32_t op = word >> 26;
  return op - 1u < 7u || (op == 0 && (word & 0x3Eu) == 0x08u);
}

// The delay slot of the branch at branch_pc, in the same page, run by the run
// loop before the branch takes effect. Out of line: one copy of the step stays
// in the loop.
// The page's fields come by value: the loop keeps its page in registers.
[[gnu::noinline]] void run_slot_in_run(CPUState* ctx, const uint8_t* host, uint32_t* bits, bool kernel,
                                       uint32_t branch_pc) {
  const uint32_t pc = branch_pc + 4;
  const uint32_t word = interp_load_word(host + (pc & 0xFFCu));
  if (is_control_transfer(word)) [[unlikely]] {
    unsupported(pc, word, "control-transfer in delay slot");
    return;
  }
  s_slot_branch_pc = branch_pc;
  if (!exec_known(pc)) note_outside_known(bits, pc);
  s_uncounted_from = pc;
  step_in_run(ctx, pc, word, kernel);
  g_dirty_ram_stats.insns_run++;
}

}  // namespace

namespace {

// The batch committed (psx_cyc_batch_flush) when that services no device and
// takes no other than the plain path: false, with nothing done, otherwise.
// kPlain: on the fast line (see charge_one).
template <bool kPlain = false>
[[gnu::always_inline]] inline bool batch_commit_quiet() {
  const uint32_t b = g_psx_cyc_batch;
  if (b == 0) return true;
  if (!kPlain && (g_ls_replay_active | g_event_step_conservative | psx_in_device_service) != 0) return false;
  const uint64_t now = psx_cycle_count + b;
  if (now >= psx_next_service_cycle) return false;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  psx_cycle_count = now;
  return true;
}

// The interrupt check at a taken branch of the fast line (pump_boundary_in_run
// at pc), when it is the quiet one: true with the check done (counted as that
// check counts itself), false with nothing done when it must run in full, or
// when its maintenance polls are due. The fast line has no kernel-area load
// on its way.
[[gnu::always_inline]] inline bool pump_quiet_in_line(CPUState* ctx, uint32_t pc) {
  g_interp_pump.last_dirty_irq_pump_insns = g_dirty_ram_stats.insns_run;
  const IrqCheckState& s = g_irqchk;
  if (s.last_check_cycle == psx_get_cycle_count() && ((s.last_check_pc ^ pc) & kPhysMask) == 0) return true;
  if (((s.fast_maintenance + 1) & IRQ_MAINTENANCE_PERIOD_MASK) == 0) return false;
  if (!batch_commit_quiet<true>()) return false;
  return irq_check_quiet(ctx) == IRQ_QUIET_DONE;
}

// What the fast line needs to follow a taken branch within its page itself.
struct LineTransfer {
  uint32_t key;       // the run loop's transfer key: kNoPage when every transfer goes through it
  bool watch_entry;   // the watched game function's entry is counted by the run loop
};

// Where a straight-line run ended: the pc and word of its last step (for
// kStraightGuard the next pc, not yet run), and the step count so far.
struct StraightRun {
  uint32_t pc;
  uint32_t word;
  uint64_t n;
};

constexpr uint32_t kStraightGuard = 0x100;  // the instruction guard was reached before a step
// The fast line ran a branch and then its delay slot (whatever the slot's own
// result): the branch at sr->pc takes effect next.
constexpr uint32_t kStraightSlotRan = 0x101;

// Steps from sr->pc while each step continues to pc + 4 within the page whose
// straight-line key is straight_key. Ends with the result of the step that did
// not (kInterpContinue when it continued out of the key), or kStraightGuard.
// The steps that continued are counted; the last one is the caller's to count.
// The run loop takes it where the fast line (below) may not start: the
// instruction guard may be reached within this page, the page holds
// kernel-area code, or a hook or switch asks for the general step.
[[gnu::always_inline]] inline uint32_t run_straight_in(CPUState* ctx, const RunPage& page, uint32_t straight_key,
                                                       StraightRun* sr) {
  const uint32_t pc0 = sr->pc;
  uint32_t pc = pc0;
  const uint8_t* const host = page.host;
  uint32_t* const bits = page.bits_for(pc0);
  const bool kernel = page.kernel;
  s_uncounted_from = pc0;
  for (;;) {
    if (sr->n + ((pc - pc0) >> 2) >= DIRTY_RAM_INSN_GUARD) [[unlikely]] {
      sr->n += (pc - pc0) >> 2;
      sr->pc = pc;
      g_dirty_ram_stats.insns_run += (pc - s_uncounted_from) >> 2;
      return kStraightGuard;
    }
    const uint32_t word = interp_load_word(host + (pc & 0xFFCu));
    if (!exec_known(pc)) [[unlikely]]
      note_outside_known(bits, pc);
    const uint32_t r = step_in_run(ctx, pc, word, kernel);
    if (r != kInterpContinue || ((pc + 4) >> PSX_RAM_PAGE_SHIFT) != straight_key) [[unlikely]] {
      sr->n += (pc - pc0) >> 2;
      sr->pc = pc;
      sr->word = word;
      g_dirty_ram_stats.insns_run += ((pc - s_uncounted_from) >> 2) + 1;
      return r;
    }
    pc += 4;
  }
}

// The fast line (fast_line_ok held at its start): run_straight_in, unguarded,
// with the plain step (exec_case, kPlain), which may also end with
// kInterpRecheck. It runs the delay slot of a branch in the same page itself
// (as run_slot_in_run would), ending with kStraightSlotRan, and follows a
// taken branch within the page (lt) itself when the run loop would ask no
// more of it than the quiet interrupt check. Each case goes on to the next
// word's fetch and a dispatch of its own, rather than all of them through one
// shared jump.
[[gnu::noinline]] uint32_t run_fast_line(CPUState* ctx, const RunPage& page, uint32_t straight_key, StraightRun* sr,
                                          LineTransfer lt) {
  uint32_t pc0 = sr->pc;
  uint32_t pc = pc0;
  const uint8_t* const host = page.host;
  uint32_t* const bits = page.bits_for(pc0);
  // Straight-line steps go on while pc + 4 lies below limit: the end of the
  // key's page, or 0 while every step ends the line (no page, a delay slot).
  const uint32_t straight_limit =
      straight_key == RunPage::kNoPage ? 0u : (straight_key + 1) << PSX_RAM_PAGE_SHIFT;
  uint32_t limit = straight_limit;
  bool in_slot = false;  // the step is the delay slot of a branch taken here
  uint32_t word;
  uint32_t r;
  uint32_t unused_next;
  s_uncounted_from = pc0;
  // Each decode index's case; the SPECIAL functions' from kSpecial on; and
  // each primary opcode's, SPECIAL's being the dispatch on its function.
#define X(n) &&fast_case_##n,
  static const void* const kCases[128] = {INTERP_DECODE_INDICES(X)};
#undef X
  static const void* const* const kSpecialCases = kCases + kSpecial;
  static const void* const kPrimaryCases[64] = {
      &&fast_special, &&fast_case_1, &&fast_case_2, &&fast_case_3, &&fast_case_4, &&fast_case_5,
      &&fast_case_6, &&fast_case_7, &&fast_case_8, &&fast_case_9, &&fast_case_10, &&fast_case_11,
      &&fast_case_12, &&fast_case_13, &&fast_case_14, &&fast_case_15, &&fast_case_16, &&fast_case_17,
      &&fast_case_18, &&fast_case_19, &&fast_case_20, &&fast_case_21, &&fast_case_22, &&fast_case_23,
      &&fast_case_24, &&fast_case_25, &&fast_case_26, &&fast_case_27, &&fast_case_28, &&fast_case_29,
      &&fast_case_30, &&fast_case_31, &&fast_case_32, &&fast_case_33, &&fast_case_34, &&fast_case_35,
      &&fast_case_36, &&fast_case_37, &&fast_case_38, &&fast_case_39, &&fast_case_40, &&fast_case_41,
      &&fast_case_42, &&fast_case_43, &&fast_case_44, &&fast_case_45, &&fast_case_46, &&fast_case_47,
      &&fast_case_48, &&fast_case_49, &&fast_case_50, &&fast_case_51, &&fast_case_52, &&fast_case_53,
      &&fast_case_54, &&fast_case_55, &&fast_case_56, &&fast_case_57, &&fast_case_58, &&fast_case_59,
      &&fast_case_60, &&fast_case_61, &&fast_case_62, &&fast_case_63,
  };
  // The next word: its executed bit, its fetch, then its case. known: pc is
  // known to lie at or above the known range's start (the word after one
  // that was in it).
#define FAST_LINE_NEXT(known)                                \
  do {                                                       \
    word = interp_load_word(host + (pc & 0xFFCu));           \
    if (!(known)) [[unlikely]]                               \
      note_outside_known(bits, pc);                          \
    icache_fetch(ctx, pc);                                   \
    goto* kPrimaryCases[word >> 26];                         \
  } while (0)
step:
  FAST_LINE_NEXT(exec_known(pc));
fast_special:
  goto* kSpecialCases[word & 63];
#define X(n)                                                                   \
  fast_case_##n : r = exec_case<n, true, false, true>(ctx, pc, word, &unused_next); \
  if (r == kInterpContinue && pc + 4 < limit) [[likely]] {                     \
    pc += 4;                                                                   \
    FAST_LINE_NEXT(pc < g_dirty_ram_exec_known_end);                           \
  }                                                                            \
  goto stepped;
  INTERP_DECODE_INDICES(X)
#undef X
#undef FAST_LINE_NEXT
stepped:
  if (in_slot) {
    const uint32_t branch_pc = pc - 4;
    sr->n += (branch_pc - pc0) >> 2;
    g_dirty_ram_stats.insns_run += ((pc - s_uncounted_from) >> 2) + 1;
    // The branch taken here, as the run loop would take it, when it
    // stays in this page and asks for nothing more than the quiet check.
    // (A slot that continued neither raised an exception nor took an
    // interrupt: both end a step with kInterpTransfer.)
    const PendingBranch b = s_pending;
    const uint32_t t = b.target;
    if (r == kInterpContinue && (t >> PSX_RAM_PAGE_SHIFT) == lt.key && ((t | pc0) & 3) == 0 && !b.call &&
        (g_psx_call_bail | g_interp_rfe_pending) == 0 &&
        g_exec_hooks.overlay_is_candidate == nullptr &&
        !(lt.watch_entry && (t & kPhysMask) == kInterpWatchedEntry) && sr->n + 1 < page.unguarded_below) {
      s_slot_branch_pc = 0;
      ctx->pc = t;
      if (pump_quiet_in_line(ctx, t)) [[likely]] {
        sr->n += 1;  // the branch
        pc0 = pc = t;
        in_slot = false;
        limit = straight_limit;
        s_uncounted_from = t;
        goto step;
      }
    }
    sr->pc = branch_pc;
    return kStraightSlotRan;
  }
  if (r == kInterpBranch && ((pc + 4) & 0xFFFu) != 0) {
    const uint32_t slot = interp_load_word(host + ((pc + 4) & 0xFFCu));
    if (!is_control_transfer(slot)) [[likely]] {
      s_slot_branch_pc = pc;
      in_slot = true;
      limit = 0;
      pc += 4;
      goto step;
    }
  }
  sr->n += (pc - pc0) >> 2;
  sr->pc = pc;
  sr->word = word;
  g_dirty_ram_stats.insns_run += ((pc - s_uncounted_from) >> 2) + 1;
  return r;
}

// The fast line may start: no hook, no kernel-area load on its way, and none
// of the switches the plain timing and RAM paths otherwise ask at every step
// (each is either fixed for the run or put back by the call that sets it).
[[gnu::always_inline]] inline bool fast_line_ok() {
  if (s_psx_rt_poll_proof < 0) s_psx_rt_poll_proof = psx_poll_proof_enabled();
  if (!psx_rt_load_delay_on()) return false;
  return (g_exec_hooks.active | (uint32_t)s_ld_pend_armed | (uint32_t)g_ls_replay_active |
          (uint32_t)g_event_step_conservative | (uint32_t)psx_in_device_service | (uint32_t)g_ls_mode |
          (uint32_t)g_ds_recording | (uint32_t)g_ram_read_watch_active | (uint32_t)s_psx_rt_poll_proof) == 0 &&
         g_dma_exec_depth <= 0;
}

// dirty_ram_pump_boundary at a control transfer of the run loop (site 1),
// with the quiet check inline. pc is ctx->pc, which is not 0, and the call
// bail is not set. The resume pc and pump site are set only around what may
// read them (device service, the full check, the maintenance polls); when
// nothing was called out, ctx->pc and the bail cannot have changed, and the
// outcome is 0.
[[gnu::always_inline]] inline uint32_t pump_boundary_in_run(CPUState* ctx, uint32_t pc) {
  g_interp_pump.last_dirty_irq_pump_insns = g_dirty_ram_stats.insns_run;
  const IrqCheckState& s = g_irqchk;
  if (s.last_check_cycle == psx_get_cycle_count() && ((s.last_check_pc ^ pc) & kPhysMask) == 0) return 0;
  // An interrupt taken here sees the kernel-area load that is still on its way.
  if (s_ld_pend_armed && interp_irq_pending(ctx)) interp_ld_commit(ctx);
  const bool committed = batch_commit_quiet();
  uint32_t quiet = IRQ_QUIET_NO;
  if (committed) {
    quiet = irq_check_quiet(ctx);
    if (quiet == IRQ_QUIET_DONE) [[likely]]
      return 0;
  }
  const uint32_t saved_pc = g_dirty_handoff.safe_resume_pc;
  const uint32_t saved_site = g_dirty_handoff.pump_site;
  g_dirty_handoff.safe_resume_pc = pc;
  g_dirty_handoff.pump_site = 1;
  if (!committed) {
    psx_cyc_batch_flush();
    quiet = irq_check_quiet(ctx);
  }
  if (quiet == IRQ_QUIET_NO) {
    psx_check_interrupts_committed(ctx);
  } else if (quiet == IRQ_QUIET_POLL) {
    psx_safe_point_polls_run(ctx, pc);
  }
  g_dirty_handoff.safe_resume_pc = saved_pc;
  g_dirty_handoff.pump_site = saved_site;
  if (g_psx_call_bail) return 1;
  if (ctx->pc != 0 && ((ctx->pc ^ pc) & kPhysMask) != 0) return 1;
  if (ctx->pc == 0 && pc != 0) g_dirty_ram_stats.async_rfe_fire_count++;
  ctx->pc = pc;
  return 0;
}

}  // namespace

uint32_t interp_run(CPUState* ctx, InterpRun* run) {
  // Site counts have writers outside this library that may not announce
  // themselves: every run starts from the word recomputed.
  exec_hooks_refresh();
  // Bits cleared by other means since the last run are not known to us.
  g_dirty_ram_exec_known_end = 0;
  const uint32_t target = run->target;
  const uint32_t expected_return = run->expected_return;
  const bool everything = run->everything;
  const bool try_native = run->try_native;
  const bool native_rows = try_native && run->game_rows;
  // Straight-line code stops at the expected return (1 matches no address).
  const uint32_t stop = expected_return != 0 ? expected_return : 1u;
  uint32_t pc = target;
  RunPage page;
  page.enter(pc, interpretable(pc, everything));
  // The page key for the straight-line test: no page while every step must
  // ask for a way into native code, or while the stop address lies in the page.
  const auto straight_key_of = [&](const RunPage& p) {
    return (native_rows || (stop >> PSX_RAM_PAGE_SHIFT) == p.key) ? RunPage::kNoPage : p.key;
  };
  uint32_t straight_key = straight_key_of(page);
  const bool low_target = run->low_target;
  const bool game_rows = run->game_rows;
  // The page key for a control transfer that may skip the tests of a new
  // address: a RAM page outside the kernel area, where every address is
  // interpretable when everything is, none is the stop address (straight_key)
  // and none lies in the first 64 KiB. No page when every transfer ends the run.
  const auto transfer_key_of = [&](const RunPage& p, uint32_t addr) {
    const bool ram = addr < kKseg2 && (addr & kPhysMask) < kRamWindowEnd;
    return (everything && ram && !p.kernel && !low_target) ? straight_key_of(p) : RunPage::kNoPage;
  };
  uint32_t transfer_key = transfer_key_of(page, pc);
  uint64_t n = 0;
  bool handoff = false;
  for (;;) {
    // The straight line: the fast line when it cannot reach the guard and
    // nothing asks for the general step, else the general one (inlined here).
    StraightRun sr = {pc, 0, n};
    uint32_t r;
    if (n < page.unguarded_below && fast_line_ok()) [[likely]] {
      r = run_fast_line(ctx, page, straight_key, &sr, {transfer_key, try_native});
    } else {
      if (n >= DIRTY_RAM_INSN_GUARD) [[unlikely]] {
        // A run that never leaves: yield to the dispatcher, which enters it again here.
        ctx->pc = pc;
        g_dirty_ram_stats.guard_yields++;
        g_dirty_ram_stats.last_unsupported_reason = "instruction guard";
        g_dirty_ram_stats.last_unsupported_pc = pc;
        g_dirty_ram_stats.last_unsupported_insn = fetch_word(pc);
        if (g_dirty_ram_stats.insns_run - g_interp_pump.last_dirty_irq_pump_insns > DIRTY_RAM_PUMP_GAP)
          interp_pump_long_gap(ctx, 4);
        break;
      }
      r = run_straight_in(ctx, page, straight_key, &sr);
    }
    pc = sr.pc;
    n = sr.n;
    const uint32_t word = sr.word;
    uint32_t next = pc + 4;
    if (r == kStraightGuard) continue;  // the guard above takes it
    if (r == kInterpRecheck) r = kInterpContinue;
    if (r != kInterpContinue) [[unlikely]] {
      if (r == kStraightSlotRan) [[likely]] {
        r = complete_branch(ctx, pc, &next);
      } else if (r == kInterpBranch) {
        if (((pc + 4) >> PSX_RAM_PAGE_SHIFT) == page.number) [[likely]] {
          // The delay slot runs here, from the same page (its own result is
          // not looked at); then the branch takes effect.
          run_slot_in_run(ctx, page.host, page.bits_for(pc + 4), page.kernel, pc);
          r = complete_branch(ctx, pc, &next);
        } else {
          r = interp_slot_then_branch(ctx, pc, &next);  // the slot lies in the next page
        }
      } else if (r == kInterpUnsupported) {
        if (n == 0) return kInterpUnsupported;
        g_dirty_ram_stats.last_unsupported_entry = target;
        g_dirty_ram_stats.last_unsupported_entry_ra = ctx->gpr[kRegRa];
        g_dirty_ram_stats.last_unsupported_entry_sp = ctx->gpr[kRegSp];
        g_dirty_ram_stats.last_unsupported_insns = (uint32_t)n;
        g_dirty_ram_stats.last_unsupported_pc = pc;
        g_dirty_ram_stats.last_unsupported_insn = word;
        g_dirty_ram_stats.last_unsupported_reason = g_dirty_ram_stats.unsupported_reason;
        g_dirty_ram_stats.unsupported_midblock++;
        ctx->pc = 0;
        break;
      }
    }
    n++;

    if (r == kInterpContinue) [[likely]] {
      // (An MTC0 that lets a software interrupt in has already had it checked.)
      const uint32_t a = next;
      // The one test of the common case: still in the page, which holds
      // neither the stop address nor (with game rows) a possible way out.
      if ((a >> PSX_RAM_PAGE_SHIFT) != straight_key) [[unlikely]] {
        if (native_rows && psx_game_text_native_ok_full(a) && interp_enter_compiled(ctx, a)) {
          handoff = true;
          break;
        }
        if (a == stop) [[unlikely]] {
          ctx->pc = a;
          dirty_ram_pump_boundary(ctx, a, 2);
          break;
        }
        if ((a >> PSX_RAM_PAGE_SHIFT) != page.key) [[unlikely]] {
          const bool ok = interpretable(a, everything);
          if (!ok) {
            ctx->pc = a;
            dirty_ram_pump_boundary(ctx, a, 3);
            break;
          }
          page.enter(a, true);
          straight_key = straight_key_of(page);
          transfer_key = transfer_key_of(page, a);
        }
      }
      pc = a;
      continue;
    }

    // Control left the straight line.
    if ((g_psx_call_bail | g_interp_rfe_pending) != 0) [[unlikely]] {
      if (g_psx_call_bail) break;
      g_interp_rfe_pending = 0;
      psx_rfe_escape_check(ctx);
    }
    const uint32_t c = ctx->pc;
    if (c == 0) break;
    if (pump_boundary_in_run(ctx, c) != 0) break;
    const bool same_page = (c >> PSX_RAM_PAGE_SHIFT) == transfer_key;
    if (!same_page) {
      if (low_target) break;
      // The game's entry point goes back to the dispatcher, which traces it
      // (game start, the mod plan's entry step) as it would a translated call.
      if ((expected_return != 0 && c == expected_return) || first_64k(c) || !interpretable(c, everything) ||
          fntrace_is_pending_game_entry(c))
        break;
    }
    if (g_exec_hooks.overlay_is_candidate && exec_hooks_overlay_entry_possible(c & kPhysMask) &&
        g_exec_hooks.overlay_is_candidate(c & kPhysMask) &&
        g_exec_hooks.overlay_dispatch(ctx, c)) {
      handoff = true;
      break;
    }
    if (try_native && interp_enter_compiled_if_linked(ctx, c, game_rows)) {
      handoff = true;
      break;
    }
    pc = c;
    if (!same_page && (c >> PSX_RAM_PAGE_SHIFT) != page.key) {
      page.enter(c, true);
      straight_key = straight_key_of(page);
      transfer_key = transfer_key_of(page, c);
    }
  }
  run->n = n;
  run->handoff = handoff;
  return kInterpTransfer;
}

void exec_delay_slot(CPUState* ctx, uint32_t slot_pc) {
  const uint8_t* p = interp_code_ptr(slot_pc);
  // Outside RAM and ROM (a jump out of the ROM's last word) the bus answers.
  const uint32_t word = p ? interp_load_word(p) : ctx->read32(slot_pc);
  const uint32_t op = word >> 26;
  const uint32_t funct = word & 63;
  if ((op >= 1 && op <= 7) || (op == 0 && (funct == 0x08 || funct == 0x09))) {
    unsupported(slot_pc, word, "control-transfer in delay slot");
    return;
  }
  uint32_t next;
  interp_exec(ctx, slot_pc, word, &next);
  g_dirty_ram_stats.insns_run++;
}

uint32_t fetch_word(uint32_t addr) {
  const uint8_t* p = interp_code_ptr(addr);
  return p ? interp_load_word(p) : 0;
}

int dirty_ram_word_looks_decodable(uint32_t word) {
  const uint32_t op = word >> 26;
  if (op == 0) {
    // 0, 2-4, 6-9, 12, 13, 16-19, 24-27, 32-39, 42, 43
    static constexpr uint64_t kSpecial = 0x00000CFF0F0F33DDull;
    return (int)((kSpecial >> (word & 63)) & 1);
  }
  if (op == 1) {
    const uint32_t rt = (word >> 16) & 31;
    return rt == 0 || rt == 1 || rt == 16 || rt == 17;
  }
  if (op >= 2 && op <= 0x10) return 1;
  switch (op) {
    case 0x12:
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x28:
    case 0x29:
    case 0x2A:
    case 0x2B:
    case 0x2E:
    case 0x30:
    case 0x32:
    case 0x38:
    case 0x3A:
      return 1;
    default:
      return 0;
  }
}

uint32_t dirty_ram_ld_delay_flush(uint32_t* gpr) {
  if (!s_ld_pend_armed) return 0;
  s_ld_pend_armed = 0;
  if (s_ld_pend_rt != 0) gpr[s_ld_pend_rt] = s_ld_pend_val;
  return s_ld_pend_rt;
}

void dirty_ram_ld_delay_discard(void) {
  s_ld_pend_armed = 0;
  s_ld_pend_age = 0;
}

void dirty_ram_irq_ambient_resync_after_restore(void) {
  g_interp_pump.entry_poll = 0;
  g_interp_pump.last_dirty_irq_pump_insns = g_dirty_ram_stats.insns_run;
}

int psx_exec_phase(void) { return g_exec_phase; }
