// Interrupt help for another game served by this runtime, whose card driver
// can wait forever for a serial-port interrupt it missed: a watch on card
// traffic and I_MASK bit 7, a pulse that raises the interrupt again while
// that driver's words say it waits, and a hold that keeps bit 7 open while
// it does. PSX_OXU_CARD_UNSTICK=0 switches the pulses and the hold off; the
// watch and its log stay. Also the present and thread-switch holds that keep
// a card command from being cut by a frame boundary.
#include "core/cpu_state.h"
#include "core/dispatch.h"
#include "core/env_switch.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "devices/sio.h"
#include "devices/sio_internal.h"

namespace {

enum : uint32_t {
  kW1 = 0x800A6C10u,  // signed: non-negative while the driver waits
  kW2 = 0x800B4E30u,  // non-zero: the driver wants another pulse
  kW3 = 0x800B4E38u,  // zero while the driver waits
  kPulseGap = 17640,
  kPresentHoldCycles = 5644800,  // ten frames
  kSioBit = 1u << PSX_IRQ_SIO,
};
constexpr int kMaxPulses = 128;
constexpr int kHoldWrites = 31;

int s_env = -1;
// The hand-off watch, the pending unstick and the card-present hold.
struct CardUnstickState {
  int armed;             // the hand-off watch is on (a card read was seen)
  int pending;           // an unstick pulse is wanted
  int pulses;            // pulses raised for the pending unstick
  int hold_budget;       // bit-7 holds left, -1 when none is running
  uint64_t cooldown;     // no pulse before this cycle
  uint64_t defer_until;  // thread switches deferred until this cycle
  CardHandoffEntry log[SIO_CARD_HANDOFF_SIZE];
  uint32_t log_count;  // entries ever logged; slot = count % size
  int present_armed;       // a present hold runs
  uint64_t present_cycle;  // when it began
  uint32_t present_seq;    // the serial sequence it began at
};
CardUnstickState s_unstick = {0, 0, 0, -1, 0, 0, {}, 0, 0, 0, 0};

bool on() { return psx_env_on_unless_0(s_env, "PSX_OXU_CARD_UNSTICK"); }

bool driver_waiting() { return (int32_t)psx_read_word(kW1) >= 0 && psx_read_word(kW3) == 0; }

void open_line() {
  if (!(i_mask & kSioBit)) i_mask |= kSioBit;
  i_stat &= ~kSioBit;
}

}  // namespace

void sio_card_handoff_log(uint8_t kind, uint8_t byte) {
  if (!s_unstick.armed) return;
  CardHandoffEntry& e = s_unstick.log[s_unstick.log_count % SIO_CARD_HANDOFF_SIZE];
  e.kind = kind;
  e.byte = byte;
  e.imask = (uint16_t)(i_mask & PSX_IRQ_LINES_MASK);
  e.store_pc = g_debug_last_store_pc;
  e.func = g_debug_current_func_addr;
  e.w1 = psx_read_word(kW1);
  e.w2 = psx_read_word(kW2);
  e.w3 = psx_read_word(kW3);
  e.cycle = psx_get_cycle_count();
  s_unstick.log_count++;
}

void sio_card_defer_thread_switch(uint64_t until) {
  if (until > s_unstick.defer_until) s_unstick.defer_until = until;
}

void sio_card_watch_data_write(uint8_t byte, uint16_t ctrl) {
  if (byte == 0x81 && (ctrl & SIO_CTRL_SELECT)) s_unstick.armed = 1;
  if (s_unstick.armed && (byte == 0x81 || byte == 0x52 || byte == 0x53 || byte == 0x57)) {
    sio_card_handoff_log(4, byte);
  }
}

void sio_card_txn_closed(int reason, uint32_t bytes, const uint8_t* sent) {
  if (reason == 6 && bytes == 3 && sent[0] == 0x81 && sent[1] == 0x52) {
    s_unstick.armed = 1;
    s_unstick.pulses = 0;
    sio_card_handoff_log(1, 0x52);
    sio_card_defer_thread_switch(psx_get_cycle_count() + SIO_CARD_DEFER_CYCLES);
    if (on() && driver_waiting()) {
      open_line();
      sio_card_handoff_log(9, 0);
      psx_irq_raise(PSX_IRQ_SIO, 0);
    }
  }
  if (on()) {
    s_unstick.pending = 1;
    sio_card_unstick_attempt();
  }
}

void sio_card_unstick_attempt(void) {
  if (!s_unstick.pending || sio_card_txn_open() || !on()) return;
  const uint64_t now = psx_get_cycle_count();
  if (now < s_unstick.cooldown) return;
  if (!driver_waiting()) {
    s_unstick.pending = 0;
    s_unstick.pulses = 0;
    return;
  }
  if (psx_read_word(kW2) == 0) {
    s_unstick.pending = 0;
    return;
  }
  open_line();
  psx_irq_raise(PSX_IRQ_SIO, 0);
  s_unstick.cooldown = now + kPulseGap;
  sio_card_handoff_log(6, 0);
  if (++s_unstick.pulses >= kMaxPulses) s_unstick.pending = 0;
}

void sio_oxu_card_unstick_pump(void) { sio_card_unstick_attempt(); }

int sio_card_should_hold_imask_bit7(void) {
  if (!on() || (!s_unstick.armed && !s_unstick.pending)) {
    s_unstick.hold_budget = -1;
    return 0;
  }
  if (!driver_waiting()) {
    s_unstick.hold_budget = -1;
    return 0;
  }
  if (s_unstick.hold_budget == 0) return 0;
  s_unstick.hold_budget = s_unstick.hold_budget < 0 ? kHoldWrites : s_unstick.hold_budget - 1;
  sio_card_handoff_log(10, 0);
  return 1;
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
  if (!s_unstick.armed) return;
  if ((old_mask & kSioBit) && !(new_mask & kSioBit)) {
    sio_card_handoff_log(3, 0);
    sio_card_unstick_attempt();
  } else if (!(old_mask & kSioBit) && (new_mask & kSioBit)) {
    sio_card_handoff_log(2, 0);
  }
}

int sio_hold_present_for_card(void) {
  if (!sio_card_protocol_active()) {
    s_unstick.present_armed = 0;
    return 0;
  }
  const uint64_t now = psx_get_cycle_count();
  if (s_unstick.present_armed && sio_get_seq() == s_unstick.present_seq) {
    return now - s_unstick.present_cycle < kPresentHoldCycles ? 1 : 0;
  }
  s_unstick.present_armed = 1;
  s_unstick.present_cycle = now;
  s_unstick.present_seq = sio_get_seq();
  return 1;
}

int sio_should_defer_thread_switch(void) {
  if (sio_card_protocol_active() || sio_card_txn_open()) return 1;
  return psx_get_cycle_count() < s_unstick.defer_until ? 1 : 0;
}

const CardHandoffEntry* sio_get_card_handoff(uint32_t* index, uint32_t* count) {
  if (index) *index = s_unstick.log_count % SIO_CARD_HANDOFF_SIZE;
  if (count) *count = s_unstick.log_count;
  return s_unstick.log;
}
uint32_t sio_card_handoff_cap(void) { return SIO_CARD_HANDOFF_SIZE; }
int sio_card_handoff_armed(void) { return s_unstick.armed; }
