#pragma once
// The serial-port, pad and memory-card commands, and what their files and
// tests share. Not for use outside debug_server/.
#include <cstdint>
#include <string>
#include <vector>

struct CardTxn;

// One card transaction as its answer lines: the fields up to "tx":[, one line
// per sent byte (at most 256) with comma lines between, "],"rx":[", the
// received bytes the same way, then "]}". emit_card_txn_json sends them.
std::vector<std::string> card_txn_lines(const CardTxn& txn, bool live);
void emit_card_txn_json(const CardTxn* txn, bool live);

// Names of the answers' small tables; "?", "unknown" or "n/a" outside them.
const char* sio_handoff_kind_name(uint32_t kind);
const char* sio_irq_source_name(uint32_t src);
const char* sio_txn_end_reason_name(uint32_t reason);
const char* sio_burst_break_name(uint64_t reason);

// The sequence numbers card_mgr_trace lists for a ring holding total entries
// ever recorded (capacity cap): count, newest and before as the request gave
// them after clamping count. Writes at most max numbers into out and returns
// how many; the caller still skips the ones whose slot was overwritten.
uint32_t card_mgr_trace_pick(uint64_t total, uint32_t cap, int count, int newest, int64_t before, uint64_t* out,
                             uint32_t max);

// Live state.
void handle_sio_state(int id, const char* req);
void handle_mc_status(int id, const char* req);
// Serial-port bus trace and IRQ 7 ring.
void handle_sio_trace(int id, const char* req);
void handle_sio_trace_window(int id, const char* req);
void handle_sio_irq_dump(int id, const char* req);
void handle_sio_irq_window(int id, const char* req);
// Control-register trace kept by the server.
void handle_sio_ctrl_reg_trace(int id, const char* req);
void handle_sio_ctrl_reg_window(int id, const char* req);
void handle_sio_ctrl_reg_clear(int id, const char* req);
// Traces the system does not keep: always empty.
void handle_sio_pc_trace(int id, const char* req);
void handle_sio_pc_window(int id, const char* req);
void handle_chain_trace(int id, const char* req);
void handle_card_trace_dump(int id, const char* req);
// Acknowledge arming and pacing.
void handle_sio_arm_audit(int id, const char* req);
void handle_sio_burst_stats(int id, const char* req);
// Memory-card transactions, hand-off log and card-manager trace.
void handle_card_txn_dump(int id, const char* req);
void handle_card_handoff(int id, const char* req);
void handle_card_mgr_trace(int id, const char* req);
void handle_card_mgr_clear(int id, const char* req);
// Card images, read summary and data-write watch.
void handle_card_buffer_dump(int id, const char* req);
void handle_card_read_summary(int id, const char* req);
void handle_card_read_summary_reset(int id, const char* req);
void handle_card_data_writes(int id, const char* req);
void handle_card_data_writes_reset(int id, const char* req);
