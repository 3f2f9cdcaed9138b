// The serial port's registers and byte pacing: data and control writes, the
// 1,088-cycle shift of each byte with a one-byte transmit buffer behind it,
// the acknowledge that follows a device's answer, and the interrupt it
// raises.
#include "devices/sio.h"

#include <cstring>

#include "core/env_switch.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "debug/card_data_writes.h"
#include "debug/debug_server.h"
#include "debug/event_ring.h"
#include "devices/sio_internal.h"

uint8_t sio_tx_data, sio_rx_data = 0xFF;
uint16_t sio_stat = SIO_STAT_RESET, sio_mode, sio_ctrl, sio_baud;
int32_t sio_shift_active, sio_shift_remaining, sio_shift_ack_irq_en;
uint8_t sio_shift_byte;
int32_t sio_tx_buffered, sio_tx_buffer_ack_irq_en;
uint8_t sio_tx_buffer;
int32_t sio_pending_ack, sio_ack_remaining, sio_pending_ack_irq_en;
int32_t g_sio_timing_active;
int32_t sio_bus_owner, sio_bus_byte_index;
int32_t sio_ack_visible_reads;
int32_t sio_irq_pending, sio_irq_countdown;
SioIrqMeta sio_irq_meta;
int32_t active_device, selected_slot;

