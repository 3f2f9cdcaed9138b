/*
 * Keeps plugin callbacks and built-in resolvers in two maps keyed by id. Both callback kinds share
 * one registration helper and one call helper, and a member pointer picks the field, so an id can
 * gain its activation and vblank callbacks in separate calls. The C entry points pass through the
 * same checks.
 */
#include "mods/mod_plugins.h"

#include "mods/mod_packages_rules.h"

namespace KestromV4 {

namespace {

bool register_plugin(const std::string& id, ModPluginCallback callback, ModPluginCallback RegisteredPlugin::*kind) {
  if (!callback || !valid_id(id)) return false;
  // Indexing creates a missing entry, so the checks come first: a refused id or null callback
  // leaves nothing in the map.
  ModPluginCallback& slot = registered_plugins()[id].*kind;
  if (slot) return false;
  slot = callback;
  return true;
}

void invoke(const std::string& id, ModPluginCallback RegisteredPlugin::*kind) {
  // Uses find because indexing would add an empty entry for an unknown id.
  const auto found = registered_plugins().find(id);
  if (found != registered_plugins().end() && found->second.*kind) (found->second.*kind)();
}

}  // namespace

std::map<std::string, RegisteredPlugin>& registered_plugins() {
  // Being local to the function, the map is built before the first registration, even one from
  // another file's static initialiser.
  static std::map<std::string, RegisteredPlugin> plugins;
  return plugins;
}

std::map<std::string, ModBuiltinResolver>& builtin_resolvers() {
  static std::map<std::string, ModBuiltinResolver> resolvers;
  return resolvers;
}

bool mod_register_activation_plugin(const std::string& id, ModPluginCallback callback) {
  return register_plugin(id, callback, &RegisteredPlugin::activation);
}

bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback callback) {
  return register_plugin(id, callback, &RegisteredPlugin::vblank);
}

bool mod_plugin_registered(const std::string& id) {
  const auto found = registered_plugins().find(id);
  return found != registered_plugins().end() && (found->second.activation || found->second.vblank);
}

void mod_invoke_activation_plugin(const std::string& id) { invoke(id, &RegisteredPlugin::activation); }

void mod_invoke_vblank_plugin(const std::string& id) { invoke(id, &RegisteredPlugin::vblank); }

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
  if (!valid_id(id) || !resolver) return false;
  // An id already present keeps its first resolver, and emplace reports false.
  return builtin_resolvers().emplace(id, std::move(resolver)).second;
}

void mod_clear_plugins_for_tests() { registered_plugins().clear(); }

void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

}  // namespace KestromV4

extern "C" int psx_mod_register_activation_plugin(const char* id, void (*callback)(void)) {
  // The null test must precede the call, which builds a std::string from id.
  return id && KestromV4::mod_register_activation_plugin(id, callback) ? 1 : 0;
}

extern "C" int psx_mod_register_vblank_plugin(const char* id, void (*callback)(void)) {
  return id && KestromV4::mod_register_vblank_plugin(id, callback) ? 1 : 0;
}
