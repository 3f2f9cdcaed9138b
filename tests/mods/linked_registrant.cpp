// A plugin registered from a static initialiser and referenced by nothing:
// it is there only when its archive is linked whole.
#include "mods/mod_plugins.h"

namespace {

void linked_activation() {}

const bool g_registered = KestromV4::mod_register_activation_plugin("test.linked-registrant", linked_activation);

}  // namespace
