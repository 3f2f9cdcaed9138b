/*
 * Holds the single table of function pointers through which plugins reach the host. It starts out
 * filled with do-nothing functions, so callers can call an entry without testing it for null.
 */
#include "mods/mod_host_ports.h"

namespace KestromV4 {

namespace {

int unwired_disc_speed(uint32_t, uint32_t) { return 0; }
int unwired_load_acceleration(uint32_t, uint32_t) { return 0; }
int unwired_bezel(const char*) { return 0; }
void unwired_geometry(int) {}
void unwired_texture(int32_t) {}
int unwired_pgxp(int) { return 0; }
int32_t unwired_margin(void) { return 0; }
void unwired_display_size(uint32_t* width, uint32_t* lines) { *width = *lines = 0; }
uint16_t unwired_vram_read(int, int) { return 0; }
void unwired_vram_write(int, int, uint16_t) {}

constexpr ModHostPorts kUnwiredPorts = {unwired_disc_speed,   unwired_load_acceleration, unwired_bezel,
                                        unwired_geometry,     unwired_texture,           unwired_pgxp,
                                        unwired_margin,       unwired_display_size,      unwired_vram_read,
                                        unwired_vram_write};
// Initialised from a constant, so it is ready before other files' static initialisers run.
ModHostPorts s_ports = kUnwiredPorts;

}  // namespace

// The table is copied, so the caller's own need not outlive the call.
void mod_set_host_ports(const ModHostPorts* ports) { s_ports = ports ? *ports : kUnwiredPorts; }

const ModHostPorts& mod_host_ports() { return s_ports; }

}  // namespace KestromV4
