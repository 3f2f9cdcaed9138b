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
// The 4 KiB RAM pages whose stores an armed feed wants, one bit each: the
// parity trace and the card watch want every page, the write trace the pages
// its ranges touch. A store elsewhere stays on the plain path, so the write
// trace's ranges cost other stores one table test.
constexpr uint32_t kStoreFeedPageShift = 12;
constexpr uint32_t kStoreFeedPageWords = (2u * 1024 * 1024 >> kStoreFeedPageShift) / 32;
extern uint32_t g_ram_store_feed_pages[kStoreFeedPageWords];
// Arms (on) or disarms one feed bit and brings the page table up to date.
void ram_store_feed_arm(int feed, int on);
// The write trace's pages (bits as in g_ram_store_feed_pages), taken while
// its feed is armed.
void ram_store_feed_set_trace_pages(const uint32_t (&pages)[kStoreFeedPageWords]);
// A RAM store at this physical RAM offset goes past the feeds.
inline bool ram_store_feed_wanted(uint32_t offset) {
  const uint32_t page = offset >> kStoreFeedPageShift;
  return g_ram_store_feeds_armed != 0 && ((g_ram_store_feed_pages[page >> 5] >> (page & 31)) & 1u);
}
// The I/O addresses whose reads the read trace wants: one bit per 16 bytes of
// [0x1F801000, 0x1F803000) and one flag for every other address. Reads
// elsewhere cost one table test and never reach the hook.
constexpr uint32_t kIoReadTraceBase = 0x1F801000;
constexpr uint32_t kIoReadTraceBytes = 0x2000;
constexpr uint32_t kIoReadTraceBlockShift = 4;
extern uint32_t g_io_read_trace_blocks[(kIoReadTraceBytes >> kIoReadTraceBlockShift) / 32];
extern int g_io_read_trace_outside;
// Empties the table; then each range [lo, hi) of physical addresses is added.
void io_read_trace_clear_ranges(void);
void io_read_trace_add_range(uint32_t lo, uint32_t hi);
inline bool io_read_trace_wanted(uint32_t addr) {
  const uint32_t off = addr - kIoReadTraceBase;
  const uint32_t block = off >> kIoReadTraceBlockShift;
  return off < kIoReadTraceBytes ? ((g_io_read_trace_blocks[block >> 5] >> (block & 31)) & 1u) != 0
                                 : g_io_read_trace_outside != 0;
}
inline void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, uint32_t width) {
  if (g_diag_hooks.trace_mmio_read && io_read_trace_wanted(addr)) [[unlikely]]
    g_diag_hooks.trace_mmio_read(addr, value, width);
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
