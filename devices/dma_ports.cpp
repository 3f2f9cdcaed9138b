#include "devices/dma_ports.h"

// Until the machine assembly installs the devices' own functions, every slot
// answers "nothing there" and does nothing.
static const DmaDevicePorts kUnwiredPorts = {
    .mdec_in_start = [](uint32_t) {},
    .mdec_out_start = [](uint32_t) {},
    .mdec_in_end = [](uint32_t, uint32_t) {},
    .mdec_out_end = [](uint32_t, uint32_t) {},
    .mdec_write_ready = []() { return 0; },
    .mdec_read_ready = []() { return 0; },
    .mdec_write_words = [](const uint32_t*, uint32_t) { return 0u; },
    .mdec_write_word = [](uint32_t) {},
    .mdec_read_word = []() { return 0u; },
    .cdrom_ready = []() { return 0; },
    .cdrom_read = []() { return 0u; },
    .cdrom_take_block = [](uint32_t, uint32_t* got) -> const uint32_t* {
      *got = 0;
      return nullptr;
    },
    .cdrom_sector_word_count = []() { return 0; },
    .cdrom_probe = [](DmaCdromProbe* out) { *out = DmaCdromProbe{}; },
    .spu_write = [](uint32_t) {},
    .spu_read = []() { return 0u; },
    .gpu_ll_node = [](uint32_t, uint32_t) {},
    .gpu_ll_begin = []() {},
    .gpu_ll_end = []() {},
    .gpu_ll_restore_rank = [](uint16_t) {},
    .gpu_ll_prepass = [](uint32_t) {},
    .overlay_before_dma = [](uint32_t, uint32_t) {},
    .overlay_on_dma = [](uint32_t, uint32_t, const uint8_t*) {},
    .audio_event = [](unsigned, int, unsigned) {},
};

static DmaDevicePorts s_default_ports = kUnwiredPorts;
DmaDevicePorts g_dma_ports = kUnwiredPorts;

void dma_set_default_device_ports(const DmaDevicePorts* ports) {
  s_default_ports = ports ? *ports : kUnwiredPorts;
  g_dma_ports = s_default_ports;
}
void dma_set_device_ports(const DmaDevicePorts* ports) { g_dma_ports = ports ? *ports : s_default_ports; }
const DmaDevicePorts* dma_default_device_ports(void) { return &s_default_ports; }
