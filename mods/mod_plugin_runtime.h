#pragma once
// The function-entry plugin registry: callbacks the interpreter runs when it
// enters guest code at an exact address. Registered through
// psx_mod_register_function_entry_plugin (mods/mod_guest_services.h); called
// through psx_mod_function_entry (mods/mod_runtime.h).
#include <cstdint>
#include <string>
#include <vector>

namespace KestromV4 {

struct FunctionEntryPlugin {
  std::string name;
  uint32_t pc = 0;
  void (*callback)(uint32_t* gpr, uint32_t pc) = nullptr;
};

// In registration order; created empty on first use.
std::vector<FunctionEntryPlugin>& function_entry_plugins();

}  // namespace KestromV4
