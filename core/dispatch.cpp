#include "core/dispatch.h"

#include "core/code_tracking.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch_tables.h"
#include "core/exec_hooks.h"
#include "core/interrupt_check.h"
#include "core/kernel_bless.h"
#include "core/psx_bios_backend.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"
#include "debug/fntrace.h"

int32_t g_psx_dispatch_depth = 0;
uint32_t g_psx_call_bail = 0;
uint64_t g_psx_bail_first = 0;
uint64_t g_psx_bail_resolved = 0;
uint64_t g_psx_bail_flattened = 0;
uint64_t g_dispatch_static_hits = 0;
uint32_t g_debug_current_func_addr = 0;
PsxBiosHleHook g_psx_bios_hle_hook = nullptr;

// Where this BIOS image keeps copies of its shell (in RAM, home in ROM) and of
// its kernel (in ROM, home in low RAM); they match the image descriptor.
enum : uint32_t {
  kPhysMask = 0x1FFFFFFFu,
  kRamMirrorMask = 0x1FFFFFu,
  kShellRamLo = 0x00030000u,
  kShellSpan = 0x13D43u,            // last offset of the shell copy
  kShellRamToRom = 0x1FBDA500u,     // RAM 0x30000 -> ROM 0x1FC0A500
  kKernelRomLo = 0x1FC1E4D4u,
  kKernelSpan = 0x469Fu,
  kKernelRomToRam = 0x1FC1DFD4u,    // ROM 0x1FC1E4D4 -> RAM 0x500
  kKernelKeyLo = 0x00000500u,
  kKernelKeyHi = 0x00004B9Fu,
  kScratchLo = 0x1F800000u,
  kScratchHi = 0x1F8003FFu,
  // Vector stub words: lui t0, hi / addiu t0, t0, lo / jr t0 / nop.
  kLuiT0 = 0x3C080000u,
  kAddiuT0T0 = 0x25080000u,
  kJrT0 = 0x01000008u,
  kRegT0 = 8,
};

static inline bool is_ram(uint32_t target) { return (target & 0x1F800000u) == 0; }
static inline bool in_shell_copy(uint32_t e) { return e - kShellRamLo <= kShellSpan; }
static inline bool low29_eq(uint32_t a, uint32_t b) { return ((a ^ b) & kPhysMask) == 0; }
static inline bool in_scratchpad(uint32_t sp) { return sp >= kScratchLo && sp <= kScratchHi; }

uint32_t psx_dispatch_key(uint32_t target) {
  if (is_ram(target)) {
    uint32_t k = target & kRamMirrorMask;
    return in_shell_copy(k) ? k + kShellRamToRom : k;
  }
  uint32_t e = target & kPhysMask;
  return e - kKernelRomLo <= kKernelSpan ? e - kKernelRomToRam : e;
}

// The diagnostics read the dispatcher's state and the linked game unit's
// text checks through their hooks.
namespace {
uint32_t diag_current_func_addr(void) { return g_debug_current_func_addr; }
int diag_dispatch_depth(void) { return g_psx_dispatch_depth; }
uint64_t diag_bail_flattened(void) { return g_psx_bail_flattened; }
struct InstallDispatchHooks {
  InstallDispatchHooks() {
    g_diag_hooks.current_func_addr = diag_current_func_addr;
    g_diag_hooks.dispatch_depth = diag_dispatch_depth;
    g_diag_hooks.bail_flattened = diag_bail_flattened;
    g_diag_hooks.game_address_in_text = psx_game_address_in_text;
    g_diag_hooks.game_text_native_ok = psx_game_text_native_ok;
  }
} s_install_dispatch_hooks;
}  // namespace

void psx_dispatch(CPUState* ctx, uint32_t target) {
  const PsxBiosBackend* b = psx_bios_active;
  if (b && b->dispatch) b->dispatch(ctx, target);
}

void psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t expected_return) {
  exec_hooks_call_entry(ctx, target);
  psx_dispatch_call_entered(ctx, target, expected_return);
}

void psx_dispatch_call_entered(CPUState* ctx, uint32_t target, uint32_t expected_return) {
  const PsxBiosBackend* b = psx_bios_active;
  if (b && b->dispatch_call) b->dispatch_call(ctx, target, expected_return);
}

// Bookkeeping only: the text check notes a changed shell copy in game text.
static void note_shell_text(uint32_t target, uint32_t e) {
  if (in_shell_copy(e) && psx_game_address_in_text(target)) (void)dirty_ram_text_native_ok(e);
}

