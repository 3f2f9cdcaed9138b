// Calling plugins: the active plan's activation and per-vblank callbacks,
// each with the plan entry that asked for it as the current plugin, and the
// function-entry plugins on the interpreter's dispatch path.
#include "mods/mod_plugin_runtime.h"

#include "core/cpu_state.h"
#include "core/exec_hooks.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "mods/text_xlate.h"

namespace {

using namespace KestromV4;

// Runs `invoke` for each plugin entry of the committed plan, in plan order.
void call_plan_plugins(void (*invoke)(const std::string& id)) {
  RuntimeMods& mods = state();
  if (!mods.initialized || !mods.active.ok) return;
  for (const ModResolution::Plugin& plugin : mods.active.plugins) {
    mods.current_plugin = &plugin;
    invoke(plugin.id);
    mods.current_plugin = nullptr;
  }
}

}  // namespace

namespace KestromV4 {

std::vector<FunctionEntryPlugin>& function_entry_plugins() {
  static std::vector<FunctionEntryPlugin> plugins;
  return plugins;
}

}  // namespace KestromV4

extern "C" int psx_mod_register_function_entry_plugin(const char* name, uint32_t pc,
                                                      void (*callback)(uint32_t* gpr, uint32_t pc)) {
  if (!name || !*name || pc == 0 || !callback) return 0;
  std::vector<FunctionEntryPlugin>& plugins = function_entry_plugins();
  for (const FunctionEntryPlugin& plugin : plugins) {
    if (plugin.pc == pc && plugin.name == name) return 0;
  }
  plugins.push_back({name, pc, callback});
  mod_runtime_refresh_call_entry();
  return 1;
}

void psx_mod_function_entry(uint32_t* gpr, uint32_t pc) {
  if (!gpr) return;
  for (const FunctionEntryPlugin& plugin : function_entry_plugins()) {
    if (plugin.pc == pc) plugin.callback(gpr, pc);
  }
}

namespace {
// Function-entry plugins first, then translation: a plugin may change the
// arguments the layer then looks at.
void on_call_entry(CPUState* ctx, uint32_t target) {
  psx_mod_function_entry(ctx->gpr, target);
  text_xlate_on_dispatch(ctx, target);
}
}  // namespace

void mod_runtime_refresh_call_entry(void) {
  const bool wanted = !function_entry_plugins().empty() || text_xlate_wants_calls();
  exec_hooks_set_call_entry(EXEC_CALL_ENTRY_MODS, wanted ? on_call_entry : nullptr);
}

void mod_runtime_register_exec_hooks(void) { mod_runtime_refresh_call_entry(); }

void mod_runtime_activate_plugins(void) { call_plan_plugins(mod_invoke_activation_plugin); }

void mod_runtime_on_vblank(void) { call_plan_plugins(mod_invoke_vblank_plugin); }
