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

SioState g_sio = sio_power_on_state();

namespace {

// The read and write switches mask off address bit 0, so an odd address such as 0x1F801041 selects
// the same register as 0x1F801040.
enum : uint32_t { kData = 0x1F801040, kStat = 0x1F801044, kMode = 0x1F801048, kCtrl = 0x1F80104A, kBaud = 0x1F80104E };

// Diagnostic tallies only: no pacing or register decision reads them. They live outside g_sio, so
// sio_init leaves them running.
struct Counters {
  uint32_t accesses, tx_writes, tx_gated, shift_done, acks_fired, buffered, dropped, promoted, promoted_card,
      pad_during_card_data, irqs;
  uint16_t last_ctrl_on_tx;
  uint64_t advance_called, advance_with_work;
};
Counters s_n;
// Indexed by device number, with one entry each for none, pad and card; sio_get_card_arm_audit
// reorders the entries for its caller.
CardArmAudit s_audit[3];
uint32_t s_audit_countdown_after;
int s_pad_sync_cache = -1;

void count_access() {
  ++s_n.accesses;
}

// Drops the byte being shifted, the buffered byte and the waiting acknowledge together. STAT, the
// bus owner and the timing flag are left as they are, so the caller must settle those.
void cancel_exchange() {
  g_sio.sio_shift_active = 0;
  g_sio.sio_shift_remaining = 0;
  g_sio.sio_tx_buffered = 0;
  g_sio.sio_pending_ack = 0;
  g_sio.sio_ack_remaining = 0;
}

void end_transfer_state() {
  cancel_exchange();
  g_sio.sio_bus_owner = SIO_OWNER_NONE;
  g_sio.sio_bus_byte_index = 0;
  g_sio.sio_timing_active = 0;
}

// Counts calls, not cycles: each register read and each sio_tick takes one step, and a write takes
// its step through the sio_tick(0) at its end. With a countdown of 3, the first two calls only
// decrement and the third raises the interrupt.
void countdown_step() {
  if (!g_sio.sio_irq_pending || g_sio.sio_irq_countdown <= 0) return;
  if (--g_sio.sio_irq_countdown != 0) return;
  // Sampled before the raise, so the record can show which interrupts were already pending.
  const uint32_t before = i_stat;
  g_sio.sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE | SIO_STAT_ACK | SIO_STAT_IRQ;
  g_sio.sio_irq_pending = 0;
  g_sio.sio_ack_visible_reads = 2;
  psx_irq_raise(PSX_IRQ_SIO, 1);
  event_ring_record_aux(EVRING_DEQ, SIO_QUEUE_DETAIL, 1);
  sio_record_irq(before);
}

// Tags the coming interrupt with its origin. fire_ack relies on source 1 to choose the card path,
// even after a deselect has cleared active_device.
void set_irq_meta(uint8_t source) {
  g_sio.sio_irq_meta.source = source;
  g_sio.sio_irq_meta.port = (uint8_t)(g_sio.selected_slot & 1);
  g_sio.sio_irq_meta.delay = SIO_IRQ_DELAY_TAG;
  g_sio.sio_irq_meta.card_state = (uint8_t)g_sio.mc_live.state;
  g_sio.sio_irq_meta.trace_seq = sio_get_seq();
}

// Routes one byte with STAT bit 7 cleared first; true when the device asked
// for the next byte.
bool route_wanting_ack(uint8_t byte) {
  // Without this, an acknowledge bit left by an earlier byte would be mistaken for this device's
  // request.
  g_sio.sio_stat &= (uint16_t)~SIO_STAT_ACK;
  sio_route_byte(byte);
  return (g_sio.sio_stat & SIO_STAT_ACK) != 0;
}

// Passes the live STAT and control values as the "after" state, so it must be called once the
// caller has finished changing STAT.
void audit(int device, uint16_t stat_before, int armed) {
  sio_card_arm_audit_record(device, g_sio.sio_ctrl, stat_before, g_sio.sio_stat, armed, g_sio.sio_irq_countdown);
}

// The pad answered at once (synchronous option): its acknowledge follows
// after the time the byte would have taken.
void write_data_synchronous(uint8_t byte) {
  // This byte is answered on the spot, so nothing from an earlier paced exchange may complete
  // after it.
  cancel_exchange();
  g_sio.sio_bus_byte_index++;
  g_sio.sio_bus_owner = SIO_OWNER_PAD;
  const uint16_t stat_before = g_sio.sio_stat;
  const bool wants = route_wanting_ack(byte);
  const int device = g_sio.active_device;
  // An acknowledge is scheduled only if the device asked for another byte and the guest enabled
  // its interrupt; otherwise the transmitter is reported ready at once.
  if (wants && (g_sio.sio_ctrl & SIO_CTRL_ACK_IRQ)) {
    g_sio.sio_stat &= (uint16_t)~(SIO_STAT_TX_READY | SIO_STAT_TX_DONE | SIO_STAT_ACK);
    g_sio.sio_pending_ack = 1;
    g_sio.sio_ack_remaining = SIO_SYNC_ACK_DELAY;
    g_sio.sio_pending_ack_irq_en = 1;
    g_sio.sio_timing_active = 1;
    set_irq_meta(2);
    event_ring_record_aux(EVRING_ENQ, SIO_QUEUE_DETAIL, SIO_SYNC_ACK_DELAY);
    audit(device, stat_before, 1);
  } else {
    g_sio.sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
    audit(device, stat_before, 0);
  }
}

void write_data(uint8_t byte) {
  s_n.tx_writes++;
  s_n.last_ctrl_on_tx = g_sio.sio_ctrl;
  g_sio.sio_tx_data = byte;
  sio_card_watch_data_write(byte, g_sio.sio_ctrl);
  // A byte written with the transmitter disabled is noted in sio_tx_data and the counters, but it
  // reaches no device and does not advance the transfer.
  if (!(g_sio.sio_ctrl & SIO_CTRL_TX_ENABLE)) {
    s_n.tx_gated++;
    return;
  }
  // The shortcut never applies while the card is the active device. Otherwise it needs a sign of a
  // pad transfer: the pad already active, the pad address 0x01, or a bus the pad already owns.
  if (psx_env_begins_with_1(s_pad_sync_cache, "PSX_SIO_PAD_SYNC_RX") && g_sio.active_device != SIO_DEV_CARD &&
      (g_sio.active_device == SIO_DEV_PAD || byte == 0x01 || g_sio.sio_bus_owner == SIO_OWNER_PAD)) {
    write_data_synchronous(byte);
    return;
  }
  // Only the first byte of a transfer names the owner: 0x81 the card, 0x01 the pad. A later 0x01
  // inside a card transfer is plain data and changes nothing here.
  if (g_sio.sio_bus_byte_index == 0)
    g_sio.sio_bus_owner = byte == 0x81 ? SIO_OWNER_CARD : byte == 0x01 ? SIO_OWNER_PAD : SIO_OWNER_OTHER;
  g_sio.sio_bus_byte_index++;
  // The enable is sampled as the byte is written and travels with it, through the buffer if need
  // be, to the acknowledge. Clearing the control bit later therefore does not silence this byte's
  // interrupt.
  const int32_t irq_en = (g_sio.sio_ctrl & SIO_CTRL_ACK_IRQ) ? 1 : 0;
  if (!g_sio.sio_shift_active) {
    g_sio.sio_stat &= (uint16_t)~(SIO_STAT_TX_READY | SIO_STAT_TX_DONE);
    g_sio.sio_shift_ack_irq_en = irq_en;
    g_sio.sio_shift_active = 1;
    g_sio.sio_shift_remaining = SIO_SHIFT_CYCLES;
    g_sio.sio_shift_byte = byte;
    g_sio.sio_timing_active = 1;
  } else if (!g_sio.sio_tx_buffered) {
    g_sio.sio_stat &= (uint16_t)~SIO_STAT_TX_DONE;
    g_sio.sio_tx_buffered = 1;
    g_sio.sio_tx_buffer = byte;
    g_sio.sio_tx_buffer_ack_irq_en = irq_en;
    s_n.buffered++;
  } else {
    // Shifter and buffer are both occupied, so the new byte is discarded and the two already
    // accepted stay untouched.
    s_n.dropped++;
  }
}

// The device sees a byte only now, when its shift time has run out, not when the guest wrote it.
// Any acknowledge it asks for is timed from this point, and a buffered byte starts shifting at the
// same moment, so both timers can run together.
void complete_shift() {
  const uint8_t byte = g_sio.sio_shift_byte;
  if (byte == 0x01 && g_sio.mc_live.state >= 10 && g_sio.mc_live.state <= 12) s_n.pad_during_card_data++;
  const bool wants = route_wanting_ack(byte);
  s_n.shift_done++;
  g_sio.sio_shift_active = 0;
  g_sio.sio_shift_remaining = 0;
  // Read after routing, so the tag reflects whichever device routing left active.
  set_irq_meta(g_sio.active_device == SIO_DEV_CARD ? 1 : 2);
  if (wants) {
    g_sio.sio_pending_ack = 1;
    g_sio.sio_ack_remaining = SIO_ACK_DELAY;
    g_sio.sio_pending_ack_irq_en = g_sio.sio_shift_ack_irq_en;
  }
  if (!g_sio.sio_tx_buffered) {
    // The acknowledge bit was only the device's request to this code. It is hidden again here, and
    // the guest sees it once fire_ack sets it after the delay.
    g_sio.sio_stat =
        (uint16_t)((g_sio.sio_stat & ~SIO_STAT_ACK) | SIO_STAT_TX_READY | SIO_STAT_RX_READY | SIO_STAT_TX_DONE);
    // A waiting acknowledge still needs cycles, so the timing flag may drop only when there is
    // none.
    if (!g_sio.sio_pending_ack) g_sio.sio_timing_active = 0;
    return;
  }
  // The buffered byte starts with a full shift time and takes the interrupt enable saved with it,
  // not the present control value.
  g_sio.sio_shift_active = 1;
  g_sio.sio_shift_remaining = SIO_SHIFT_CYCLES;
  g_sio.sio_shift_byte = g_sio.sio_tx_buffer;
  g_sio.sio_shift_ack_irq_en = g_sio.sio_tx_buffer_ack_irq_en;
  g_sio.sio_tx_buffered = 0;
  g_sio.sio_stat = (uint16_t)((g_sio.sio_stat & ~SIO_STAT_ACK) | SIO_STAT_RX_READY | SIO_STAT_TX_DONE);
  g_sio.sio_bus_byte_index++;
  s_n.promoted++;
  if (g_sio.sio_bus_owner == SIO_OWNER_CARD) s_n.promoted_card++;
}

// Makes the acknowledge visible in STAT and raises the port interrupt if it was enabled either
// when the byte was written or now. In the card path it can put itself back on the timer instead
// of raising.
void fire_ack() {
  g_sio.sio_pending_ack = 0;
  g_sio.sio_ack_remaining = 0;
  g_sio.sio_ack_visible_reads = 2;
  g_sio.sio_stat |= SIO_STAT_ACK;
  s_n.acks_fired++;
  if (g_sio.sio_pending_ack_irq_en || (g_sio.sio_ctrl & SIO_CTRL_ACK_IRQ)) {
    const uint32_t before = i_stat;
    if (g_sio.sio_irq_meta.source == 1 || g_sio.active_device == SIO_DEV_CARD) {
      if (i_stat & (1u << PSX_IRQ_SIO)) {
        // The guest has not taken the previous port interrupt yet: a card
        // would lose this one, so it is offered again shortly.
        g_sio.sio_pending_ack = 1;
        g_sio.sio_ack_remaining = SIO_ACK_RETRY;
        // Forced on so that the retry reaches this branch again even if the guest has since
        // cleared the enable in control.
        g_sio.sio_pending_ack_irq_en = 1;
        g_sio.sio_timing_active = 1;
        sio_card_handoff_log(8, 0);
        // Leaves before the interrupt is recorded or counted, because none was raised, and keeps
        // the timing flag set for the retry.
        return;
      }
      g_sio.sio_stat |= SIO_STAT_IRQ;
      g_sio.sio_pending_ack_irq_en = 0;
      psx_irq_raise(PSX_IRQ_SIO, 0);
      event_ring_record_aux(EVRING_DEQ, SIO_QUEUE_DETAIL, 0);
      sio_card_defer_thread_switch(psx_get_cycle_count() + SIO_CARD_DEFER_CYCLES);
      sio_card_handoff_log(5, 0);
    } else {
      g_sio.sio_stat |= SIO_STAT_IRQ;
      g_sio.sio_pending_ack_irq_en = 0;
      psx_irq_raise(PSX_IRQ_SIO, 0);
      event_ring_record_aux(EVRING_DEQ, SIO_QUEUE_DETAIL, 0);
    }
    sio_record_irq(before);
    s_n.irqs++;
  }
  // sio_advance does nothing while this flag is clear, so it may drop only when no shift, buffered
  // byte or acknowledge remains.
  if (!g_sio.sio_shift_active && !g_sio.sio_tx_buffered && !g_sio.sio_pending_ack) g_sio.sio_timing_active = 0;
}

// At most one event per call; cycles past it are not carried to the next.
void pace(int32_t n) {
  const bool shift = g_sio.sio_shift_active != 0;
  const bool ack = g_sio.sio_pending_ack != 0;
  if (n <= 0) {
    if (shift && g_sio.sio_shift_remaining <= 0) complete_shift();
    else if (ack && g_sio.sio_ack_remaining <= 0) fire_ack();
    return;
  }
  if (ack && !shift) {
    if (n < g_sio.sio_ack_remaining) g_sio.sio_ack_remaining -= n;
    else fire_ack();
  } else if (shift && !ack) {
    if (n < g_sio.sio_shift_remaining) g_sio.sio_shift_remaining -= n;
    else complete_shift();
  } else if (shift && ack) {
    // With both timers running, the earlier one fires and a tie goes to the shift. With shift 100,
    // acknowledge 40 and n 64, the acknowledge fires, the shift drops to 60 and the other 24
    // cycles are discarded.
    if (g_sio.sio_shift_remaining <= n && g_sio.sio_shift_remaining <= g_sio.sio_ack_remaining) {
      // Must come before complete_shift, which resets the shift timer and may start a new
      // acknowledge delay; the elapsed time would be lost or charged to the wrong one.
      g_sio.sio_ack_remaining -= g_sio.sio_shift_remaining;
      complete_shift();
    } else if (g_sio.sio_ack_remaining <= n) {
      // Taken off before fire_ack, which clears the acknowledge timer this subtraction reads.
      g_sio.sio_shift_remaining -= g_sio.sio_ack_remaining;
      fire_ack();
    } else {
      g_sio.sio_shift_remaining -= n;
      g_sio.sio_ack_remaining -= n;
    }
  }
}

// A count above 0x7FFFFFFF would turn negative as a signed value, and pace would take no time off
// its timers.
int32_t clamp_cycles(uint32_t n) { return n > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)n; }

