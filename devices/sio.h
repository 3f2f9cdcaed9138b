#pragma once
// Serial port 0 (0x1F801040-0x1F80104F): the controller and memory-card port.
// The guest writes one byte at a time while the port is selected; the byte is
// shifted out over a fixed number of CPU cycles, the addressed pad or card
// answers with one byte, and a device that wants another byte pulls the
// acknowledge line, which raises interrupt 7 shortly after. Main thread only.
#include <cstdint>

enum : uint32_t {
  SIO_BASE = 0x1F801040u,
  SIO_SNAPSHOT_SECTION = 13,
  SIO_SNAPSHOT_BYTES = 557,
  SIO_SNAPSHOT_BYTES_OLD = 541,  // without the rumble maps and motors
  SIO_TRACE_SIZE = 1u << 20,
  SIO_IRQ_RING_SIZE = 1u << 20,
  SIO_CARD_TXN_RING_SIZE = 65536,
  SIO_CARD_HANDOFF_SIZE = 256,
};

// ---- bus and scheduler ------------------------------------------------------
void sio_init(void);
uint32_t sio_read(uint32_t addr);
void sio_write(uint32_t addr, uint32_t value);
// Advances the port by cycles (the bus passes 0 before every I_STAT read).
void sio_tick(uint32_t cycles);
void sio_advance(uint32_t n);
// 1 when no byte, acknowledge or read-counted interrupt is under way: the
// port then has no event and sio_advance changes nothing.
int sio_advance_is_idle(void);
// With mask bit 7: cycles until the next serial-port event; 0xFFFFFFFF otherwise.
uint32_t sio_cycles_to_irq(uint32_t mask);
void sio_tick_quantum(void);
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);

// ---- pads (host front end) --------------------------------------------------
void sio_connect_pad(int port);
void sio_set_pad_connected(int port, int on);
void sio_set_pad_config_capable(int port, int on);
void sio_set_pad_state_slot(int port, uint16_t buttons);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(int port, int analog);
uint32_t sio_get_pad_buttons(void);
uint32_t sio_get_pad_buttons_slot(int port);
int sio_get_pad_connected(int port);
int sio_get_pad_analog(int port);
void sio_get_pad_sticks(int port, uint8_t* out4);
void sio_get_pad_rumble(int port, uint8_t* small_out, uint8_t* large_out);
void sio_set_legacy_cfg(int on);
int sio_get_legacy_cfg(void);
void sio_set_multitap_analog(int on);
int sio_get_multitap_analog(void);
// A multitap is not emulated: these store nothing and report none attached.
void sio_set_multitap(int on);
void sio_set_multitap_port(int port);
int sio_get_multitap(void);
int sio_get_multitap_port(void);
int sio_pad_on_multitap(int port, int slot);
void sio_netplay_canonicalize_session_pads(void);

// ---- save-state section 13 --------------------------------------------------
uint32_t sio_snapshot_bytes(void);
// buf holds sio_snapshot_bytes() bytes; 1 when written.
int sio_snapshot_write(uint8_t* buf);
// 1 when the section would load: decoded and checked into a staged copy,
// nothing live changed; 0 for another size or a section that does not decode.
int sio_snapshot_check(const uint8_t* buf, uint32_t size);
// The last section that passed the check becomes the port's state.
void sio_snapshot_commit(void);
// Check, then commit: 1 when loaded, 0 with nothing changed.
int sio_snapshot_read(const uint8_t* buf, uint32_t size);
// End offsets of the register header, pad, card, pacing and
// metadata-plus-rumble parts.
void sio_snapshot_section_ends(uint32_t out5[5]);

// ---- diagnostics ------------------------------------------------------------
#pragma pack(push, 1)
struct SIOTraceEntry {
  uint32_t seq;
  uint8_t tx, rx;
  uint8_t card_state_before, card_state_after;
  uint8_t device_before, device_after;
  uint16_t ctrl;
  uint32_t func;
  uint8_t card_abort;
  uint8_t countdown;
  uint8_t in_exception;
  uint8_t game_byte_7514;
  uint32_t sr;
  uint8_t parked_state[2];
};
struct SIOIRQEntry {
  uint32_t irq_seq;
  uint32_t trace_seq;
  uint32_t istat_before, istat_after;
  uint32_t card_state, device, ctrl, func, game_byte_7514;
  uint8_t source, port, delay;
};
#pragma pack(pop)

struct SIOPaceState {
  uint64_t w[16];
};
struct SIOBurstStats {
  uint64_t w[16];
};
struct CardArmAudit {
  uint32_t sync_writes;
  uint32_t armed;
  uint32_t no_ack_level;
  uint32_t level_no_irq_enable;
  uint32_t last_ctrl;
  uint32_t stat_before;
  uint32_t stat_after;
  uint32_t countdown;
};

uint32_t sio_get_trace(const SIOTraceEntry** ring, uint32_t* index);
uint32_t sio_get_seq(void);
uint32_t sio_get_irq_ring(const SIOIRQEntry** ring, uint32_t* index);
void sio_get_freeze_diag(int* pending, int* countdown, uint16_t* stat, uint16_t* ctrl, int* card_active);
void sio_get_pace_state(SIOPaceState* out);
void sio_get_burst_stats(SIOBurstStats* out);
// The arming audit per addressed device, in the order card, pad, none.
void sio_get_card_arm_audit(CardArmAudit out[3]);
uint32_t sio_get_card_arm_countdown_after(void);
void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int armed,
                               int countdown);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint16_t sio_get_last_ctrl_on_tx(void);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);

// ---- memory-card protocol ---------------------------------------------------
// 1 while a card command is live or parked.
int sio_card_protocol_active(void);
// I_MASK write coordination: 1 tells the bus to keep bit 7 set; the hand-off
// note runs after every I_MASK write.
int sio_card_should_hold_imask_bit7(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
// Once per vblank and from the interrupt check: the card unstick attempt.
void sio_oxu_card_unstick_pump(void);
// 1 while presentation of a frame should wait for a card command.
int sio_hold_present_for_card(void);
int sio_should_defer_thread_switch(void);

#pragma pack(push, 1)
struct CardTxn {
  uint32_t seq;
  uint32_t trace_seq_first, trace_seq_last;
  uint32_t func_start, func_close;
  uint8_t port;
  uint8_t cmd;
  int16_t sector;
  uint16_t acks;
  uint8_t close_state;
  uint8_t close_reason;  // 1 done, 2 re-addressed, 3 reset, 4 other port, 5 bad command, 6 other, 7 no card
  uint16_t bytes;
  uint8_t sent[256];
  uint8_t received[256];
};
struct CardHandoffEntry {
  uint8_t kind;
  uint8_t byte;
  uint16_t imask;
  uint32_t store_pc;
  uint32_t func;
  uint32_t w1, w2, w3;
  uint64_t cycle;
};
#pragma pack(pop)

uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint32_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);
const CardHandoffEntry* sio_get_card_handoff(uint32_t* index, uint32_t* count);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);
uint32_t sio_get_card_txns(const CardTxn** ring, uint32_t* index, int* open);
const CardTxn* sio_get_card_txn_live(void);
