#include "core/machine_ports.h"

namespace {

uint64_t no_gte_execute(CPUState*, uint32_t) { return 0; }
uint32_t no_gte_read(const CPUState*, uint32_t) { return 0; }
void no_gte_write(CPUState*, uint32_t, uint32_t) {}
void no_gte_canonicalize(CPUState*) {}
uint32_t no_event(uint32_t) { return 0xFFFFFFFFu; }
int answer_no(void) { return 0; }
void do_nothing(void) {}
int no_recover(CPUState*, uint32_t*) { return 0; }
void no_function_entry(uint32_t*, uint32_t) {}

const PsxMachinePorts kUnwired = {
    {no_gte_execute, no_gte_read, no_gte_read, no_gte_write, no_gte_write, no_gte_canonicalize},
    no_event,
    answer_no,
    do_nothing,
    answer_no,
    no_recover,
    no_function_entry,
};

}  // namespace

PsxMachinePorts g_psx_machine_ports = kUnwired;
int g_psx_netplay_active = 0;

void psx_machine_set_ports(const PsxMachinePorts* ports) { g_psx_machine_ports = ports ? *ports : kUnwired; }

const PsxMachinePorts* psx_machine_unwired_ports(void) { return &kUnwired; }
