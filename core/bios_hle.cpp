/*
 * Answers some of the guest's BIOS calls in place of the BIOS and keeps a history of them.
 * psx_bios_hle_configure sets the switches and installs bios_hle_dispatch as the dispatcher's
 * hook, so nothing is served or recorded before it runs. The hook sorts a target into vector call,
 * shell entry or neither, and passes B0 functions to the event code. That code works directly on
 * the event control blocks in guest memory, so the BIOS sees the same state when a call is left to
 * it. Calls through the vectors and a shell skip end in hle_record.
 */
#include "core/bios_hle.h"

#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/interrupt_check.h"
#include "core/psx_bios_backend.h"
#include "core/psx_cycles.h"
#include "debug/fntrace.h"

static uint32_t s_call_hle_on = 0;
static uint32_t s_boot_skip_on = 0;
// Set when the shell has been skipped; a later jump to the shell then goes to the BIOS until the
// next configure.
static uint32_t s_shell_skipped = 0;

// Static and untouched until the first call is recorded.
static PsxHleRingEntry s_ring[PSX_HLE_RING_SIZE];
// Counts entries appended, not calls, since a folded repeat leaves it alone. It is the next
// sequence number, and modulo the ring size the next slot.
static uint64_t s_ring_seq = 0;

enum : uint32_t {
  kRegA0 = 4,
  kRegV0 = 2,
  kRegT1 = 9,
  kVecA0 = 0xA0,
  kVecB0 = 0xB0,
  kVecC0 = 0xC0,
  // The kernel's own words in low RAM, addressed through the uncached view: 0xA0000000 plus the
  // physical address.
  kCurrentTcbPtr = 0xA0000108u,
  kEventTablePtr = 0xA0000120u,
  kEventTableSize = 0xA0000124u,
  kUncached = 0xA0000000u,
  kRamBytes = 0x200000u,
  // Event control blocks: 28 bytes each.
  kEvcbBytes = 28,
  // Bound on a believable table. A size word that gives more blocks makes event_table fail, and
  // the call stays with the BIOS.
  kEvcbMaxBlocks = 4096,
  kEvClass = 0,
  kEvStatus = 4,
  kEvSpec = 8,
  kEvMode = 12,
  kEvHandler = 16,
  kEvFree = 0,
  kEvDisabled = 0x1000,
  kEvEnabled = 0x2000,
  kEvReady = 0x4000,
  kModeCallHandler = 0x1000,
  kModeMarkReady = 0x2000,
  kEventIdTag = 0xF1000000u,
  kNoEvent = 0xFFFFFFFFu,
};

void psx_bios_hle_configure(uint32_t call_hle, uint32_t boot_skip) {
  const bool deliver_anchor = psx_bios_image.deliver_event_ret != 0;
  const bool shell_anchor = psx_bios_image.shell_entry_phys != 0;
  s_call_hle_on = call_hle && deliver_anchor;
  s_boot_skip_on = boot_skip && shell_anchor;
  // Either switch installs the hook, so with boot skip alone the vector calls are still recorded.
  // With both off, recording stops too.
  g_psx_bios_hle_hook = (s_call_hle_on || s_boot_skip_on) ? bios_hle_dispatch : nullptr;
  s_shell_skipped = 0;
}

int psx_bios_hle_enabled(void) { return s_call_hle_on != 0; }
int psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on != 0; }
int psx_bios_hle_boot_turbo_active(void) { return s_boot_skip_on && !fntrace_is_game_started(); }