// Handles acknowledge, reset, transmitter disable and the two select edges in that order. The
// edges are found by comparing the old and new values, so rewriting the same value starts or ends
// no transfer.
void write_ctrl(uint16_t value) {
  const uint16_t old = g_sio.sio_ctrl;
  g_sio.sio_ctrl = value;
  // Clears only what the guest can already see; an acknowledge still on its timer is not cancelled
  // and can set these bits again.
  if (value & SIO_CTRL_ACK) {
    g_sio.sio_stat &= (uint16_t)~(SIO_STAT_ACK | SIO_STAT_IRQ);
    g_sio.sio_ack_visible_reads = 0;
  }
  // Returns before the edge checks, so a write with both reset and select set begins no transfer.
  // Control is then 0, and the next write with select set counts as a fresh rising edge.
  if (value & SIO_CTRL_RESET) {
    sio_card_on_reset(value);
    g_sio.sio_stat = SIO_STAT_RESET;
    g_sio.sio_mode = g_sio.sio_ctrl = g_sio.sio_baud = 0;
    g_sio.pad_state = 0;
    g_sio.active_device = SIO_DEV_NONE;
    g_sio.sio_irq_pending = 0;
    g_sio.sio_irq_countdown = 0;
    g_sio.sio_ack_visible_reads = 0;
    end_transfer_state();
    return;
  }
  if ((old & SIO_CTRL_TX_ENABLE) && !(value & SIO_CTRL_TX_ENABLE) &&
      (g_sio.sio_shift_active || g_sio.sio_tx_buffered || g_sio.sio_pending_ack)) {
    cancel_exchange();
    g_sio.sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
    g_sio.sio_timing_active = 0;
    // While select stays on, the owner and byte index survive, so the transfer can continue once
    // the transmitter is enabled again.
    if (!(value & SIO_CTRL_SELECT)) g_sio.sio_bus_owner = SIO_OWNER_NONE, g_sio.sio_bus_byte_index = 0;
  }
  // A zero index makes the next data byte an address byte, which picks the new owner.
  if (!(old & SIO_CTRL_SELECT) && (value & SIO_CTRL_SELECT)) {
    g_sio.sio_bus_owner = SIO_OWNER_NONE;
    g_sio.sio_bus_byte_index = 0;
  }
  if ((old & SIO_CTRL_SELECT) && !(value & SIO_CTRL_SELECT)) {
    // End of a transfer: a card's last byte and acknowledge are not lost.
    int32_t rearmed = 0, rearmed_remaining = 0;
    if (g_sio.active_device == SIO_DEV_CARD) {
      if (g_sio.sio_shift_active && g_sio.sio_shift_remaining <= 0) complete_shift();
      if (g_sio.sio_pending_ack) {
        sio_card_handoff_log(7, 0);
        // The card's acknowledge fires now rather than waiting out its delay. If an earlier port
        // interrupt is still pending it re-arms itself, and that has to be remembered because
        // end_transfer_state wipes it.
        fire_ack();
        if (g_sio.sio_pending_ack) rearmed = 1, rearmed_remaining = g_sio.sio_ack_remaining;
      }
      if (g_sio.active_device == SIO_DEV_CARD) sio_card_on_deselect();
    }
    sio_card_clear_parked();
    g_sio.pad_state = 0;
    g_sio.active_device = SIO_DEV_NONE;
    end_transfer_state();
    if (rearmed) {
      g_sio.sio_pending_ack = 1;
      g_sio.sio_ack_remaining = rearmed_remaining < 1 ? (int32_t)SIO_ACK_RETRY : rearmed_remaining;
      g_sio.sio_pending_ack_irq_en = 1;
      // active_device is already none here, so this tag is what sends the retry down the card path
      // of fire_ack.
      g_sio.sio_irq_meta.source = 1;
      g_sio.sio_timing_active = 1;
    }
    g_sio.sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
    sio_card_unstick_attempt();
  }
}

}  // namespace

