// The precise-geometry plugin: geometry and texture correction on, and
// precise-value tracking through the CPU when the package asks for it.
#include "mods/mod_builtins.h"
#include "mods/mod_host_ports.h"
#include "mods/mod_plugins.h"

namespace {

void builtin_pgxp_activate() {
  const KestromV4::ModHostPorts& ports = KestromV4::mod_host_ports();
  ports.set_geometry_correction(1);
  ports.set_texture_correction(1);
  ports.set_pgxp_cpu_mode(builtin_option_is_true("psx.enhancement.pgxp", "pgxp", "cpu_mode") ? 1 : 0);
}

const bool s_registered = (psx_register_builtin_pgxp_plugin(), true);

}  // namespace

void psx_register_builtin_pgxp_plugin(void) { psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate); }
