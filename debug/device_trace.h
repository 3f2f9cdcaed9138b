#pragma once
// Device event trace: every interrupt request a device raises, in order.
#include <cstdint>

constexpr uint32_t kDeviceTraceRingSize = 1048576;

// Equal to the interrupt line numbers.
enum DeviceTraceSource : uint32_t {
  DEVTRACE_VBLANK = 0,
  DEVTRACE_GPU = 1,
  DEVTRACE_CDROM = 2,
  DEVTRACE_DMA = 3,
  DEVTRACE_TIMER0 = 4,
  DEVTRACE_TIMER1 = 5,
  DEVTRACE_TIMER2 = 6,
  DEVTRACE_SIO0 = 7,
  DEVTRACE_SIO1 = 8,
  DEVTRACE_SPU = 9,
  DEVTRACE_PIO = 10,
};

struct DeviceTraceRecord {
  uint64_t seq;
  uint64_t cycle;
  uint32_t frame;
  uint32_t source;
  uint32_t value;
};

void device_trace_arm(int flag);
// Forget every entry.
void device_trace_reset(void);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
const char* device_source_str(uint32_t source);
// While armed, appends an entry (source = interrupt line, value = the
// device's detail) and returns its frame stamp; 0 when not armed.
uint32_t device_trace_note(uint32_t source, uint32_t value);
// Copy the newest min(total, ring, max) entries, oldest first.
uint32_t device_trace_get(DeviceTraceRecord* out, uint32_t max);
// Start-up: arm when PSX_PARITY_TRACE or PSX_DEVTRACE is on; 1 when armed.
int device_trace_startup_from_env(void);