void sio_init(void) {
  g_sio = sio_power_on_state();
  sio_card_reset_all();
}

// Reading has side effects. The countdown steps before the register is looked up, so the status
// read that finishes it already returns the ready, acknowledge and interrupt bits.
uint32_t sio_read(uint32_t addr) {
  count_access();
  countdown_step();
  sio_card_unstick_attempt();
  switch (addr & ~1u) {
    case kData:
      // Reading clears the receive-ready bit but keeps the byte, so another read before the next
      // answer returns the same value.
      g_sio.sio_stat &= (uint16_t)~SIO_STAT_RX_READY;
      if (g_sio.active_device == SIO_DEV_CARD && g_sio.mc_live.state >= 10 && g_sio.mc_live.state <= 12)
        card_data_writes_arm(g_sio.sio_rx_data, (uint16_t)g_sio.mc_live.state, (uint8_t)g_sio.mc_live.data_idx,
                             (uint8_t)g_sio.mc_slot);
      return g_sio.sio_rx_data;
    case kStat: {
      // Copied before the bit can be cleared: with the count at 2, two status reads show the
      // acknowledge and the third does not.
      const uint16_t v = g_sio.sio_stat;
      if (g_sio.sio_ack_visible_reads > 0 && --g_sio.sio_ack_visible_reads == 0)
        g_sio.sio_stat &= (uint16_t)~SIO_STAT_ACK;
      return v;
    }
    case kMode:
      return g_sio.sio_mode;
    case kCtrl:
      return g_sio.sio_ctrl;
    case kBaud:
      return g_sio.sio_baud;
    default:
      return 0;
  }
}

