#pragma once
// Device event trace: every interrupt request a device raises, in order.
#include <cstdint>

// While armed, appends an entry (source = interrupt line, value = the
// device's detail) and returns its frame stamp; 0 when not armed.
uint32_t device_trace_note(uint32_t source, uint32_t value);
