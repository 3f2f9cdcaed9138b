#include "debug/device_trace.h"

#include <cstdio>
#include <cstring>

#include "debug/parity_trace.h"

namespace {

int s_armed;
uint64_t s_seq;
DeviceTraceRecord s_ring[kDeviceTraceRingSize];

}  // namespace

void device_trace_arm(int flag) { s_armed = flag != 0; }

void device_trace_reset(void) {
  s_seq = 0;
}

int device_trace_is_armed(void) { return s_armed; }
uint64_t device_trace_total(void) { return s_seq; }

const char* device_source_str(uint32_t source) {
  static const char* const kNames[] = {"vblank", "gpu",    "cdrom", "dma", "timer0", "timer1",
                                       "timer2", "sio0",   "sio1",  "spu", "pio"};
  return source < sizeof kNames / sizeof kNames[0] ? kNames[source] : "?";
}

uint32_t device_trace_note(uint32_t source, uint32_t value) {
  if (!s_armed) return 0;
  DeviceTraceRecord& r = s_ring[s_seq % kDeviceTraceRingSize];
  r.seq = s_seq;
  r.cycle = parity_host_cycle();
  r.frame = parity_host_frame();
  r.source = source;
  r.value = value;
  s_seq++;
  return r.frame;
}

uint32_t device_trace_get(DeviceTraceRecord* out, uint32_t max) {
  if (!out || max == 0) return 0;
  uint64_t n = s_seq < kDeviceTraceRingSize ? s_seq : kDeviceTraceRingSize;
  if (n > max) n = max;
  for (uint64_t i = 0; i < n; ++i) out[i] = s_ring[(s_seq - n + i) % kDeviceTraceRingSize];
  return (uint32_t)n;
}

int device_trace_startup_from_env(void) {
  if (!diag_trace_env_on("PSX_PARITY_TRACE") && !diag_trace_env_on("PSX_DEVTRACE")) return 0;
  device_trace_arm(1);
  printf("kestrom: device-event trace ARMED\n");
  return 1;
}