void sio_write(uint32_t addr, uint32_t value) {
  count_access();
  debug_server_log_sio_write(addr, value, 4);
  switch (addr & ~1u) {
    case kData:
      write_data((uint8_t)value);
      break;
    case kMode:
      g_sio.sio_mode = (uint16_t)value;
      break;
    case kCtrl:
      write_ctrl((uint16_t)value);
      break;
    case kBaud:
      g_sio.sio_baud = (uint16_t)value;
      break;
    default:
      break;
  }
  // No time passes, but the countdown still moves by one step on every write, even to a register
  // the switch ignores, such as the status register.
  sio_tick(0);
}

// Time passes before the countdown moves. However many cycles are given, the countdown takes one
// step and pace handles at most one event, so a large count does not replace many small ones.
void sio_tick(uint32_t cycles) {
  if (cycles > 0) pace(clamp_cycles(cycles));
  countdown_step();
  sio_card_unstick_attempt();
}

// At 64 cycles a call, a 1,088-cycle shift ends on the 17th call.
void sio_tick_quantum(void) { sio_tick(64); }

// Moves only the shift and acknowledge timers; unlike sio_tick, it does not step the interrupt
// countdown.
void sio_advance(uint32_t n) {
  if (n == 0) return;
  s_n.advance_called++;
  if (!g_sio.sio_timing_active) return;
  s_n.advance_with_work++;
  pace(clamp_cycles(n));
}

