#pragma once
// The overlay set-up worker: once per process, on a thread of its own while
// start-up goes on, it locates the capture store and switches capture on,
// starts the native overlay loader on the cache beside the executable, seeds
// its block list, resolves the compiler back end, chooses the autocompile
// command and, with one, configures autocompile and arms autocapture.
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "overlay/overlay_backend.h"

struct StartupValues;

// The autocompile command chosen for a back end: the tier's configured
// command, else one built for the toolchain folder, else none; the
// environment's command over all of them, and its off switch over that.
struct OverlayCommandChoice {
  enum Source { NONE, CONFIGURED, BUILT, ENVIRONMENT } source = NONE;
  bool autocompile = false;           // a command is selected and not switched off
  std::vector<std::string> messages;  // standard-output lines, in order
};
// has_gcc_command and has_tcc_command: the two tiers' configured commands
// are present (only the back end's own tier counts); env_command and env_off
// are the values of PSX_OVERLAY_AUTOCOMPILE_CMD and PSX_OVERLAY_AUTOCOMPILE_OFF
// (null when unset).
OverlayCommandChoice choose_overlay_compile_command(OverlayBackend backend, bool has_gcc_command,
                                                    bool has_tcc_command, bool interpreter_present,
                                                    const std::string& toolchain_dir, const char* env_command,
                                                    const char* env_off);

// The worker body, reading start-up's values (may throw).
void overlay_setup_worker(const char* argv0, const StartupValues& values);

// The worker's thread and the exception it left.
struct OverlaySetupThread {
  std::thread thread;
  std::exception_ptr error;
};
// Starts the worker; values must stay unchanged until the join.
void overlay_setup_start(OverlaySetupThread* worker, const char* argv0, const StartupValues& values);
// Joins a started worker; false (after "kestrom: overlay cache init failed:
// ..." on standard error) when it ended with an exception.
bool overlay_setup_join(OverlaySetupThread* worker);
// Joins a started worker and drops what it left (the quit path).
void overlay_setup_join_quietly(OverlaySetupThread* worker);
