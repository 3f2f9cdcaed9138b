/*
 * Turns a configured name, an environment value and the presence of the gcc tool chain into gcc or
 * tcc. Both entry points take the same two steps: settle the wish, then reduce it to a compiler.
 * Choosing leaves no trace, while resolving also stores the result and a message in the file's
 * static state, which the accessors return.
 */
#include "overlay/overlay_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

OverlayBackend s_backend_active = OVERLAY_BACKEND_AUTO;
char s_backend_msg[256];

// 1 and the back end a text names ("auto" only when allow_auto).
int backend_named(const char* text, int allow_auto, OverlayBackend* out) {
  if (text == nullptr) return 0;
  if (std::strcmp(text, "gcc") == 0) *out = OVERLAY_BACKEND_GCC;
  else if (std::strcmp(text, "tcc") == 0) *out = OVERLAY_BACKEND_TCC;
  else if (std::strcmp(text, "auto-no-gcc") == 0) *out = OVERLAY_BACKEND_AUTO_NO_GCC;
  else if (allow_auto && std::strcmp(text, "auto") == 0) *out = OVERLAY_BACKEND_AUTO;
  else return 0;
  return 1;
}

OverlayBackend wanted_backend(const char* wanted, const char* env_value) {
  OverlayBackend want = OVERLAY_BACKEND_AUTO;
  // An unknown name leaves want as it was, so each call can only override the one before: "tcc"
  // with the environment value "none" stays tcc, and with "auto" it becomes auto.
  backend_named(wanted, 0, &want);
  if (env_value != nullptr && env_value[0] != '\0') backend_named(env_value, 1, &want);
  return want;
}

OverlayBackend effective_backend(OverlayBackend want, int gcc_toolchain) {
  switch (want) {
    case OVERLAY_BACKEND_GCC: return OVERLAY_BACKEND_GCC;
    case OVERLAY_BACKEND_TCC:
    // Gives tcc even when the gcc tool chain is present, which is what sets it apart from auto.
    case OVERLAY_BACKEND_AUTO_NO_GCC: return OVERLAY_BACKEND_TCC;
    case OVERLAY_BACKEND_AUTO: break;
  }
  return gcc_toolchain ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC;
}

}  // namespace

OverlayBackend overlay_backend_choose(const char* wanted, const char* env_value, int gcc_toolchain) {
  return effective_backend(wanted_backend(wanted, env_value), gcc_toolchain);
}

OverlayBackend overlay_backend_resolve(const char* wanted, int gcc_toolchain) {
  // Read at each resolve: start-up resolves once.
  const char* env = std::getenv("PSX_OVERLAY_BACKEND");
  const OverlayBackend want = wanted_backend(wanted, env);
  s_backend_active = effective_backend(want, gcc_toolchain);
  std::snprintf(s_backend_msg, sizeof s_backend_msg, "backend resolved: want=%s effective=%s (gcc_toolchain=%d)",
                overlay_backend_name(want), overlay_backend_name(s_backend_active), gcc_toolchain);
  return s_backend_active;
}

const char* overlay_backend_name(OverlayBackend backend) {
  switch (backend) {
    case OVERLAY_BACKEND_AUTO: return "auto";
    case OVERLAY_BACKEND_GCC: return "gcc";
    case OVERLAY_BACKEND_TCC: return "tcc";
    case OVERLAY_BACKEND_AUTO_NO_GCC: return "auto-no-gcc";
  }
  return "auto";
}

OverlayBackend overlay_backend_active(void) { return s_backend_active; }
const char* overlay_backend_last_msg(void) { return s_backend_msg; }
