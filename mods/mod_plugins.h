#pragma once
// The two process-wide registries behind the names a package can use for
// behaviour that is not a byte patch: plugins (a callback run when the plan is
// activated and one run every vertical blank, under a plugin id) and
// built-in resolvers ("builtin:<id>", which make a package's writes).
// Registration normally runs in static initialisers; look-ups and calls on
// the main thread. No locks.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_packages.h"
#include "mods/mod_resolution.h"

namespace KestromV4 {

using ModPluginCallback = void (*)();

struct RegisteredPlugin {
  ModPluginCallback activation = nullptr;
  ModPluginCallback vblank = nullptr;
};

// What a built-in resolver sees of the resolution: the active packages by
// id and the store's selections.
struct ModBuiltinResolverContext {
  const ModActivePackages& packages;
  const std::map<std::string, ModSelection>& selections;
};

// Appends the package's writes to `writes` and its problems to `errors`;
// true on success. `selection` is an empty one when none is stored.
using ModBuiltinResolver =
    std::function<bool(const ModPackage& package, const ModSelection& selection, const ModBuiltinResolverContext& context,
                       std::vector<ModResolution::Write>& writes, std::vector<std::string>& errors)>;

// The registries, created empty on first use.
std::map<std::string, RegisteredPlugin>& registered_plugins();
std::map<std::string, ModBuiltinResolver>& builtin_resolvers();

// Each kind of callback once per valid id; false for a null callback, an
// invalid id or a second callback of the same kind.
bool mod_register_activation_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback callback);
// True when the id holds at least one callback.
bool mod_plugin_registered(const std::string& id);
// Calls the id's callback of that kind when there is one.
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);

// False for an invalid id, an empty function or an id already taken.
bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);

void mod_clear_plugins_for_tests();
void mod_clear_builtin_resolvers_for_tests();

}  // namespace KestromV4

// The same registration for code that registers through a C interface: 1 on
// success, 0 on failure (also for a null id).
extern "C" int psx_mod_register_activation_plugin(const char* id, void (*callback)(void));
extern "C" int psx_mod_register_vblank_plugin(const char* id, void (*callback)(void));
