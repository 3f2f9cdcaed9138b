#pragma once
// Which compiler back end builds shards: the configured wish, the
// environment's override and whether the gcc tool chain exists.
#include <cstdint>

enum OverlayBackend : int {
  OVERLAY_BACKEND_AUTO = 0,
  OVERLAY_BACKEND_GCC = 1,
  OVERLAY_BACKEND_TCC = 3,
  OVERLAY_BACKEND_AUTO_NO_GCC = 4,
};

// The effective back end (gcc or tcc) for the wanted one ("gcc", "tcc",
// "auto-no-gcc"; null, empty or any other text means auto), overridden by a
// non-empty env_value naming one of the four ("auto" included; any other
// value keeps the wanted choice). Auto is gcc when its tool chain is present.
OverlayBackend overlay_backend_choose(const char* wanted, const char* env_value, int gcc_toolchain);
// overlay_backend_choose with PSX_OVERLAY_BACKEND as read now; the result is
// kept for overlay_backend_active and the choice written to the back end's
// last message.
OverlayBackend overlay_backend_resolve(const char* wanted, int gcc_toolchain);
const char* overlay_backend_name(OverlayBackend backend);
// The effective back end of the last resolve; auto (0) before any.
OverlayBackend overlay_backend_active(void);
const char* overlay_backend_last_msg(void);
