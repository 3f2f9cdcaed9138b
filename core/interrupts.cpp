#include "core/interrupts.h"

#include <cstdlib>
#include <cstring>

#include "core/dispatch.h"
#include "core/exec_hooks.h"
#include "core/interrupt_check.h"
#include "core/ls_shadow.h"
#include "core/psx_cycles.h"
#include "core/section_walker.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"

uint32_t vblank_cycles = PSX_NTSC_FRAME_CYCLES;
uint32_t cycles_since_vblank = 0;
uint64_t g_vblank_raise_count = 0;

static uint32_t* s_cause_ptr = nullptr;
static uint32_t last_sio_seq_seen = 0;
static uint64_t last_sio_progress_cycle = 0;

// The SPU sample event's switch and counters (mode -1 until the switch is read).
static PsxSpuSampleEventStats s_spu = {-1, 0, 0, 0, 0, 0, 0, 0};

enum : uint32_t {
  kVblankQueue = 16,          // queue number of the vblank in the event ring
  kCardHoldFrames = 10,       // a progressing card transfer holds the vblank this long
  kMaxHeldFrames = 600,       // the most frames a snapshot's vblank counter may hold
  kSpucntIrqEnable = 1u << 6,
};

void psx_irq_refresh_cause_ip2(void) {
  if (!s_cause_ptr) return;
  if (i_stat & i_mask & PSX_IRQ_LINES_MASK) {
    *s_cause_ptr |= PSX_CAUSE_IP2;
  } else {
    *s_cause_ptr &= ~PSX_CAUSE_IP2;
  }
}

void psx_irq_raise(uint32_t line, uint32_t detail) {
  i_stat |= 1u << (line & 31);
  psx_irq_refresh_cause_ip2();
  device_trace_note(line, detail);
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
  s_cause_ptr = cause;
  psx_irq_refresh_cause_ip2();
}

void interrupts_set_vblank_cycles(uint32_t cycles) { vblank_cycles = cycles; }

static void note_sio_progress(void) {
  uint32_t seq = g_psx_sched_dev.sio_get_seq();
  if (seq != last_sio_seq_seen) {
    last_sio_seq_seen = seq;
    last_sio_progress_cycle = psx_get_cycle_count();
  }
}

// Raises every vertical blank that has become due, unless a memory-card
// transfer is still progressing: the vblank then waits (at most ten frames
// after the transfer last moved).
static void service_vblank(void) {
  while (cycles_since_vblank >= vblank_cycles) {
    if (g_psx_sched_dev.sio_card_protocol_active()) {
      uint64_t now = psx_get_cycle_count();
      uint64_t since = now >= last_sio_progress_cycle ? now - last_sio_progress_cycle : 0;
      if (since < (uint64_t)kCardHoldFrames * vblank_cycles) return;
    }
    cycles_since_vblank -= vblank_cycles;
    dispatch_count = 0;
    uint64_t now = psx_get_cycle_count();
    event_ring_record_aux(EVRING_DEQ, kVblankQueue, (uint32_t)now);
    event_ring_record_aux(EVRING_ENQ, kVblankQueue, (uint32_t)(now + vblank_cycles));
    i_stat |= 1u << PSX_IRQ_VBLANK;
    psx_irq_refresh_cause_ip2();
    // The device trace notes this vblank once, in the GPU's raise below.
    g_vblank_raise_count++;
    event_ring_record(EVRING_ISTAT_RAISE, PSX_IRQ_VBLANK);
    g_psx_sched_dev.gpu_vblank_tick();
    g_psx_sched_dev.spu_catch_up();
  }
}

void interrupts_advance_cycles(uint32_t n) {
  cycles_since_vblank += n;
  note_sio_progress();
  if (!psx_get_in_exception()) service_vblank();
}

int interrupts_sio_progress_noted(void) { return g_psx_sched_dev.sio_get_seq() == last_sio_seq_seen; }

void interrupts_service_scheduled_events(void) {
  note_sio_progress();
  if (!psx_get_in_exception()) service_vblank();
}

uint32_t interrupts_cycles_to_vblank(void) {
  return cycles_since_vblank < vblank_cycles ? vblank_cycles - cycles_since_vblank : 0;
}

uint32_t interrupts_get_cycles_since_vblank(void) { return cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t n) { cycles_since_vblank = n; }

// PSX_SPU_SAMPLE_EVENTS: unset or empty means on; off exactly for "0".
static int32_t spu_sample_mode(void) {
  if (s_spu.mode < 0) {
    const char* v = std::getenv("PSX_SPU_SAMPLE_EVENTS");
    s_spu.mode = (v != nullptr && std::strcmp(v, "0") == 0) ? 0 : 1;
  }
  return s_spu.mode;
}

uint32_t psx_spu_sample_event_cycles_to_next(void) {
  if (spu_sample_mode() != 1) {
    s_spu.refused_mode++;
    return PSX_NO_EVENT;
  }
  if (!(g_psx_sched_dev.spu_ctrl_read() & kSpucntIrqEnable)) {
    s_spu.refused_spucnt++;
    return PSX_NO_EVENT;
  }
  s_spu.last_phase = (uint32_t)(psx_cycle_count % PSX_SPU_SAMPLE_PERIOD);
  s_spu.last_distance = PSX_SPU_SAMPLE_PERIOD - s_spu.last_phase;
  return s_spu.last_distance;
}