namespace {

enum : uint32_t { kData = 0x1F801040, kStat = 0x1F801044, kMode = 0x1F801048, kCtrl = 0x1F80104A, kBaud = 0x1F80104E };

struct Counters {
  uint32_t accesses, tx_writes, tx_gated, shift_done, acks_fired, buffered, dropped, promoted, promoted_card,
      pad_during_card_data, irqs;
  uint16_t last_ctrl_on_tx;
  uint64_t advance_called, advance_with_work;
};
Counters s_n;
CardArmAudit s_audit[3];
uint32_t s_audit_countdown_after;
int s_pad_sync_cache = -1;

void count_access() {
  if ((++s_n.accesses & 1023u) == 0) debug_server_poll();
}

void cancel_exchange() {
  sio_shift_active = 0;
  sio_shift_remaining = 0;
  sio_tx_buffered = 0;
  sio_pending_ack = 0;
  sio_ack_remaining = 0;
}

void end_transfer_state() {
  cancel_exchange();
  sio_bus_owner = SIO_OWNER_NONE;
  sio_bus_byte_index = 0;
  g_sio_timing_active = 0;
}

void countdown_step() {
  if (!sio_irq_pending || sio_irq_countdown <= 0) return;
  if (--sio_irq_countdown != 0) return;
  const uint32_t before = i_stat;
  sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE | SIO_STAT_ACK | SIO_STAT_IRQ;
  sio_irq_pending = 0;
  sio_ack_visible_reads = 2;
  psx_irq_raise(PSX_IRQ_SIO, 1);
  event_ring_record_aux(EVRING_DEQ, SIO_QUEUE_DETAIL, 1);
  sio_record_irq(before);
}

void set_irq_meta(uint8_t source) {
  sio_irq_meta.source = source;
  sio_irq_meta.port = (uint8_t)(selected_slot & 1);
  sio_irq_meta.delay = SIO_IRQ_DELAY_TAG;
  sio_irq_meta.card_state = (uint8_t)mc_state;
  sio_irq_meta.trace_seq = s_sio_trace_seq;
}

// Routes one byte with STAT bit 7 cleared first; true when the device asked
// for the next byte.
bool route_wanting_ack(uint8_t byte) {
  sio_stat &= (uint16_t)~SIO_STAT_ACK;
  sio_route_byte(byte);
  return (sio_stat & SIO_STAT_ACK) != 0;
}

void audit(int device, uint16_t stat_before, int armed) {
  sio_card_arm_audit_record(device, sio_ctrl, stat_before, sio_stat, armed, sio_irq_countdown);
}

// The pad answered at once (synchronous option): its acknowledge follows
// after the time the byte would have taken.
void write_data_synchronous(uint8_t byte) {
  cancel_exchange();
  sio_bus_byte_index++;
  sio_bus_owner = SIO_OWNER_PAD;
  const uint16_t stat_before = sio_stat;
  const bool wants = route_wanting_ack(byte);
  const int device = active_device;
  if (wants && (sio_ctrl & SIO_CTRL_ACK_IRQ)) {
    sio_stat &= (uint16_t)~(SIO_STAT_TX_READY | SIO_STAT_TX_DONE | SIO_STAT_ACK);
    sio_pending_ack = 1;
    sio_ack_remaining = SIO_SYNC_ACK_DELAY;
    sio_pending_ack_irq_en = 1;
    g_sio_timing_active = 1;
    set_irq_meta(2);
    event_ring_record_aux(EVRING_ENQ, SIO_QUEUE_DETAIL, SIO_SYNC_ACK_DELAY);
    audit(device, stat_before, 1);
  } else {
    sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
    audit(device, stat_before, 0);
  }
}

void write_data(uint8_t byte) {
  s_n.tx_writes++;
  s_n.last_ctrl_on_tx = sio_ctrl;
  sio_tx_data = byte;
  sio_card_watch_data_write(byte, sio_ctrl);
  if (!(sio_ctrl & SIO_CTRL_TX_ENABLE)) {
    s_n.tx_gated++;
    return;
  }
  if (psx_env_begins_with_1(s_pad_sync_cache, "PSX_SIO_PAD_SYNC_RX") && active_device != SIO_DEV_CARD &&
      (active_device == SIO_DEV_PAD || byte == 0x01 || sio_bus_owner == SIO_OWNER_PAD)) {
    write_data_synchronous(byte);
    return;
  }
  if (sio_bus_byte_index == 0)
    sio_bus_owner = byte == 0x81 ? SIO_OWNER_CARD : byte == 0x01 ? SIO_OWNER_PAD : SIO_OWNER_OTHER;
  sio_bus_byte_index++;
  const int32_t irq_en = (sio_ctrl & SIO_CTRL_ACK_IRQ) ? 1 : 0;
  if (!sio_shift_active) {
    sio_stat &= (uint16_t)~(SIO_STAT_TX_READY | SIO_STAT_TX_DONE);
    sio_shift_ack_irq_en = irq_en;
    sio_shift_active = 1;
    sio_shift_remaining = SIO_SHIFT_CYCLES;
    sio_shift_byte = byte;
    g_sio_timing_active = 1;
  } else if (!sio_tx_buffered) {
    sio_stat &= (uint16_t)~SIO_STAT_TX_DONE;
    sio_tx_buffered = 1;
    sio_tx_buffer = byte;
    sio_tx_buffer_ack_irq_en = irq_en;
    s_n.buffered++;
  } else {
    s_n.dropped++;
  }
}

void complete_shift() {
  const uint8_t byte = sio_shift_byte;
  if (byte == 0x01 && mc_state >= 10 && mc_state <= 12) s_n.pad_during_card_data++;
  const bool wants = route_wanting_ack(byte);
  s_n.shift_done++;
  sio_shift_active = 0;
  sio_shift_remaining = 0;
  set_irq_meta(active_device == SIO_DEV_CARD ? 1 : 2);
  if (wants) {
    sio_pending_ack = 1;
    sio_ack_remaining = SIO_ACK_DELAY;
    sio_pending_ack_irq_en = sio_shift_ack_irq_en;
  }
  if (!sio_tx_buffered) {
    sio_stat = (uint16_t)((sio_stat & ~SIO_STAT_ACK) | SIO_STAT_TX_READY | SIO_STAT_RX_READY | SIO_STAT_TX_DONE);
    if (!sio_pending_ack) g_sio_timing_active = 0;
    return;
  }
  sio_shift_active = 1;
  sio_shift_remaining = SIO_SHIFT_CYCLES;
  sio_shift_byte = sio_tx_buffer;
  sio_shift_ack_irq_en = sio_tx_buffer_ack_irq_en;
  sio_tx_buffered = 0;
  sio_stat = (uint16_t)((sio_stat & ~SIO_STAT_ACK) | SIO_STAT_RX_READY | SIO_STAT_TX_DONE);
  sio_bus_byte_index++;
  s_n.promoted++;
  if (sio_bus_owner == SIO_OWNER_CARD) s_n.promoted_card++;
}

void fire_ack() {
  sio_pending_ack = 0;
  sio_ack_remaining = 0;
  sio_ack_visible_reads = 2;
  sio_stat |= SIO_STAT_ACK;
  s_n.acks_fired++;
  if (sio_pending_ack_irq_en || (sio_ctrl & SIO_CTRL_ACK_IRQ)) {
    const uint32_t before = i_stat;
    if (sio_irq_meta.source == 1 || active_device == SIO_DEV_CARD) {
      if (i_stat & (1u << PSX_IRQ_SIO)) {
        // The guest has not taken the previous port interrupt yet: a card
        // would lose this one, so it is offered again shortly.
        sio_pending_ack = 1;
        sio_ack_remaining = SIO_ACK_RETRY;
        sio_pending_ack_irq_en = 1;
        g_sio_timing_active = 1;
        sio_card_handoff_log(8, 0);
        return;
      }
      sio_stat |= SIO_STAT_IRQ;
      sio_pending_ack_irq_en = 0;
      psx_irq_raise(PSX_IRQ_SIO, 0);
      event_ring_record_aux(EVRING_DEQ, SIO_QUEUE_DETAIL, 0);
      sio_card_defer_thread_switch(psx_get_cycle_count() + SIO_CARD_DEFER_CYCLES);
      sio_card_handoff_log(5, 0);
    } else {
      sio_stat |= SIO_STAT_IRQ;
      sio_pending_ack_irq_en = 0;
      psx_irq_raise(PSX_IRQ_SIO, 0);
      event_ring_record_aux(EVRING_DEQ, SIO_QUEUE_DETAIL, 0);
    }
    sio_record_irq(before);
    s_n.irqs++;
  }
  if (!sio_shift_active && !sio_tx_buffered && !sio_pending_ack) g_sio_timing_active = 0;
}

// At most one event per call; cycles past it are not carried to the next.
void pace(int32_t n) {
  const bool shift = sio_shift_active != 0;
  const bool ack = sio_pending_ack != 0;
  if (n <= 0) {
    if (shift && sio_shift_remaining <= 0) complete_shift();
    else if (ack && sio_ack_remaining <= 0) fire_ack();
    return;
  }
  if (ack && !shift) {
    if (n < sio_ack_remaining) sio_ack_remaining -= n;
    else fire_ack();
  } else if (shift && !ack) {
    if (n < sio_shift_remaining) sio_shift_remaining -= n;
    else complete_shift();
  } else if (shift && ack) {
    if (sio_shift_remaining <= n && sio_shift_remaining <= sio_ack_remaining) {
      sio_ack_remaining -= sio_shift_remaining;
      complete_shift();
    } else if (sio_ack_remaining <= n) {
      sio_shift_remaining -= sio_ack_remaining;
      fire_ack();
    } else {
      sio_shift_remaining -= n;
      sio_ack_remaining -= n;
    }
  }
}

int32_t clamp_cycles(uint32_t n) { return n > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)n; }

