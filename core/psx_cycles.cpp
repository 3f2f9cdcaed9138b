#include "core/psx_cycles.h"

#include <cstdlib>

#include "core/dirty_ram_interp.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "debug/diag_hooks.h"
#include "debug/starvation_ring.h"

uint64_t psx_cycle_count = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
int32_t g_psx_cyc_bb_defer = 0;
uint64_t psx_next_service_cycle = 0;
int psx_in_device_service = 0;
int g_event_step_conservative = 0;
int g_plp_cycle_diag = 0;
uint64_t g_plp_svc_calls = 0;

static uint64_t s_devices_synced_cycle = 0;
static int s_cycle_replay_active = 0;
static uint64_t s_cycle_replay_live = 0;
static uint64_t s_next_watchdog = 0;
static uint64_t s_next_pc_sample = 0;

enum : uint32_t {
  kWatchdogPeriod = 65536,
  kPcSamplePeriod = 1048576,
};

// Until the machine is assembled no device has an event or moves.
static uint32_t unwired_no_event(uint32_t) { return 0xFFFFFFFFu; }
static uint32_t unwired_no_internal_event(void) { return 0xFFFFFFFFu; }
static void unwired_advance(uint32_t) {}
static uint32_t unwired_zero(void) { return 0; }
static int unwired_no(void) { return 0; }
static void unwired_tick(void) {}

static const PsxSchedulerDevices kUnwiredDevices = {
    .timers_cycles_to_irq = unwired_no_event,
    .cdrom_cycles_to_irq = unwired_no_event,
    .dma_cycles_to_internal_event = unwired_no_internal_event,
    .dma_cycles_to_irq = unwired_no_event,
    .sio_cycles_to_irq = unwired_no_event,
    .sio_advance = unwired_advance,
    .cdrom_advance = unwired_advance,
    .dma_advance = unwired_advance,
    .timers_advance = unwired_advance,
    .sio_get_seq = unwired_zero,
    .sio_card_protocol_active = unwired_no,
    .spu_ctrl_read = unwired_zero,
    .gpu_vblank_tick = unwired_tick,
};

static PsxSchedulerDevices s_default_devices = kUnwiredDevices;
PsxSchedulerDevices g_psx_sched_dev = kUnwiredDevices;

void psx_scheduler_set_devices(const PsxSchedulerDevices* devices) {
  g_psx_sched_dev = devices ? *devices : s_default_devices;
}

void psx_scheduler_set_default_devices(const PsxSchedulerDevices* devices) {
  s_default_devices = devices ? *devices : kUnwiredDevices;
  g_psx_sched_dev = s_default_devices;
}

const PsxSchedulerDevices* psx_scheduler_default_devices(void) { return &s_default_devices; }

static inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The nearest event of any device, 0 counted as 1.
static uint32_t next_event_distance(void) {
  const PsxSchedulerDevices& d = g_psx_sched_dev;
  uint32_t e = interrupts_cycles_to_vblank();
  e = min_u32(e, d.timers_cycles_to_irq(0xFFFFFFFFu));
  e = min_u32(e, d.cdrom_cycles_to_irq(0xFFFFFFFFu));
  e = min_u32(e, d.dma_cycles_to_internal_event());
  e = min_u32(e, d.sio_cycles_to_irq(0xFFFFFFFFu));
  e = min_u32(e, psx_spu_sample_event_cycles_to_next());
  return e == 0 ? 1 : e;
}

// Advances every device by k cycles in the fixed order; the clock has
// already been moved.
static void advance_devices(uint32_t k) {
  const PsxSchedulerDevices& d = g_psx_sched_dev;
  d.sio_advance(k);
  d.cdrom_advance(k);
  d.dma_advance(k);
  d.timers_advance(k);
  interrupts_advance_cycles(k);
}

// One step of the service loop: the clock first, then the devices.
static void service_step(uint32_t k) {
  psx_cycle_count += k;
  advance_devices(k);
  psx_spu_sample_event_service();
}

static void set_next_deadline(void) {
  uint32_t e = next_event_distance();
  if (e > PSX_SERVICE_CAP_CYCLES) e = PSX_SERVICE_CAP_CYCLES;
  psx_in_device_service = 0;
  psx_next_service_cycle = psx_cycle_count + e;
}