void psx_spu_sample_event_service(void) {
  if (spu_sample_mode() != 1) return;
  s_spu.last_raw_phase = (uint32_t)(psx_cycle_count % PSX_SPU_SAMPLE_PERIOD);
  bool on_boundary = psx_get_cycle_count() % PSX_SPU_SAMPLE_PERIOD == 0;
  if (s_spu.last_raw_phase == 0 && !on_boundary) s_spu.deferred_mismatch++;
  if (!on_boundary) return;
  if (!(g_psx_sched_dev.spu_ctrl_read() & kSpucntIrqEnable)) {
    s_spu.refused_spucnt++;
    return;
  }
  s_spu.catch_ups++;
  g_psx_sched_dev.spu_catch_up();
}

void psx_spu_sample_event_stats(PsxSpuSampleEventStats* out) {
  if (out) *out = s_spu;
}

static inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

uint32_t cycles_to_next_event(void) {
  // Distances count from where the devices stand: where a sync at every
  // register read would have left them.
  psx_devices_catch_up_skipped_syncs();
  const PsxSchedulerDevices& d = g_psx_sched_dev;
  uint32_t e = PSX_NO_EVENT;
  if (i_mask & (1u << PSX_IRQ_VBLANK)) e = interrupts_cycles_to_vblank();
  e = min_u32(e, d.timers_cycles_to_irq(i_mask));
  e = min_u32(e, d.cdrom_cycles_to_irq(i_mask));
  e = min_u32(e, d.dma_cycles_to_irq(i_mask));
  e = min_u32(e, d.sio_cycles_to_irq(i_mask));
  return e;
}

// The section's fields; an older section ends before the vblank count.
struct IrqSection {
  uint32_t stat, mask, since;
};
static IrqSection s_irq_staged;

static void walk_section(SectionWalker* w, IrqSection* s, bool with_since) {
  sw_u32(w, "i_stat", &s->stat);
  sw_u32(w, "i_mask", &s->mask);
  if (with_since) sw_u32(w, "cycles_since_vblank", &s->since);
}

void interrupts_section_write(uint8_t out[PSX_IRQ_SECTION_BYTES]) {
  IrqSection s = {i_stat, i_mask, cycles_since_vblank};
  SectionWalker w = section_writer(out, PSX_IRQ_SECTION_BYTES);
  walk_section(&w, &s, true);
}

int interrupts_section_check(const uint8_t* data, size_t size) {
  if (!data || (size != PSX_IRQ_SECTION_BYTES && size != PSX_IRQ_SECTION_BYTES_OLD)) return 0;
  IrqSection s = {0, 0, 0};
  SectionWalker w = section_reader(data, (uint32_t)size);
  walk_section(&w, &s, size == PSX_IRQ_SECTION_BYTES);
  if (!section_walk_complete(&w)) return 0;
  // Only lines 0-10 exist (a bit above could never be acknowledged). More
  // than a frame can be pending only while a memory-card transfer holds the
  // vblank back, and no transfer takes ten seconds: a larger count would
  // raise a burst of vblanks at once.
  if ((s.stat | s.mask) & ~PSX_IRQ_LINES_MASK) return 0;
  if (s.since >= (uint64_t)kMaxHeldFrames * vblank_cycles) return 0;
  s_irq_staged = s;
  return 1;
}

void interrupts_section_commit(void) {
  i_stat = s_irq_staged.stat;
  i_mask = s_irq_staged.mask;
  cycles_since_vblank = s_irq_staged.since;
}

int interrupts_section_read(const uint8_t* data, size_t size) {
  if (!interrupts_section_check(data, size)) return 0;
  interrupts_section_commit();
  return 1;
}

static void reread_sio_progress(void) {
  last_sio_seq_seen = g_psx_sched_dev.sio_get_seq();
  last_sio_progress_cycle = psx_get_cycle_count();
}

void interrupts_init(void) {
  i_stat = 0;
  i_mask = 0;
  cycles_since_vblank = 0;
  g_vblank_raise_count = 0;
  g_psx_dispatch_depth = 0;
  psx_interrupt_check_reset();
  g_ls_suppress_record = 0;
  reread_sio_progress();
}

void interrupts_resync_after_restore(void) {
  psx_interrupt_check_resync_after_restore();
  // A restore can land between a host read's suppress begin and end.
  g_ls_suppress_record = 0;
  reread_sio_progress();
  if (g_exec_hooks.present_clear_deferred != nullptr) g_exec_hooks.present_clear_deferred();
}

uint64_t interrupts_cosim_hash(uint64_t seed) {
  const uint64_t kPrime = 1099511628211ull;
  uint64_t h = seed;
  auto mix = [&](uint8_t b) { h = (h ^ b) * kPrime; };
  for (int i = 0; i < 4; i++) mix((uint8_t)(cycles_since_vblank >> (8 * i)));
  for (int i = 0; i < 8; i++) mix((uint8_t)(last_sio_progress_cycle >> (8 * i)));
  mix((uint8_t)psx_get_in_exception());
  return h;
}

void interrupts_cosim_dump(uint32_t* out_cycles_since_vblank, uint32_t* out_in_exception) {
  if (out_cycles_since_vblank) *out_cycles_since_vblank = cycles_since_vblank;
  if (out_in_exception) *out_in_exception = psx_get_in_exception();
}