void write_ctrl(uint16_t value) {
  const uint16_t old = sio_ctrl;
  sio_ctrl = value;
  if (value & SIO_CTRL_ACK) {
    sio_stat &= (uint16_t)~(SIO_STAT_ACK | SIO_STAT_IRQ);
    sio_ack_visible_reads = 0;
  }
  if (value & SIO_CTRL_RESET) {
    sio_card_on_reset(value);
    sio_stat = SIO_STAT_RESET;
    sio_mode = sio_ctrl = sio_baud = 0;
    pad_state = 0;
    active_device = SIO_DEV_NONE;
    sio_irq_pending = 0;
    sio_irq_countdown = 0;
    sio_ack_visible_reads = 0;
    end_transfer_state();
    return;
  }
  if ((old & SIO_CTRL_TX_ENABLE) && !(value & SIO_CTRL_TX_ENABLE) &&
      (sio_shift_active || sio_tx_buffered || sio_pending_ack)) {
    cancel_exchange();
    sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
    g_sio_timing_active = 0;
    if (!(value & SIO_CTRL_SELECT)) sio_bus_owner = SIO_OWNER_NONE, sio_bus_byte_index = 0;
  }
  if (!(old & SIO_CTRL_SELECT) && (value & SIO_CTRL_SELECT)) {
    sio_bus_owner = SIO_OWNER_NONE;
    sio_bus_byte_index = 0;
  }
  if ((old & SIO_CTRL_SELECT) && !(value & SIO_CTRL_SELECT)) {
    // End of a transfer: a card's last byte and acknowledge are not lost.
    int32_t rearmed = 0, rearmed_remaining = 0;
    if (active_device == SIO_DEV_CARD) {
      if (sio_shift_active && sio_shift_remaining <= 0) complete_shift();
      if (sio_pending_ack) {
        sio_card_handoff_log(7, 0);
        fire_ack();
        if (sio_pending_ack) rearmed = 1, rearmed_remaining = sio_ack_remaining;
      }
      if (active_device == SIO_DEV_CARD) sio_card_on_deselect();
    }
    sio_card_clear_parked();
    pad_state = 0;
    active_device = SIO_DEV_NONE;
    end_transfer_state();
    if (rearmed) {
      sio_pending_ack = 1;
      sio_ack_remaining = rearmed_remaining < 1 ? (int32_t)SIO_ACK_RETRY : rearmed_remaining;
      sio_pending_ack_irq_en = 1;
      sio_irq_meta.source = 1;
      g_sio_timing_active = 1;
    }
    sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
    sio_card_unstick_attempt();
  }
}

}  // namespace