int sio_advance_is_idle(void) { return !g_sio.sio_timing_active && !g_sio.sio_irq_pending; }

// Gives the distance to the nearest event that can lead to a port interrupt, or 0xFFFFFFFF when
// there is none or the mask excludes the port. A shift of 500 with an acknowledge due in 120 gives
// 120. The end of a shift counts because it is what arms the next acknowledge.
uint32_t sio_cycles_to_irq(uint32_t mask) {
  if (!(mask & (1u << PSX_IRQ_SIO))) return 0xFFFFFFFFu;
  uint32_t best = 0xFFFFFFFFu;
  // Zero and negative timers are skipped, so the result is never 0.
  auto take = [&](int32_t v) {
    if (v > 0 && (uint32_t)v < best) best = (uint32_t)v;
  };
  if (g_sio.sio_irq_pending) take(g_sio.sio_irq_countdown);
  if (g_sio.sio_timing_active) {
    if (g_sio.sio_pending_ack) take(g_sio.sio_ack_remaining);
    if (g_sio.sio_shift_active) take(g_sio.sio_shift_remaining);
  }
  return best;
}

// Unlike sio_read, these peeks change nothing: no countdown step, no use of the visible
// acknowledge reads and no clearing of receive-ready.
uint16_t sio_peek_stat(void) { return g_sio.sio_stat; }
uint16_t sio_peek_ctrl(void) { return g_sio.sio_ctrl; }
uint8_t sio_peek_rx_data(void) { return g_sio.sio_rx_data; }

