#include "gpu/gpu_ports.h"

namespace {

int answer_no(void) { return 0; }
int no_precision_word(uint32_t, uint32_t, int32_t*, int32_t*, uint16_t*) { return 0; }
int no_precise_vertex(uint32_t, uint32_t, int32_t, int32_t, int32_t*, int32_t*, int16_t*) { return 0; }
void ignore_enable(int) {}
uint32_t no_position(void) { return 0; }
int no_decode(uint32_t) { return 0; }

constexpr GpuMachinePorts kUnwired = {
    .geometry_correction_enabled = answer_no,
    .precision_load_word = no_precision_word,
    .precise_vertex = no_precise_vertex,
    .precision_set_enabled = ignore_enable,
    .hold_present_for_card = answer_no,
    .netplay_sticky_pc = no_position,
    .mdec_recently_active = no_decode,
};

}  // namespace

constinit GpuMachinePorts g_gpu_machine_ports = kUnwired;

void gpu_set_machine_ports(const GpuMachinePorts* ports) { g_gpu_machine_ports = ports ? *ports : kUnwired; }
