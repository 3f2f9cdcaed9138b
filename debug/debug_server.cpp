#include "debug/debug_server.h"

#include "core/cpu_state.h"
#include "debug/diag_hooks.h"

CPUState* debug_cpu_ptr = nullptr;

void debug_server_set_cpu(CPUState* cpu) { debug_cpu_ptr = cpu; }

uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[PSX_REG_RA] : 0; }
uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[PSX_REG_SP] : 0; }

int g_ram_store_feeds_armed = 0;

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

void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value) {
  if (g_diag_hooks.ram_read_watch) g_diag_hooks.ram_read_watch(offset, value);
}
