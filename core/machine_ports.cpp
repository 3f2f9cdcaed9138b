#include "core/machine_ports.h"

namespace {

uint64_t no_gte_execute(CPUState*, uint32_t) { return 0; }
uint32_t no_gte_read(const CPUState*, uint32_t) { return 0; }
void no_gte_write(CPUState*, uint32_t, uint32_t) {}
void no_gte_canonicalize(CPUState*) {}
uint32_t no_event(uint32_t) { return 0xFFFFFFFFu; }
int answer_no(void) { return 0; }
void do_nothing(void) {}

const PsxMachinePorts kUnwired = {
    .gte = {.execute = no_gte_execute,
            .read_data = no_gte_read,
            .read_ctrl = no_gte_read,
            .write_data = no_gte_write,
            .write_ctrl = no_gte_write,
            .canonicalize_cpu_state = no_gte_canonicalize},
    .dma_cycles_to_deliverable_irq = no_event,
    .dma_cdrom_transfer_active = answer_no,
    .sio_card_unstick_pump = do_nothing,
    .cdrom_load_in_progress = answer_no,
};

}  // namespace

PsxMachinePorts g_psx_machine_ports = kUnwired;
int g_psx_netplay_active = 0;

void psx_machine_set_ports(const PsxMachinePorts* ports) { g_psx_machine_ports = ports ? *ports : kUnwired; }

const PsxMachinePorts* psx_machine_unwired_ports(void) { return &kUnwired; }
