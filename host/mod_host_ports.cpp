#include "host/mod_host_ports.h"

#include "devices/gte_hooks.h"
#include "devices/pgxp.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "gpu/ws_mode.h"
#include "host/frontend_config.h"
#include "host/mod_setters.h"
#include "mods/mod_host_ports.h"

namespace {

// The correction switches are applied again from the front-end values when
// the machine is set up, after the plugins have run: a plugin's choice is
// kept there too.
void set_geometry_correction(int on) {
  g_video_geometry_correction = on ? 1 : 0;
  gte_geometry_correction_set(on);
}

void set_texture_correction(int32_t on) {
  g_video_perspective_texturing = on ? 1 : 0;
  gpu_texture_correction_set(on);
}

int set_pgxp_cpu_mode(int on) {
  g_video_pgxp_cpu_mode = on ? 1 : 0;
  return pgxp_set_cpu_mode(on);
}

void display_size(uint32_t* width, uint32_t* lines) {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  *width = info.width;
  *lines = info.lines;
}

constexpr KestromV4::ModHostPorts kPorts = {psx_mod_set_disc_speed,
                                            psx_mod_set_load_acceleration,
                                            psx_mod_set_bezel_artwork,
                                            set_geometry_correction,
                                            set_texture_correction,
                                            set_pgxp_cpu_mode,
                                            psx_ws_x_margin,
                                            display_size,
                                            gr_vram_read,
                                            gr_vram_write};

}  // namespace

void mod_host_ports_install(void) { KestromV4::mod_set_host_ports(&kPorts); }
