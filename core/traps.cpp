#include "core/traps.h"

#include <cstdarg>
#include <cstdio>

#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/env_switch.h"
#include "core/interrupt_check.h"
#include "core/memory.h"
#include "core/psx_scheduler.h"
#include "debug/crash_trace.h"
#include "debug/diag_hooks.h"

void trap_crash(const char* text) {
  if (FILE* f = std::fopen("psx_crash.txt", "w")) {
    std::fprintf(f, "%s\n", text);
    std::fclose(f);
  }
  psx_fatal_halt(text);
}

static uint32_t frame_now(void) {
  return uint32_t(diag_frame_count());
}

// Appends formatted text to a fixed buffer, cutting what does not fit.
struct TrapText {
  char* buf;
  size_t cap;
  size_t len;
};

static void text_add(TrapText* t, const char* fmt, ...) {
  if (t->len + 1 >= t->cap) return;
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(t->buf + t->len, t->cap - t->len, fmt, ap);
  va_end(ap);
  if (n > 0) t->len += size_t(n) < t->cap - t->len ? size_t(n) : t->cap - t->len - 1;
}

// ---- BREAK, overflow, address error -------------------------------------------

void psx_break(CPUState*, uint32_t code, uint32_t pc) {
  char text[64];
  std::snprintf(text, sizeof text, "BREAK @ PC=0x%08X, code=0x%05X", pc, code & 0xFFFFFu);
  trap_crash(text);
}

void psx_arith_overflow(CPUState* ctx) {
  const uint32_t at = ctx->pc != 0 ? ctx->pc : g_psx_last_fn_entry.load();
  char text[64];
  std::snprintf(text, sizeof text, "OVERFLOW @ PC=0x%08X", at);
  trap_crash(text);
}

enum : uint32_t {
  kCallbackTable = 0x800DFEE0u,  // game data shown with an address error
  kCallbackWords = 11,
  kCallbackMask = 0x800DFF0Cu,
  kAdelMaxReports = 3,
};

void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc) {
  static int s_adel_hits = 0;
  if (++s_adel_hits > int(kAdelMaxReports)) return;
  char buf[1024];
  TrapText t = {buf, sizeof buf, 0};
  buf[0] = '\0';
  const uint32_t* r = ctx->gpr;
  text_add(&t,
           "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
           "  Callback table at 0x800DFEE0:",
           address, pc, r[31], r[2], r[4], r[25], s_adel_hits);
  for (uint32_t i = 0; i < kCallbackWords; i++) {
    text_add(&t, " [%d]=0x%08X", int(i), ctx->read32(kCallbackTable + 4 * i));
  }
  text_add(&t, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", ctx->read32(kCallbackMask), r[16], r[17],
           r[18]);
  trap_crash(buf);
}

// ---- dispatch miss ----------------------------------------------------------------

enum : uint32_t {
  kEmptyKernelRoutineKey = 0x00000E10u,
  kOpJ = 2,
  kOpAddiu = 9,
  kOpOri = 0x0D,
  kOpLui = 0x0F,
  kFnJr = 8,
  kDispatchTailMax = 32,
  kRamScanMaxLines = 16,
};

// PSX_FAIL_FAST_UNKNOWN_DISPATCH: on unless it starts with '0'.
static int fail_fast_unknown_dispatch(void) {
  static int s_fail_fast = -1;
  return psx_env_on_unless_0(s_fail_fast, "PSX_FAIL_FAST_UNKNOWN_DISPATCH") ? 1 : 0;
}

static inline uint32_t op_of(uint32_t w) { return w >> 26; }
static inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
static inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
static inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
static inline uint32_t simm(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }
static inline bool is_jr(uint32_t w) { return op_of(w) == 0 && (w & 0x3F) == kFnJr; }
static inline bool is_jr_on(uint32_t w, uint32_t reg) { return is_jr(w) && rs_of(w) == reg; }

// lui r / addiu-or-ori r, r / then jr r, or a jump through a table indexed
// by a register: sll i, x, 2 / add(u) r, r, i / lw r, off(r) / [nop] / jr r.
static bool follow_lui_stub(CPUState* ctx, uint32_t target, uint32_t w0, uint32_t w1, uint32_t w2) {
  const uint32_t reg = rt_of(w0);
  if ((op_of(w1) != kOpAddiu && op_of(w1) != kOpOri) || rs_of(w1) != reg || rt_of(w1) != reg) return false;
  const uint32_t a = op_of(w1) == kOpAddiu ? (w0 << 16) + simm(w1) : (w0 << 16) | (w1 & 0xFFFF);
  if (is_jr_on(w2, reg)) {
    ctx->pc = a;
    return true;
  }
  const uint32_t w3 = ctx->read32(target + 12);
  const uint32_t w4 = ctx->read32(target + 16);
  const uint32_t w5 = ctx->read32(target + 20);
  const bool sll2 = (w2 & 0xFC0007FFu) == 0x80u;
  const bool add = (w3 & 0xFC0007FEu) == 0x20u && rd_of(w3) == reg && rs_of(w3) == reg && rt_of(w3) == rd_of(w2);
  const bool lw_self = (w4 & 0xFFFF0000u) == (0x8C000000u | reg * 0x210000u);
  if (!sll2 || !add || !lw_self) return false;
  const uint32_t jump = w5 != 0 ? w5 : ctx->read32(target + 24);
  if (!is_jr_on(jump, reg)) return false;
  ctx->pc = ctx->read32(a + 4 * ctx->gpr[rt_of(w2)]);
  return true;
}

