// The bezel plugin: the artwork file chosen for the package and feature that
// activated it goes to the presenter.
#include <cstdio>

#include "mods/mod_builtins.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_host_ports.h"
#include "mods/mod_plugins.h"

namespace {

void builtin_bezel_activate() {
  char path[1024] = {};
  if (psx_mod_current_resource_path("artwork", path, sizeof path)) {
    KestromV4::mod_host_ports().set_bezel_artwork(path);
    return;
  }
  std::fputs("kestrom: bezel artwork enabled with no image selected\n", stdout);
  std::fflush(stdout);
}

const bool s_registered = (psx_register_builtin_bezel_plugin(), true);

}  // namespace

void psx_register_builtin_bezel_plugin(void) {
  psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate);
}
