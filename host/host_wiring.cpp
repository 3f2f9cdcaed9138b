#include "host/host_wiring.h"

#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "host/debug_server_host.h"
#include "host/host_frame.h"
#include "host/psx_netplay.h"
#include "host/safe_point_polls.h"
#include "host/selfcheck_ports.h"
#include "host/state_digest_sources.h"
#include "machine/machine_assembly.h"

void host_wire_machine(void) {
  GpuMachinePorts gpu = *machine_gpu_ports();
  gpu.netplay_sticky_pc = psx_netplay_rb_sticky_bb_pc;
  gpu_set_machine_ports(&gpu);
  psx_netplay_register_exec_hooks();
  host_register_safe_point_polls();
  debug_server_connect_host();
  gpu_set_vblank_callback(sdl_vblank_present);
  host_fill_state_digest_sources();
  host_fill_selfcheck_ports();
}