// A BIOS call through 0xA0, 0xB0 or 0xC0 whose four words are the standard
// stub is emulated instead of dispatched: 1 when it was.
static bool try_vector_stub(CPUState* ctx, uint32_t target, uint32_t e) {
  uint32_t w0 = ctx->read32(e);
  uint32_t w1 = ctx->read32(e + 4);
  uint32_t w2 = ctx->read32(e + 8);
  uint32_t w3 = ctx->read32(e + 12);
  if ((w0 & 0xFFFF0000u) != kLuiT0 || (w1 & 0xFFFF0000u) != kAddiuT0T0 || w2 != kJrT0 || w3 != 0) {
    return false;
  }
  // Charge what running the four instructions would have charged.
  psx_icache_fetch(ctx, target);
  psx_cyc_step(ctx, 1u << kRegT0);
  psx_cyc_step(ctx, 1u << kRegT0);
  psx_cyc_step(ctx, 1u << kRegT0);
  psx_cyc_step(ctx, 1u);
  uint32_t t0 = (w0 << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFF);
  ctx->gpr[kRegT0] = t0;
  ctx->pc = t0;
  if (fntrace_is_game_started()) note_shell_text(target, e);
  return true;
}

// One round's routing of target: high-level emulation, vector stubs, the
// interpreter for changed code, the BIOS table, then the fallbacks.
static void route(CPUState* ctx, uint32_t target, uint32_t expected) {
  const uint32_t e = target & kPhysMask;
  if (g_psx_bios_hle_hook && g_psx_bios_hle_hook(ctx, e)) {
    ctx->pc = ctx->gpr[PSX_REG_RA];
    note_shell_text(target, e);
    return;
  }
  if ((target & 0x1FFFFFEFu) == 0xA0u || e == 0xC0u) {
    if (try_vector_stub(ctx, target, e)) return;
  }
  const bool started = fntrace_is_game_started() != 0;
  const bool shell = in_shell_copy(e);
  const bool in_text = psx_game_address_in_text(target) != 0;
  if (shell && (started || (in_text && dirty_ram_text_native_ok(e)))) {
    if (started && in_text) (void)dirty_ram_text_native_ok(e);
    if (dirty_ram_dispatch(ctx, target, expected)) return;
  } else if (in_text && dirty_ram_is_dirty(e)) {
    if (dirty_ram_dispatch(ctx, target, expected)) return;
  }
  const uint32_t key = psx_dispatch_key(target);
  const PsxDispatchEntry* row = psx_bios_dispatch_find(key);
  if (row && key >= kKernelKeyLo && key <= kKernelKeyHi && !psx_kernel_bless_dispatchable(key)) {
    row = nullptr;  // kernel code whose RAM copy changed is not run natively
  }
  if (row) {
    g_debug_current_func_addr = key;
    debug_server_trace_dispatch(key);
    row->function(ctx);
    g_dispatch_static_hits++;
    return;
  }
  // Nothing translated covers the target: the interpreter path takes it.
  // Address 0 is never code to run (a null function pointer): the miss ends
  // the run there.
  if (target == 0 || !dirty_ram_dispatch(ctx, target, expected)) psx_unknown_dispatch(ctx, target, key);
}

void psx_dispatch_impl(CPUState* ctx, uint32_t target, uint32_t expected) {
  const bool nested = g_psx_dispatch_depth > 0;
  g_psx_dispatch_depth++;
  const uint32_t entry_sp = ctx->gpr[PSX_REG_SP];

  for (;;) {
    fntrace_record(ctx, target);
    ctx->pc = 0;
    route(ctx, target, expected);
    psx_rfe_escape_check(ctx);

    const uint32_t sp = ctx->gpr[PSX_REG_SP];
    const uint32_t ra = ctx->gpr[PSX_REG_RA];
    bool ended = false;
    if (g_psx_call_bail) {
      // A lost return is being unwound: the activation that waits for this
      // return on this stack takes it; the others pass it down.
      if (expected != 0 && low29_eq(ctx->pc, expected) && sp == entry_sp) {
        ctx->pc = 0;
        g_psx_call_bail = 0;
        g_psx_bail_resolved++;
        ended = true;
      } else if (nested) {
        g_psx_dispatch_depth--;
        return;
      } else {
        g_psx_call_bail = 0;
        g_psx_bail_flattened++;
      }
    } else if (ctx->pc == 0) {
      if (expected == 0) {
        g_psx_dispatch_depth--;
        if (!nested) psx_check_interrupts(ctx);
        return;
      }
      if (low29_eq(ra, expected) && sp == entry_sp) {
        ended = true;  // the callee returned without saying so
      } else {
        // The return was lost: continue at r31, unwinding nested activations.
        ctx->pc = ra;
        g_psx_call_bail = 1;
        g_psx_bail_first++;
        if (nested) {
          g_psx_dispatch_depth--;
          return;
        }
        g_psx_call_bail = 0;
        g_psx_bail_flattened++;
      }
    } else if (expected != 0 && ctx->pc == expected &&
               (sp == entry_sp ||
                (in_scratchpad(sp) != in_scratchpad(entry_sp) && low29_eq(ra, expected)))) {
      ended = true;
    }

    if (ended) {
      g_psx_dispatch_depth--;
      ctx->pc = 0;
      if (nested) return;
      psx_check_interrupts_at(ctx, expected);
      if (low29_eq(ctx->pc, expected)) ctx->pc = 0;
      return;
    }
    target = ctx->pc;
  }
}
