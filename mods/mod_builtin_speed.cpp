// The disc-speed and load-acceleration plugins. Both read the options of
// their fixed packages, whichever package's plugin entry activated them, and
// hand the numbers to start-up's setters.
#include <cstdlib>
#include <cstring>

#include "mods/mod_builtins.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_host_ports.h"
#include "mods/mod_plugins.h"

namespace {

constexpr uint32_t kNumberBytes = 32;
constexpr uint32_t kDefaultInstantBudget = 32;
constexpr uint32_t kDefaultMultiplier = 4;

// An option that counts as a number: a whole base-10 integer (leading blanks
// and a sign allowed, nothing after the digits) greater than 0.
bool option_number(const char* package_id, const char* feature_id, const char* option_id, uint32_t* out) {
  char text[kNumberBytes] = {};
  if (!psx_mod_option_value(package_id, feature_id, option_id, text, sizeof text)) return false;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value <= 0) return false;
  // Too large to pass on: the largest value, which the setters refuse.
  *out = value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
  return true;
}

void builtin_cd_speed_activate() {
  const char* package = "psx.enhancement.cd-speed";
  const char* feature = "cd-speed";
  const KestromV4::ModHostPorts& ports = KestromV4::mod_host_ports();
  if (builtin_option_is_true(package, feature, "instant")) {
    uint32_t budget = kDefaultInstantBudget;
    option_number(package, feature, "instant_budget", &budget);
    ports.set_disc_speed(0, budget);
    return;
  }
  uint32_t multiplier = kDefaultMultiplier;
  option_number(package, feature, "multiplier", &multiplier);
  ports.set_disc_speed(multiplier, 0);
}

void builtin_fast_loading_activate() {
  const char* package = "psx.enhancement.fast-loading";
  const char* feature = "fast-loading";
  const KestromV4::ModHostPorts& ports = KestromV4::mod_host_ports();
  if (builtin_option_is_true(package, feature, "uncapped")) {
    ports.set_load_acceleration(0, 0);
    return;
  }
  uint32_t multiplier = kDefaultMultiplier;
  option_number(package, feature, "multiplier", &multiplier);
  ports.set_load_acceleration(multiplier, 0);
}

const bool s_registered = (psx_register_builtin_speed_plugins(), true);

}  // namespace

bool builtin_option_is_true(const char* package_id, const char* feature_id, const char* option_id) {
  char text[16] = {};
  return psx_mod_option_value(package_id, feature_id, option_id, text, sizeof text) && std::strcmp(text, "true") == 0;
}

void psx_register_builtin_speed_plugins(void) {
  psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
  psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
}