// Each pointer may be null on its own, and the values are copied without disturbing the port.
void sio_get_freeze_diag(int* pending, int* countdown, uint16_t* stat, uint16_t* ctrl, int* card_active) {
  if (pending) *pending = g_sio.sio_irq_pending;
  if (countdown) *countdown = g_sio.sio_irq_countdown;
  if (stat) *stat = g_sio.sio_stat;
  if (ctrl) *ctrl = g_sio.sio_ctrl;
  if (card_active) *card_active = g_sio.active_device == SIO_DEV_CARD ? 1 : 0;
}

void sio_get_pace_state(SIOPaceState* out) {
  if (!out) return;
  // Readers know these words by position, so their order must stay. The signed timers widen
  // through int64_t, so -1 would arrive as all ones rather than 0xFFFFFFFF.
  const uint64_t w[16] = {1,
                          64,
                          (uint64_t)g_sio.sio_shift_active,
                          (uint64_t)(int64_t)g_sio.sio_shift_remaining,
                          (uint64_t)g_sio.sio_tx_buffered,
                          (uint64_t)g_sio.sio_pending_ack,
                          (uint64_t)(int64_t)g_sio.sio_ack_remaining,
                          (uint64_t)g_sio.sio_bus_owner,
                          (uint64_t)g_sio.sio_bus_byte_index,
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
  if (!out) return;
  // Answer order is card, pad, none; the table is kept by device number.
  out[0] = s_audit[SIO_DEV_CARD];
  out[1] = s_audit[SIO_DEV_PAD];
  out[2] = s_audit[SIO_DEV_NONE];
}
uint32_t sio_get_card_arm_countdown_after(void) { return s_audit_countdown_after; }

void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int armed,
                               int countdown) {
  // An out-of-range device number, such as -1 or 7, is booked under entry 0 instead of indexing
  // past the table.
  CardArmAudit& a = s_audit[device < 0 || device > 2 ? 0 : device];
  a.sync_writes++;
  // At most one reason is counted, tested in this order. An unarmed write with both the
  // acknowledge level and the interrupt enable set adds only to sync_writes.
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