// A short jump stub at target: pc set to where it goes, true.
static bool follow_stub(CPUState* ctx, uint32_t target) {
  const uint32_t w0 = ctx->read32(target);
  const uint32_t w1 = ctx->read32(target + 4);
  const uint32_t w2 = ctx->read32(target + 8);
  if (op_of(w0) == kOpJ) {
    ctx->pc = ((w0 << 2) & 0x0FFFFFFCu) | (target & 0xF0000000u);
    return true;
  }
  if (is_jr(w0)) {
    ctx->pc = ctx->gpr[rs_of(w0)];
    return true;
  }
  if (op_of(w0) == kOpAddiu && rs_of(w0) == 0 && is_jr_on(w1, rt_of(w0))) {
    // The delay slot commonly loads the call's function number.
    if ((w2 & 0xFFE00000u) == 0x24000000u && rt_of(w2) != 0) ctx->gpr[rt_of(w2)] = simm(w2);
    ctx->pc = simm(w0);
    return true;
  }
  if (op_of(w0) == kOpLui) return follow_lui_stub(ctx, target, w0, w1, w2);
  return false;
}

static void ram_scan(TrapText* t, uint32_t value) {
  text_add(t, "\n  RAM scan for 0x%08X:\n", value);
  const uint8_t* r = memory_get_ram_ptr();
  int found = 0;
  for (uint32_t off = 0; off < PSX_RAM_SIZE && found < int(kRamScanMaxLines); off += 4) {
    const uint32_t w = uint32_t(r[off]) | uint32_t(r[off + 1]) << 8 | uint32_t(r[off + 2]) << 16 |
                       uint32_t(r[off + 3]) << 24;
    if (w != value) continue;
    text_add(t, "    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, w);
    found++;
  }
  if (found == 0) text_add(t, "    (not found in 2MB PSX RAM)\n");
}

[[noreturn]] static void misaligned_target(CPUState* ctx, uint32_t target, uint32_t key) {
  static char buf[16384];
  TrapText t = {buf, sizeof buf, 0};
  buf[0] = '\0';
  const uint32_t* r = ctx->gpr;
  const uint32_t aligned = target & ~3u;
  text_add(&t,
           "DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
           "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n"
           "  $v0:          0x%08X\n  $a0:          0x%08X\n  $a1:          0x%08X\n"
           "  $a2:          0x%08X\n  $a3:          0x%08X\n  COP0_EPC:     0x%08X\n"
           "  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
           target, aligned, key, ctx->pc, r[31], r[25], r[2], r[4], r[5], r[6], r[7],
           ctx->cop0[PSX_COP0_EPC], ctx->cop0[PSX_COP0_SR], ctx->cop0[PSX_COP0_CAUSE]);
  const uint64_t seq = crash_trace_dispatch_seq_get();
  const uint32_t n = seq < kDispatchTailMax ? uint32_t(seq) : kDispatchTailMax;
  text_add(&t, "\n  dispatch_tail (last %d of %llu):\n", int(n), (unsigned long long)seq);
  for (uint32_t i = 0; i < n; i++) {
    text_add(&t, "    [%3d] 0x%08X\n", int(i), crash_trace_dispatch_ring_get(uint32_t(seq - n + i)));
  }
  ram_scan(&t, target);
  ram_scan(&t, aligned);
  std::fputs(buf, stderr);
  std::fflush(stderr);
  trap_crash(buf);
}

void psx_unknown_dispatch(CPUState* ctx, uint32_t target, uint32_t key) {
  if (target == 0) {
    g_pc0_reason = PSX_PC0_UNKNOWN_DISPATCH;
    ctx->pc = 0;
    return;
  }
  if (target == PSX_EXC_RETURN_SENTINEL) {
    if (psx_get_in_exception()) {
      ctx->pc = 0;
      psx_exception_longjmp();
      return;
    }
    g_sentinel_reach_traps++;
    const uint32_t resume = g_dirty_safe_resume_pc;
    if (psx_is_dispatchable(resume)) {
      g_async_rfe_fire_count++;
      ctx->pc = resume;
      return;
    }
  }
  if (key == kEmptyKernelRoutineKey) {
    ctx->pc = 0;
    return;
  }
  if (target & 3) misaligned_target(ctx, target, key);
  if (follow_stub(ctx, target)) return;

  const uint32_t ra = ctx->gpr[31], a0 = ctx->gpr[4], a1 = ctx->gpr[5];
  psx_unknown_dispatch_record(target, key, ra, a0, a1);
  if (fail_fast_unknown_dispatch()) {
    // Sized for the whole text: it ends with how to switch the stop off.
    char text[512];
    std::snprintf(text, sizeof text,
                  "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X "
                  "\xE2\x80\x94 see psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS "
                  "ROM, seed it \xE2\x80\x94 recompiler/seeds/ \xE2\x80\x94 and regen; "
                  "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
                  target, key, ra, a0, a1);
    psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
    trap_crash(text);
  }
  g_pc0_reason = PSX_PC0_UNKNOWN_DISPATCH;
  ctx->pc = 0;
}

// ---- wild-jump ledger ---------------------------------------------------------

struct BailLedgerSlot {
  uint32_t site;
  uint32_t target;
  uint32_t site_sp;
  uint32_t guest_sp;
  uint64_t count;
  uint32_t frame;  // of first sight
  uint8_t used;
};

static BailLedgerSlot s_bail_ledger[PSX_BAIL_LEDGER_SLOTS];
static uint32_t s_bail_unique = 0;
static uint32_t s_bail_first_latched = 0;
uint32_t g_bail_first_wild_pc = 0;
uint32_t g_bail_first_site_ra = 0;
uint32_t g_bail_first_site_sp = 0;
uint32_t g_bail_first_guest_sp = 0;
uint32_t g_bail_first_frame = 0;
uint32_t g_bail_first_in_exc = 0;

void psx_bail_record(uint32_t site, uint32_t site_sp, uint32_t target, uint32_t guest_sp) {
  const uint32_t frame = frame_now();
  if (!s_bail_first_latched) {
    s_bail_first_latched = 1;
    g_bail_first_wild_pc = target;
    g_bail_first_site_ra = site;
    g_bail_first_site_sp = site_sp;
    g_bail_first_guest_sp = guest_sp;
    g_bail_first_frame = frame;
    g_bail_first_in_exc = psx_get_in_exception();
  }
  const uint32_t home = ((site * 0x9E3779B1u) ^ (target * 0x9E37u)) & (PSX_BAIL_LEDGER_SLOTS - 1);
  for (uint32_t i = 0; i < PSX_BAIL_LEDGER_PROBES; i++) {
    BailLedgerSlot& s = s_bail_ledger[(home + i) & (PSX_BAIL_LEDGER_SLOTS - 1)];
    if (!s.used) {
      s = {site, target, site_sp, guest_sp, 1, frame, 1};
      s_bail_unique++;
      return;
    }
    if (s.site == site && s.target == target) {
      s.count++;
      return;
    }
  }
  s_bail_ledger[home].count++;  // the neighbourhood is full: the home slot absorbs the hit
}

void psx_bail_ledger_top(uint32_t* out_site, uint32_t* out_target, uint32_t* out_site_sp,
                         uint32_t* out_guest_sp, uint64_t* out_count, uint32_t* out_unique) {
  const BailLedgerSlot* top = nullptr;
  for (const BailLedgerSlot& s : s_bail_ledger) {
    if (s.used && (top == nullptr || s.count > top->count)) top = &s;
  }
  const BailLedgerSlot none = {};
  if (top == nullptr) top = &none;
  if (out_site) *out_site = top->site;
  if (out_target) *out_target = top->target;
  if (out_site_sp) *out_site_sp = top->site_sp;
  if (out_guest_sp) *out_guest_sp = top->guest_sp;
  if (out_count) *out_count = top->count;
  if (out_unique) *out_unique = s_bail_unique;
}

// ---- return-address tripwire ----------------------------------------------------

uint32_t g_ra_tw_latched = 0;
uint32_t g_ra_tw_prev_ra = 0;
uint32_t g_ra_tw_pc = 0;
uint32_t g_ra_tw_site = 0;
uint32_t g_ra_tw_frame = 0;
uint32_t g_ra_tw_in_exc = 0;
uint32_t g_ra_tw_sp = 0;

void psx_ra_tripwire(CPUState* ctx, uint32_t prev_ra, uint32_t pc, uint32_t site) {
  if (g_ra_tw_latched || ctx->gpr[31] != 1 || prev_ra == 1) return;
  g_ra_tw_latched = 1;
  g_ra_tw_prev_ra = prev_ra;
  g_ra_tw_pc = pc;
  g_ra_tw_site = site;
  g_ra_tw_frame = frame_now();
  g_ra_tw_in_exc = psx_get_in_exception();
  g_ra_tw_sp = ctx->gpr[PSX_REG_SP];
}

namespace {
struct InstallTrapHooks {
  InstallTrapHooks() { g_diag_hooks.bail_record = psx_bail_record; }
} s_install_trap_hooks;
}  // namespace
