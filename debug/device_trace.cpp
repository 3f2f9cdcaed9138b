#include "debug/device_trace.h"

// Nothing arms the trace until its ring is built.
uint32_t device_trace_note(uint32_t, uint32_t) { return 0; }