void sio_init(void) {
  sio_ctrl = sio_baud = sio_mode = 0;
  sio_stat = SIO_STAT_RESET;
  sio_rx_data = 0xFF;
  sio_tx_data = 0;
  sio_pad_reset_all();
  sio_card_reset_all();
  active_device = SIO_DEV_NONE;
  selected_slot = 0;
  sio_irq_pending = 0;
  sio_irq_countdown = 0;
  sio_ack_visible_reads = 0;
  sio_irq_meta = SioIrqMeta{};
  end_transfer_state();
}

uint32_t sio_read(uint32_t addr) {
  count_access();
  countdown_step();
  sio_card_unstick_attempt();
  switch (addr & ~1u) {
    case kData:
      sio_stat &= (uint16_t)~SIO_STAT_RX_READY;
      if (active_device == SIO_DEV_CARD && mc_state >= 10 && mc_state <= 12)
        card_data_writes_arm(sio_rx_data, (uint16_t)mc_state, (uint8_t)mc_data_idx, (uint8_t)mc_slot);
      return sio_rx_data;
    case kStat: {
      const uint16_t v = sio_stat;
      if (sio_ack_visible_reads > 0 && --sio_ack_visible_reads == 0) sio_stat &= (uint16_t)~SIO_STAT_ACK;
      return v;
    }
    case kMode:
      return sio_mode;
    case kCtrl:
      return sio_ctrl;
    case kBaud:
      return sio_baud;
    default:
      return 0;
  }
}

void sio_write(uint32_t addr, uint32_t value) {
  count_access();
  switch (addr & ~1u) {
    case kData:
      write_data((uint8_t)value);
      break;
    case kMode:
      sio_mode = (uint16_t)value;
      break;
    case kCtrl:
      write_ctrl((uint16_t)value);
      break;
    case kBaud:
      sio_baud = (uint16_t)value;
      break;
    default:
      break;
  }
  sio_tick(0);
}