void psx_devices_service_to_now(void) {
  if (psx_in_device_service) return;
  if (g_plp_cycle_diag) g_plp_svc_calls++;
  const uint64_t now = psx_cycle_count;
  psx_in_device_service = 1;
  if (s_devices_synced_cycle < now) {
    // Catch the devices up from where they stand, event by event, so that
    // device code sees the clock at each event's own cycle.
    psx_cycle_count = s_devices_synced_cycle;
    interrupts_service_scheduled_events();
    while (psx_cycle_count < now) {
      uint32_t e = next_event_distance();
      uint32_t r = (uint32_t)(now - psx_cycle_count);
      if (r == 0) r = 1;
      if (r < e) {
        service_step(r);
      } else if (e > 1) {
        // The event cycle itself is always reached by a one-cycle step.
        service_step(e - 1);
        service_step(1);
      } else {
        service_step(1);
      }
      interrupts_service_scheduled_events();
    }
    s_devices_synced_cycle = now;
  }
  set_next_deadline();
  if (now >= s_next_watchdog) {
    s_next_watchdog = now + kWatchdogPeriod;
    starvation_watchdog_check();
  }
  if (now >= s_next_pc_sample) {
    s_next_pc_sample = now + kPcSamplePeriod;
    starvation_ring_pc_sample();
  }
}

// Moves the clock by k and runs everything that happens on those cycles.
static void conservative_step(uint32_t k) {
  psx_cycle_count += k;
  advance_devices(k);
  psx_spu_sample_event_service();
  interrupts_service_scheduled_events();
}

void psx_advance_cycles_slow(uint32_t n) {
  if (g_ls_replay_active) {
    if (s_cycle_replay_active) psx_cycle_count += n;
    return;
  }
  if (n == 0) return;
  if (!g_event_step_conservative) {
    psx_cycle_count += n;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) {
      psx_devices_service_to_now();
    }
    return;
  }
  interrupts_service_scheduled_events();
  for (;;) {
    while (g_event_step_conservative && n != 1) {
      conservative_step(1);
      n -= 1;
    }
    uint32_t v = interrupts_cycles_to_vblank();
    if (v != 0 && v < n) {
      conservative_step(v);
      n -= v;
      continue;
    }
    break;
  }
  conservative_step(n);
  psx_next_service_cycle = 0;
  s_devices_synced_cycle = psx_cycle_count;
}

void psx_devices_mmio_sync(void) {
  psx_cyc_batch_flush();
  if (s_devices_synced_cycle != psx_cycle_count) {
    if (!psx_in_device_service) psx_devices_service_to_now();
    return;
  }
  // Nothing to step, but a register write may have moved a device's next
  // event: recompute the deadline from the current distances.
  int was_in_service = psx_in_device_service;
  set_next_deadline();
  psx_in_device_service = was_in_service;
}

int psx_cycle_replay_begin(uint64_t start) {
  if (!g_ls_replay_active || s_cycle_replay_active) return 0;
  s_cycle_replay_live = psx_cycle_count;
  psx_cycle_count = start;
  s_cycle_replay_active = 1;
  return 1;
}

uint64_t psx_cycle_replay_end(void) {
  uint64_t end = psx_cycle_count;
  if (s_cycle_replay_active) {
    psx_cycle_count = s_cycle_replay_live;
    s_cycle_replay_active = 0;
  }
  return end;
}

void psx_event_step_conservative_env_init(void) {
  const char* v = std::getenv("PSX_EVENT_STEP_CONSERVATIVE");
  g_event_step_conservative = (v != nullptr && v[0] == '1') ? 1 : 0;
}

static uint64_t diag_cycles(void) { return psx_get_cycle_count(); }

void psx_cycles_reset_for_boot(void) {
  g_diag_hooks.cycle_count = diag_cycles;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  g_psx_cyc_bb_defer = 0;
  psx_cycle_count = 0;
  s_devices_synced_cycle = 0;
  psx_next_service_cycle = 0;
  psx_in_device_service = 0;
  s_next_watchdog = 0;
  s_next_pc_sample = 0;
}

void psx_cycles_resync_after_restore(CPUState* ctx) {
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  g_psx_cyc_bb_defer = 0;
  psx_next_service_cycle = 0;
  psx_in_device_service = 0;
  psx_idle_skip_resync_after_restore(psx_cycle_count);
  s_devices_synced_cycle = psx_cycle_count;
  if (ctx) {
    for (uint8_t& c : ctx->load_delay) c = 0;
    ctx->load_delay_cur = 0;
    ctx->load_delay_last = PSX_LOAD_DELAY_NONE;
    ctx->load_delay_pending = PSX_LOAD_DELAY_NONE;
    ctx->load_delay_wait = 0;
    ctx->muldiv_ready_cycle = psx_cycle_count;
    ctx->gte_ready_cycle = psx_cycle_count;
  }
  dirty_ram_ld_delay_discard();
  dirty_ram_irq_ambient_resync_after_restore();
}

void psx_cycles_watchdog_fire(void) {}
void psx_cycles_pc_sample_fire(void) {}
