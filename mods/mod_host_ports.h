#pragma once
// The services of the libraries above this one that plugins reach: the front
// end's mod setters, the GTE, PGXP and GPU correction switches, and the
// display facts. Start-up fills the table before it activates the plugins
// (the disc-image table beside it is filled at the same point). Until then
// the stand-ins accept nothing and report 0.
#include <cstdint>

namespace KestromV4 {

struct ModHostPorts {
  // Divided disc speed (divisor 1..1024) or instant reads (divisor 0 and a
  // budget of 1..256 sectors per frame); 1 accepted, 0 rejected.
  int (*set_disc_speed)(uint32_t divisor, uint32_t instant_budget);
  // Load acceleration multiplier (0 = uncapped) and release frames.
  int (*set_load_acceleration)(uint32_t multiplier, uint32_t release_frames);
  int (*set_bezel_artwork)(const char* path);
  void (*set_geometry_correction)(int on);
  void (*set_texture_correction)(int32_t on);
  int (*set_pgxp_cpu_mode)(int on);
  // Widescreen margin in pixels of a 320-pixel-wide screen (0 in 4:3).
  int32_t (*ws_x_margin)(void);
  // The current display's width in pixels and its picture lines.
  void (*display_size)(uint32_t* width, uint32_t* lines);
  // One pixel of video memory (1,024 x 512 halfwords) through the current
  // renderer; the translation layer's VRAM patches read and write it.
  uint16_t (*vram_read)(int x, int y);
  void (*vram_write)(int x, int y, uint16_t value);
};

// Installs a full table (every entry set); null restores the stand-ins.
void mod_set_host_ports(const ModHostPorts* ports);
const ModHostPorts& mod_host_ports();

}  // namespace KestromV4
