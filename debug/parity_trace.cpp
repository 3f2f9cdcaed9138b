#include "debug/parity_trace.h"

// Nothing arms the trace until it is built, so no write is noted.
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
