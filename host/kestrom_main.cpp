#include "host/kestrom_main.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "debug/crash_trace.h"
#include "host/bios_select.h"
#include "host/command_line.h"
#include "host/disc_select.h"
#include "host/frontend_config.h"
#include "host/game_config_apply.h"
#include "host/launcher_handoff.h"
#include "host/overlay_setup.h"
#include "host/user_settings_apply.h"
#include "mods/mod_runtime.h"
#include "platform/process.h"
#include "host/psx_netplay.h"
#include "host/run_sequence.h"
#include "host/runtime_paths.h"
#include "launcher/launcher_boot_timing.h"

namespace {

// Both console streams are line-buffered from the first statement on, so
// progress and error lines interleave in the order they were written.
char s_stdout_buffer[512];
char s_stderr_buffer[512];

void set_console_streams() {
  std::setvbuf(stdout, s_stdout_buffer, _IOLBF, sizeof s_stdout_buffer);
  std::setvbuf(stderr, s_stderr_buffer, _IOLBF, sizeof s_stderr_buffer);
}

// The mod selection for this run, for the disc it will mount: none for a
// netplay session.
bool commit_mods(const PsxNetplayConfig& net, const std::string& disc) {
  std::string error;
  if (net.enabled) {
    if (KestromV4::mod_runtime_clear_for_netplay(&error)) return true;
    std::fprintf(stderr, "kestrom: cannot clear mods for netplay: %s\n", error.c_str());
    return false;
  }
  if (KestromV4::mod_runtime_commit(disc, &error)) return true;
  std::fprintf(stderr, "kestrom: cannot launch with selected mods: %s\n", error.c_str());
  return false;
}

}  // namespace

bool startup_launcher_wanted(const StartupArgs& args, bool settings_skip_launcher) {
  if (args.launcher_forced) return true;
  if (std::getenv("PSX_NO_LAUNCHER") != nullptr) return false;
  if (args.launcher_suppressed || g_headless) return false;
  return !settings_skip_launcher;
}

int kestrom_main(int argc, char** argv) {
  set_console_streams();
  std::fputs("kestrom: main() entered\n", stderr);
  std::fflush(stderr);
  launcher_boot_timing_mark("host:main_enter");
  psx_crash_trace_install_handlers();
  // Registered before the run's own exit handlers, so it runs after them:
  // dialogs and tools end with the program, a termination signal included.
  std::atexit(plat_process_end_children);
  launcher_boot_timing_mark("host:crash_handlers");

  PsxNetplayConfig net;
  psx_netplay_config_defaults(&net);
  psx_netplay_apply_env(&net);
  StartupArgs args;
  parse_command_line(argc, argv, &args, &net);
  if (args.debug_port_refused) {
    std::fprintf(stderr, "kestrom: invalid --debug-port %s\n", args.debug_port_refused->c_str());
    return 1;
  }
  const char* argv0 = argc > 0 ? argv[0] : nullptr;

  StartupValues v;
  v.bios = args.bios;
  v.bios_explicit = args.bios_explicit;
  const std::optional<std::string> config = locate_game_config(args, argv0);
  if (config && !apply_game_config(*config, &v)) return 1;
  if (v.window_title.empty()) v.window_title = v.display_name;
  launcher_boot_timing_mark("host:game_config_done");
  if (!v.display_name.empty()) s_picker_game_name = v.display_name;

  apply_user_settings(exe_dir_from_argv(argv0) / "settings.toml", args, &v);
  apply_controller_locks_and_mod_clamps(&v);
  apply_frontend_env_switches();
  if (!settle_writable_state_dir(argv0, args, &v)) return 1;
  arm_game_options(v);
  init_mod_runtime(argv0, v);
  launcher_boot_timing_mark("host:pre_overlay_worker");
  // The worker reads its own copy of the values until it is joined: the
  // launcher changes v meanwhile.
  const StartupValues worker_values = v;
  OverlaySetupThread overlay_worker;
  if (v.overlay_cache) overlay_setup_start(&overlay_worker, argv0, worker_values);

  if (startup_launcher_wanted(args, v.skip_launcher) &&
      launcher_handoff_run(argv0, &args, &v, &net) == LauncherOutcome::kQuit) {
    std::fputs("kestrom: launcher closed; exiting.\n", stdout);
    std::fflush(stdout);
    overlay_setup_join_quietly(&overlay_worker);
    SDL_Quit();
    return 0;
  }
  if (!overlay_setup_join(&overlay_worker)) return 1;

  // A disc named on the command line is the one mounted, game configuration or not.
  const bool cli_disc = args.disc && !args.disc->empty();
  if (!commit_mods(net, cli_disc ? normalize_disc_path_for_launch(*args.disc).string() : v.disc_path)) return 1;
  apply_after_launcher(argv0, args, net, &v);

  const std::filesystem::path bios = resolve_bios_for_runtime(v.bios.c_str(), argv0, v.bios_explicit);
  if (bios.empty()) {
    std::fputs("kestrom: no BIOS selected; exiting.\n", stderr);
    return 1;
  }
  std::filesystem::path disc;
  if (v.have_game_config || args.disc || !v.disc_path.empty()) {
    std::string why;
    disc = resolve_disc_for_runtime(v.disc_path, args.disc ? args.disc->c_str() : nullptr, v.game_id, argv0, &why);
    // A disc the user named is the one to run or nothing, game configuration or not.
    if (args.disc && !args.disc->empty() && disc.empty()) {
      std::fprintf(stderr, "kestrom: cannot use the disc %s: %s\n", args.disc->c_str(), why.c_str());
      return 1;
    }
    if (v.have_game_config && disc.empty()) {
      std::fputs("kestrom: no disc image selected; exiting.\n", stderr);
      return 1;
    }
    // Save states are named after the disc that is mounted, however it was chosen.
    if (const int listed = listed_disc_number(v.discs, disc)) v.disc_index = listed;
  }
  const std::filesystem::path derived = KestromV4::mod_runtime_effective_disc_path();
  if (!derived.empty()) {
    std::printf("kestrom: stock disc remains %s; mounting private mod cache %s\n", disc.string().c_str(),
                derived.string().c_str());
    std::fflush(stdout);
    disc = derived;
  }
  RunInputs run;
  run.bios = bios.string();
  run.disc = disc.string();
  run.values = &v;
  run.args = &args;
  run.net = &net;
  run.argv0 = argv0;
  return run_console(run);
}
