/*
 * Derives the hook table's summary values, the run loop's active word and form mask and the single
 * call_entry pointer, from the callbacks and listeners that subsystems have registered.
 */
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

namespace {
void call_entry_all(CPUState* ctx, uint32_t target) {
  for (auto* listener : g_exec_hooks.call_entry_listener)
    if (listener != nullptr) listener(ctx, target);
}
}  // namespace

void exec_hooks_set_call_entry(ExecCallEntryListener which, void (*listener)(CPUState* ctx, uint32_t target)) {
  g_exec_hooks.call_entry_listener[which] = listener;
  void (*only)(CPUState*, uint32_t) = nullptr;
  int set = 0;
  for (auto* l : g_exec_hooks.call_entry_listener) {
    if (l == nullptr) continue;
    only = l;
    ++set;
  }
  // With one listener the pointer goes straight to it, with none it is null, and only from two on
  // does the loop over the array run.
  g_exec_hooks.call_entry = set > 1 ? call_entry_all : only;
}
