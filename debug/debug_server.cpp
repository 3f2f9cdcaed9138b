#include "debug/debug_server.h"

CPUState* debug_cpu_ptr = nullptr;

void debug_server_set_cpu(CPUState* cpu) { debug_cpu_ptr = cpu; }
