#include "debug/debug_server.h"

#include "core/cpu_state.h"
#include "debug/diag_hooks.h"

CPUState* debug_cpu_ptr = nullptr;

void debug_server_set_cpu(CPUState* cpu) { debug_cpu_ptr = cpu; }

uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[PSX_REG_RA] : 0; }
uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[PSX_REG_SP] : 0; }

int g_ram_store_feeds_armed = 0;
uint32_t g_ram_store_feed_pages[kStoreFeedPageWords] = {};

namespace {

uint32_t s_trace_pages[kStoreFeedPageWords] = {};

void refresh_feed_pages() {
  const bool every_page = (g_ram_store_feeds_armed & (kStoreFeedParity | kStoreFeedCardWatch)) != 0;
  const bool trace = (g_ram_store_feeds_armed & kStoreFeedWriteTrace) != 0;
  for (uint32_t i = 0; i < kStoreFeedPageWords; i++) {
    g_ram_store_feed_pages[i] = every_page ? ~0u : trace ? s_trace_pages[i] : 0u;
  }
}

}  // namespace

void ram_store_feed_arm(int feed, int on) {
  if (on) {
    g_ram_store_feeds_armed |= feed;
  } else {
    g_ram_store_feeds_armed &= ~feed;
  }
  refresh_feed_pages();
}

void ram_store_feed_set_trace_pages(const uint32_t (&pages)[kStoreFeedPageWords]) {
  for (uint32_t i = 0; i < kStoreFeedPageWords; i++) s_trace_pages[i] = pages[i];
  refresh_feed_pages();
}

// The dispatch trace store is not kept in this build.

void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_thread_event(uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}

// The server itself may not be linked in: the bus and the devices reach its
// request loop and its RAM read watch through the diagnostics hook table,
// which the server fills when it starts (an empty slot does nothing).
void debug_server_poll(void) {
  if (g_diag_hooks.server_poll) g_diag_hooks.server_poll();
}

int g_ram_read_watch_active = 0;

uint32_t g_io_read_trace_blocks[(kIoReadTraceBytes >> kIoReadTraceBlockShift) / 32] = {};
int g_io_read_trace_outside = 0;

void io_read_trace_clear_ranges(void) {
  for (uint32_t& w : g_io_read_trace_blocks) w = 0;
  g_io_read_trace_outside = 0;
}

void io_read_trace_add_range(uint32_t lo, uint32_t hi) {
  if (lo >= hi) return;
  const uint32_t end = kIoReadTraceBase + kIoReadTraceBytes;
  if (lo < kIoReadTraceBase || hi > end) g_io_read_trace_outside = 1;
  const uint32_t first = lo > kIoReadTraceBase ? lo : kIoReadTraceBase;
  const uint32_t last = hi < end ? hi : end;
  for (uint32_t a = first; a < last; a = (a | ((1u << kIoReadTraceBlockShift) - 1)) + 1) {
    const uint32_t block = (a - kIoReadTraceBase) >> kIoReadTraceBlockShift;
    g_io_read_trace_blocks[block >> 5] |= 1u << (block & 31);
  }
}

void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value) {
  if (g_diag_hooks.ram_read_watch) g_diag_hooks.ram_read_watch(offset, value);
}