const char* psx_bios_hle_backend_name(void) {
  return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

uint64_t psx_hle_ring_seq(void) { return s_ring_seq; }

const PsxHleRingEntry* psx_hle_ring_entry(uint64_t seq) {
  // With s_ring_seq at 20000 the ring holds 3616 to 19999. The pointer leads into the ring itself,
  // so later calls can raise its repeats or overwrite the entry.
  if (seq >= s_ring_seq || s_ring_seq - seq > PSX_HLE_RING_SIZE) return nullptr;
  return &s_ring[seq % PSX_HLE_RING_SIZE];
}

// The thread running at the call: the word the kernel's current-TCB pointer
// names, when that pointer lies in RAM.
static uint32_t current_tcb(CPUState* ctx) {
  const uint32_t ptr = ctx->read32(kCurrentTcbPtr);
  if (ptr == 0 || (ptr & 0x1FFFFFFFu) >= kRamBytes) return 0;
  // Rebases the pointer to the uncached view, whichever segment it used: 0x8000E1EC is read at
  // 0xA000E1EC.
  return ctx->read32(kUncached | (ptr & (kRamBytes - 1)));
}

struct HleCall {
  uint32_t target;
  uint32_t function;
  uint32_t args[4];
  uint32_t ra;
};

static HleCall call_at(CPUState* ctx, uint32_t target, uint32_t function) {
  HleCall c = {target, function, {}, ctx->gpr[PSX_REG_RA]};
  for (int i = 0; i < 4; i++) c.args[i] = ctx->gpr[kRegA0 + i];
  return c;
}

static bool same_call(const PsxHleRingEntry& e, const HleCall& c, uint32_t status, uint32_t result,
                      uint32_t tcb, uint8_t in_exc) {
  // Compares what identifies a call and its outcome. The cycles are left out, as they differ
  // between repeats.
  return e.target == c.target && e.function == c.function && e.status == status &&
         e.args[0] == c.args[0] && e.args[1] == c.args[1] && e.args[2] == c.args[2] &&
         e.args[3] == c.args[3] && e.ra == c.ra && e.result == result && e.tcb == tcb &&
         e.in_exception == in_exc;
}

// Folds a repeat of one of the newest entries into it, else appends.
static void hle_record(CPUState* ctx, const HleCall& c, uint32_t status, uint32_t result) {
  const uint64_t now = psx_get_cycle_count();
  const uint32_t tcb = current_tcb(ctx);
  const uint8_t in_exc = psx_get_in_exception() ? 1 : 0;
  // Looking back several entries lets a loop that polls a few events in turn fold as well. With
  // s_ring_seq at 10 the scan visits entries 9 down to 2.
  const uint64_t oldest = s_ring_seq > PSX_HLE_FOLD_WINDOW ? s_ring_seq - PSX_HLE_FOLD_WINDOW : 0;
  for (uint64_t s = s_ring_seq; s > oldest; s--) {
    PsxHleRingEntry& e = s_ring[(s - 1) % PSX_HLE_RING_SIZE];
    if (same_call(e, c, status, result, tcb, in_exc)) {
      e.repeats++;
      e.last_cycle = now;
      return;
    }
  }
  PsxHleRingEntry& e = s_ring[s_ring_seq % PSX_HLE_RING_SIZE];
  e.seq = s_ring_seq;
  e.first_cycle = now;
  e.last_cycle = now;
  e.target = c.target;
  e.function = c.function;
  for (int i = 0; i < 4; i++) e.args[i] = c.args[i];
  e.ra = c.ra;
  e.result = result;
  e.repeats = 1;
  e.tcb = tcb;
  e.status = uint8_t(status);
  e.in_exception = in_exc;
  s_ring_seq++;
}

// ---- event calls ------------------------------------------------------------

struct EventTable {
  uint32_t base;
  uint32_t blocks;
};

static bool event_table(CPUState* ctx, EventTable* t) {
  t->base = ctx->read32(kEventTablePtr);
  t->blocks = ctx->read32(kEventTableSize) / kEvcbBytes;
  // Fails on a table of no blocks, as before the kernel has set one up, and on an oversized one.
  return t->blocks >= 1 && t->blocks <= kEvcbMaxBlocks;
}

static uint32_t block_addr(const EventTable& t, uint32_t index) { return t.base + index * kEvcbBytes; }

// The block an event id names, bounded to the table: the index comes from the
// guest, and a block past the end would be someone else's memory.
static bool block_of_id(const EventTable& t, uint32_t id, uint32_t* addr) {
  // Only the low 16 bits count: 0xF1000003 names block 3. The failure value of open_event gives
  // 65535, which is beyond the largest accepted table.
  const uint32_t index = id & 0xFFFF;
  if (index >= t.blocks) return false;
  *addr = block_addr(t, index);
  return true;
}

// DeliverEvent(class, spec).
static uint32_t deliver_event(CPUState* ctx, const EventTable& t, uint32_t ev_class, uint32_t spec) {
  const uint32_t ret = psx_bios_image.deliver_event_ret;
  // Delivery goes to every matching block, not just the first. Status is read afresh for each one,
  // so changes made by a handler count for the blocks after it.
  for (uint32_t i = 0; i < t.blocks; i++) {
    const uint32_t b = block_addr(t, i);
    if (ctx->read32(b + kEvStatus) != kEvEnabled || ctx->read32(b + kEvClass) != ev_class ||
        ctx->read32(b + kEvSpec) != spec) {
      continue;
    }
    const uint32_t mode = ctx->read32(b + kEvMode);
    const uint32_t handler = ctx->read32(b + kEvHandler);
    if (mode == kModeMarkReady) {
      // A ready block no longer matches the enabled test above, so further deliveries pass it by
      // until test_event or an enable call re-arms it.
      ctx->write32(b + kEvStatus, kEvReady);
    } else if (mode == kModeCallHandler && handler != 0) {
      const uint32_t saved_ra = ctx->gpr[PSX_REG_RA];
      // The handler is guest code and returns through r31, so r31 must hold the address that
      // psx_dispatch_call expects back. The caller's value is restored afterwards because the
      // dispatcher continues there once the call is served.
      ctx->gpr[PSX_REG_RA] = ret;
      const int saved_phase = psx_exec_phase_enter(PSX_EXEC_PHASE_NESTED_CALL);
      psx_dispatch_call(ctx, handler, ret);
      ctx->gpr[PSX_REG_RA] = saved_ra;
      psx_exec_phase_leave(saved_phase);
    }
  }
  // The cost grows with the table, not with the matches: 16 blocks cost 12 * 16 + 36 = 228 cycles,
  // besides what the handlers used.
  psx_cyc_charge(12 * t.blocks + 36);
  return 0;
}

// OpenEvent(class, spec, mode, handler): the first free block.
static uint32_t open_event(CPUState* ctx, const EventTable& t, const uint32_t a[4]) {
  for (uint32_t i = 0; i < t.blocks; i++) {
    const uint32_t b = block_addr(t, i);
    if (ctx->read32(b + kEvStatus) != kEvFree) continue;
    ctx->write32(b + kEvClass, a[0]);
    ctx->write32(b + kEvSpec, a[1]);
    ctx->write32(b + kEvMode, a[2]);
    ctx->write32(b + kEvHandler, a[3]);
    // A new event starts disabled and receives nothing until function 12 enables it.
    ctx->write32(b + kEvStatus, kEvDisabled);
    // The charge follows the length of the search: taking block 3 costs 6 * 3 + 46 = 64 cycles.
    psx_cyc_charge(6 * i + 46);
    return kEventIdTag | i;
  }
  psx_cyc_charge(6 * t.blocks + 40);
  return kNoEvent;
}

static uint32_t close_event(CPUState* ctx, const EventTable& t, uint32_t id) {
  // Charged before the id is checked, so a bad id costs the same as a good one.
  psx_cyc_charge(36);
  uint32_t b;
  if (!block_of_id(t, id, &b)) return 0;
  ctx->write32(b + kEvStatus, kEvFree);
  return 1;
}

static uint32_t test_event(CPUState* ctx, const EventTable& t, uint32_t id) {
  psx_cyc_charge(40);
  uint32_t b;
  if (!block_of_id(t, id, &b) || ctx->read32(b + kEvStatus) != kEvReady) return 0;
  // Reading the ready state consumes it: the block is armed again, and the next test returns 0
  // until another delivery.
  ctx->write32(b + kEvStatus, kEvEnabled);
  return 1;
}

static uint32_t set_event_state(CPUState* ctx, const EventTable& t, uint32_t id, uint32_t status) {
  psx_cyc_charge(40);
  uint32_t b;
  if (!block_of_id(t, id, &b)) return 0;
  // A free block is left free, or an enable would bring a closed event back to life; the call
  // still returns 1. Enabling a ready event drops its pending delivery.
  if (ctx->read32(b + kEvStatus) != kEvFree) ctx->write32(b + kEvStatus, status);
  return 1;
}

// Serves B0 function fn: true with *v0 set when it is one of the event calls.
static bool serve_event_call(CPUState* ctx, uint32_t fn, const uint32_t a[4], uint32_t* v0) {
  EventTable t;
  // Without a usable table no function is served, and the caller falls back to the BIOS.
  if (!event_table(ctx, &t)) return false;
  switch (fn) {
    case 7: *v0 = deliver_event(ctx, t, a[0], a[1]); return true;
    case 8: *v0 = open_event(ctx, t, a); return true;
    case 9: *v0 = close_event(ctx, t, a[0]); return true;
    case 11: *v0 = test_event(ctx, t, a[0]); return true;
    case 12: *v0 = set_event_state(ctx, t, a[0], kEvEnabled); return true;
    case 13: *v0 = set_event_state(ctx, t, a[0], kEvDisabled); return true;
    default: return false;
  }
}

int bios_hle_dispatch(CPUState* ctx, uint32_t target) {
  if (target == kVecA0 || target == kVecC0) {
    hle_record(ctx, call_at(ctx, target, ctx->gpr[kRegT1]), PSX_HLE_STATUS_RECORDED, 0);
    return 0;
  }
  const uint32_t shell = psx_bios_image.shell_entry_phys;
  if (shell != 0 && target == shell) {
    // The skip happens once per configure and only before the game starts; otherwise the BIOS runs
    // its shell.
    if (!s_boot_skip_on || s_shell_skipped || fntrace_is_game_started()) return 0;
    s_shell_skipped = 1;
    // To the guest this looks like a shell that returned 0 to its caller.
    ctx->gpr[kRegV0] = 0;
    hle_record(ctx, call_at(ctx, target, 0), PSX_HLE_STATUS_SHELL_SKIPPED, 0);
    return 1;
  }
  if (target != kVecB0) return 0;
  // Taken before serving, because an event handler may overwrite the argument registers and the
  // ring must show those of the call.
  const HleCall c = call_at(ctx, target, ctx->gpr[kRegT1]);
  uint32_t v0 = 0;
  if (s_call_hle_on && serve_event_call(ctx, c.function, c.args, &v0)) {
    ctx->gpr[kRegV0] = v0;
    hle_record(ctx, c, PSX_HLE_STATUS_SERVED, v0);
    return 1;
  }
  hle_record(ctx, c, PSX_HLE_STATUS_RECORDED, 0);
  return 0;
}