void sio_tick(uint32_t cycles) {
  if (cycles > 0) pace(clamp_cycles(cycles));
  countdown_step();
  sio_card_unstick_attempt();
}

void sio_tick_quantum(void) { sio_tick(64); }

void sio_advance(uint32_t n) {
  if (n == 0) return;
  s_n.advance_called++;
  if (!g_sio_timing_active) return;
  s_n.advance_with_work++;
  pace(clamp_cycles(n));
}

int sio_advance_is_idle(void) { return !g_sio_timing_active && !sio_irq_pending; }

uint32_t sio_cycles_to_irq(uint32_t mask) {
  if (!(mask & (1u << PSX_IRQ_SIO))) return 0xFFFFFFFFu;
  uint32_t best = 0xFFFFFFFFu;
  auto take = [&](int32_t v) {
    if (v > 0 && (uint32_t)v < best) best = (uint32_t)v;
  };
  if (sio_irq_pending) take(sio_irq_countdown);
  if (g_sio_timing_active) {
    if (sio_pending_ack) take(sio_ack_remaining);
    if (sio_shift_active) take(sio_shift_remaining);
  }
  return best;
}

uint16_t sio_peek_stat(void) { return sio_stat; }
uint16_t sio_peek_ctrl(void) { return sio_ctrl; }
uint8_t sio_peek_rx_data(void) { return sio_rx_data; }

void sio_get_freeze_diag(int* pending, int* countdown, uint16_t* stat, uint16_t* ctrl, int* card_active) {
  if (pending) *pending = sio_irq_pending;
  if (countdown) *countdown = sio_irq_countdown;
  if (stat) *stat = sio_stat;
  if (ctrl) *ctrl = sio_ctrl;
  if (card_active) *card_active = active_device == SIO_DEV_CARD ? 1 : 0;
}

void sio_get_pace_state(SIOPaceState* out) {
  if (!out) return;
  const uint64_t w[16] = {1,
                          64,
                          (uint64_t)sio_shift_active,
                          (uint64_t)(int64_t)sio_shift_remaining,
                          (uint64_t)sio_tx_buffered,
                          (uint64_t)sio_pending_ack,
                          (uint64_t)(int64_t)sio_ack_remaining,
                          (uint64_t)sio_bus_owner,
                          (uint64_t)sio_bus_byte_index,
                          s_n.buffered,
                          s_n.dropped,
                          0,
                          s_n.promoted,
                          s_n.promoted_card,
                          s_n.pad_during_card_data,
                          0};
  std::memcpy(out->w, w, sizeof w);
}

void sio_get_burst_stats(SIOBurstStats* out) {
  if (out) std::memset(out, 0, sizeof *out);
}

void sio_get_card_arm_audit(CardArmAudit out[3]) {
  if (out) std::memcpy(out, s_audit, sizeof s_audit);
}
uint32_t sio_get_card_arm_countdown_after(void) { return s_audit_countdown_after; }

void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int armed,
                               int countdown) {
  CardArmAudit& a = s_audit[device < 0 || device > 2 ? 0 : device];
  a.sync_writes++;
  if (armed) a.armed++;
  else if (!(stat_after & SIO_STAT_ACK)) a.no_ack_level++;
  else if (!(ctrl & SIO_CTRL_ACK_IRQ)) a.level_no_irq_enable++;
  a.last_ctrl = ctrl;
  a.stat_before = stat_before;
  a.stat_after = stat_after;
  a.countdown = (uint32_t)countdown;
  if (device == SIO_DEV_CARD) s_audit_countdown_after = a.countdown;
}

uint32_t sio_get_tx_writes(void) { return s_n.tx_writes; }
uint32_t sio_get_tx_gated(void) { return s_n.tx_gated; }
uint16_t sio_get_last_ctrl_on_tx(void) { return s_n.last_ctrl_on_tx; }
uint64_t sio_get_advance_called(void) { return s_n.advance_called; }
uint64_t sio_get_advance_with_work(void) { return s_n.advance_with_work; }
