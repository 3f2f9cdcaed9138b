#include "mods/mod_resolution.h"

#include <utility>

namespace KestromV4 {

namespace {

// Moves a field and empties the source, which std::move alone need not do.
template <typename T>
void take(T& to, T& from) {
  to = std::move(from);
  from = T();
}

}  // namespace

ModResolution& ModResolution::operator=(ModResolution&& other) noexcept {
  if (this == &other) return *this;
  ok = other.ok;
  other.ok = false;
  take(fingerprint, other.fingerprint);
  take(packages, other.packages);
  take(writes, other.writes);
  take(overlays, other.overlays);
  take(derived_discs, other.derived_discs);
  take(plugins, other.plugins);
  take(resources, other.resources);
  take(diagnostics, other.diagnostics);
  take(errors, other.errors);
  return *this;
}

}  // namespace KestromV4
