#pragma once
// Debug server: the registered guest CPU record that the diagnostics read.
#include <cstdint>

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
void debug_server_trace_write_check(uint32_t addr, uint32_t old_value, uint32_t new_value, uint32_t width);
void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t addr, uint32_t value, uint32_t width);
// The RAM read watch, called for RAM word reads only while the flag is set.
extern int g_ram_read_watch_active;
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value);

// Feed hook of the dispatcher: every BIOS table hit with its key. Empty while
// the server does not run.
void debug_server_trace_dispatch(uint32_t key);

// Runs one pending debug request on the calling thread, and the pause point;
// both return at once while the server does not run.
void debug_server_poll(void);
void debug_server_wait_if_paused(void);

// Thread and restore trace feeds (event kind, CPU record, current and target
// TCB, one further word; kind, guest pc, escape code). Empty while the server
// does not run.
void debug_server_log_thread_event(uint32_t kind, CPUState* ctx, uint32_t current_tcb, uint32_t target_tcb,
                                   uint32_t extra);
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t status);
