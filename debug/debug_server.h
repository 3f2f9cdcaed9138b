#pragma once
// Debug server: the registered guest CPU record that the diagnostics read.
#include <cstdint>

struct CPUState;

// The one guest CPU record, null until start-up registers it.
extern CPUState* debug_cpu_ptr;
void debug_server_set_cpu(CPUState* cpu);
