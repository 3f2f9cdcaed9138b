#include "core/exec_hooks.h"

ExecHookState g_exec_hooks = {};

void exec_hooks_refresh(void) {
  uint32_t active = 0;
  // Enabled, even while suppressed: the hooked step asks pgxp_live itself.
  const bool pgxp_on = g_exec_hooks.pgxp_enabled != nullptr && g_exec_hooks.pgxp_enabled() != 0;
  if (pgxp_on || g_exec_hooks.pgxp_live) active |= EXEC_HOOK_PGXP;
  const uint32_t forms = g_exec_hooks.ws_site_forms != nullptr ? g_exec_hooks.ws_site_forms() : 0u;
  if (forms != 0) active |= EXEC_HOOK_WS_SITES;
  g_exec_hooks.ws_forms = forms;
  g_exec_hooks.active = active;
}
