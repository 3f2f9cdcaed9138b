#pragma once
// The debug server's side in the diagnostics library: the registered guest
// CPU record that the diagnostics read, the memory-bus feed hooks, and
// debug_server_poll, which every library may call. The server itself (the
// loopback TCP server that answers one request line per connection,
// debug_server/server.h) sits above the devices: it fills g_diag_hooks when
// it starts, and these entries reach it through that table.
#include <cstddef>
#include <cstdint>

#include "debug/diag_hooks.h"

struct CPUState;

// The one guest CPU record, null until start-up registers it.
extern CPUState* debug_cpu_ptr;
void debug_server_set_cpu(CPUState* cpu);
// r31 and r29 of the registered record; 0 when none is registered.
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);

// Feed hooks of the memory bus. The write check runs before every RAM and
// scratchpad store (old and new little-endian values); the MMIO hooks report
// every I/O write before and every I/O read after routing (width in bytes).
// The traces live in the server, which may not be linked in: the feeds reach
// it through the hook table, inline so an empty slot costs the bus one test
// and no call.
inline void debug_server_trace_write_check(uint32_t addr, uint32_t old_value, uint32_t new_value, uint32_t width) {
  if (g_diag_hooks.trace_write_check) [[unlikely]] g_diag_hooks.trace_write_check(addr, old_value, new_value, width);
}
// The RAM store feeds (the write check, parity_trace_note_write and
// card_data_writes_check) do something only while armed; the bus calls them
// for a RAM store only while this is non-zero, so a plain store or DMA block
// pays one test. Each feed owns one bit and sets or clears only that bit, so
// disarming one never turns off another.
extern int g_ram_store_feeds_armed;
constexpr int kStoreFeedParity = 1;
constexpr int kStoreFeedCardWatch = 2;
constexpr int kStoreFeedWriteTrace = 4;
inline void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, uint32_t width) {
  if (g_diag_hooks.trace_mmio_read) [[unlikely]] g_diag_hooks.trace_mmio_read(addr, value, width);
}
inline void debug_server_trace_mmio_write(uint32_t addr, uint32_t value, uint32_t width) {
  if (g_diag_hooks.trace_mmio_write) [[unlikely]] g_diag_hooks.trace_mmio_write(addr, value, width);
}
// The RAM read watch, called for RAM word reads only while the flag is set;
// offset is the physical RAM offset.
extern int g_ram_read_watch_active;
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value);

// Feed hook of the dispatcher: every BIOS table hit with its key. Empty while
// the server does not run.
void debug_server_trace_dispatch(uint32_t key);

// Thread and restore trace feeds (event kind, CPU record, current and target
// TCB, one further word; kind, guest pc, escape code). Empty while the server
// does not run.
void debug_server_log_thread_event(uint32_t kind, CPUState* ctx, uint32_t current_tcb, uint32_t target_tcb,
                                   uint32_t extra);
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t status);

// Runs at most one queued request on the calling (emulation) thread; returns
// at once while the server does not run or a command is already running.
void debug_server_poll(void);

// The serial port's register write path reports every write here (width 4).
// The server keeps nothing from it in this build, so the call costs nothing
// on the pad's hot path.
inline void debug_server_log_sio_write(unsigned /*address*/, unsigned /*value*/, int /*width*/) {}
