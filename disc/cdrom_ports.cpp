#include "disc/cdrom_ports.h"

namespace {

void drop_audio(const int16_t*, int) {}
void no_reset(void) {}
int no_transfer(void) { return 0; }

constexpr CdromDevicePorts kUnwired = {
    .spu_cd_audio_push = drop_audio,
    .spu_cd_audio_reset = no_reset,
    .dma_cdrom_transfer_active = no_transfer,
};

}  // namespace

constinit CdromDevicePorts g_cdrom_device_ports = kUnwired;

void cdrom_set_device_ports(const CdromDevicePorts* ports) { g_cdrom_device_ports = ports ? *ports : kUnwired; }
