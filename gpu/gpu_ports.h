#pragma once
// What the GPU calls in the devices and the host beside it: the GTE's
// precision tracking (the fraction-exact vertices and depths the renderer
// corrects primitives with), the memory card's hold on a deferred present,
// the netplay rollback's last safe position and the MDEC's recent decodes.
// The GPU names no function of the devices or the host: the machine assembly
// fills this table at start-up (machine/machine_assembly.h). Until then the
// slots hold stand-ins: no correction, no precise vertex or depth, no hold,
// no position, no decode.
#include <cstdint>

struct GpuMachinePorts {
  // GTE precision tracking.
  int (*geometry_correction_enabled)(void);  // gte_geometry_correction_enabled
  // The depth (and position) the GTE computed for the vertex word stored at address.
  int (*precision_load_word)(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);
  // The fraction-exact position (16.16) of a vertex word read from address.
  int (*precise_vertex)(uint32_t address, uint32_t word, int32_t native_x, int32_t native_y, int32_t* x,
                        int32_t* y, int16_t* z);                   // pgxp_get_precise_vertex
  void (*precision_set_enabled)(int on);                          // pgxp_set_enabled
  // 1 while a deferred present should wait for a memory-card command.
  int (*hold_present_for_card)(void);                             // sio_hold_present_for_card
  // The netplay rollback's sticky guest position (0: none).
  uint32_t (*netplay_sticky_pc)(void);                            // psx_netplay_rb_sticky_bb_pc
  // 1 when the MDEC decoded colour within the last n frames of guest cycles
  // (and half of one): the widescreen gate keeps movies 4:3.
  int (*mdec_recently_active)(uint32_t n);                       // mdec_recently_active
};

extern GpuMachinePorts g_gpu_machine_ports;

// Installs a full table (every entry set); null restores the stand-ins.
void gpu_set_machine_ports(const GpuMachinePorts* ports);
