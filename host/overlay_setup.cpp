/*
 * Moves overlay start-up off the main thread and brings its outcome back at the join. The start
 * call wires the machine, then launches a thread that runs the worker body; the body settles the
 * capture store first, because capture, history and autocompile are all given paths that depend on
 * it. Choosing a command is kept apart as a function of its arguments that returns messages
 * instead of printing them. An exception in the body travels through the shared thread record,
 * which is read after the join.
 */
#include "host/overlay_setup.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "host/frontend_config.h"
#include "host/overlay_capture_path.h"
#include "host/overlay_compile_command.h"
#include "host/runtime_paths.h"
#include "host/startup_values.h"
#include "machine/machine_assembly.h"
#include "overlay/autocapture.h"
#include "overlay/autocompile.h"
#include "overlay/code_provider.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_loader.h"

namespace fs = std::filesystem;

namespace {

bool set_not_empty(const char* v) { return v != nullptr && v[0] != '\0'; }

void print(const std::string& line) { std::fputs(line.c_str(), stdout); }

// Step 3: the store path the capture module accepts (767 bytes at most).
fs::path hand_over_store(fs::path store, const fs::path& exe_dir) {
  if (overlay_capture_set_path(store.string().c_str())) return store;
  // The second try is a shorter path beside the executable. If that is refused too, the throw ends
  // the worker, and the join reports it.
  store = exe_dir / "overlay_captures.json";
  if (overlay_capture_set_path(store.string().c_str())) return store;
  throw std::runtime_error("overlay capture path exceeds runtime limit");
}

// A history folder that is not configured or cannot be created is passed on as null, while the
// on/off flag still follows the setting alone.
void configure_history(const StartupValues::OverlaySettings& o, const std::string& game_id) {
  std::string folder;
  if (o.capture_history && !o.capture_persist_dir.empty()) {
    const fs::path dir = fs::path(o.project_root) / o.capture_persist_dir;
    // The error_code overload keeps a failed mkdir from throwing, so the loss of the folder costs
    // a message and not the whole overlay set-up.
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
      std::fprintf(stderr, "kestrom: cannot create overlay capture history %s: %s\n", dir.string().c_str(),
                   ec.message().c_str());
    else folder = dir.string();
  }
  overlay_capture_configure_history(o.capture_history ? 1 : 0, folder.empty() ? nullptr : folder.c_str(),
                                    game_id.c_str());
}

}  // namespace

// Later rules override earlier ones, and each adds its own line. For example, a tcc back end with
// only a gcc command and no interpreter ends as NONE with the "no bundled toolchain" line, and
// autocompile stays false.
OverlayCommandChoice choose_overlay_compile_command(OverlayBackend backend, bool has_gcc_command,
                                                    bool has_tcc_command, bool interpreter_present,
                                                    const std::string& toolchain_dir, const char* env_command,
                                                    const char* env_off) {
  OverlayCommandChoice c;
  const bool tcc = backend == OVERLAY_BACKEND_TCC;
  if (tcc ? has_tcc_command : has_gcc_command) {
    c.source = OverlayCommandChoice::CONFIGURED;
  } else if (interpreter_present) {
    c.source = OverlayCommandChoice::BUILT;
    c.messages.push_back(tcc ? "kestrom: tcc tier using bundled toolchain (" + toolchain_dir + ")\n"
                             : "kestrom: gcc tier using bundled toolchain (" + toolchain_dir + ") with gcc from PATH\n");
  } else if (tcc) {
    c.messages.push_back("kestrom: tcc tier active but no bundled toolchain at " + toolchain_dir +
                         " (overlay gaps -> interpreter)\n");
  }
  // Only the source is replaced: a toolchain line pushed above stays in the list, so both are
  // printed.
  if (set_not_empty(env_command)) {
    c.source = OverlayCommandChoice::ENVIRONMENT;
    c.messages.push_back("kestrom: overlay autocompile command overridden by environment\n");
  }
  // Only the first character is tested: "1" switches autocompile off, "0" or an empty value does
  // not. The early return leaves source set, so callers must test autocompile and not source.
  if (set_not_empty(env_off) && env_off[0] != '0') {
    c.messages.push_back("kestrom: overlay autocompile disabled by environment\n");
    return c;
  }
  c.autocompile = c.source != OverlayCommandChoice::NONE;
  return c;
}

void overlay_setup_worker(const char* argv0, const StartupValues& v) {
  const StartupValues::OverlaySettings& o = v.overlay;
  const fs::path exe_dir = exe_dir_from_argv(argv0);
  const std::string cache_dir = (exe_dir / "cache").string();
  const fs::path store = hand_over_store(resolve_overlay_capture_path(o.project_root, exe_dir, v.game_id), exe_dir);
  const std::string store_text = store.string();
  // Capture goes on only once a path has been accepted, since hand_over_store throws otherwise.
  overlay_capture_set_enabled(1);
  std::printf("kestrom: additive overlay capture store = %s (+ .d history)\n", store_text.c_str());
  configure_history(o, v.game_id);

  overlay_loader_init(cache_dir.c_str(), v.game_id.c_str(), v.codegen_hash);
  for (uint32_t address : o.native_block) overlay_loader_native_block_add(address);
  if (!o.native_block.empty())
    std::printf("kestrom: overlay native blocklist seeded with %zu entr%s\n", o.native_block.size(),
                o.native_block.size() == 1 ? "y" : "ies");
  // Held off until a command is configured below; without one it stays off.
  overlay_autocapture_set_enabled(0);

  const char* wanted = o.backend.empty() ? nullptr : o.backend.c_str();
  const fs::path toolchain = overlay_toolchain_dir(exe_dir);
  const bool interpreter = fs::exists(fs::status(overlay_toolchain_interpreter(exe_dir)));
  // && binds before ?:, so 1 needs a gcc command or the interpreter, and also an available
  // toolchain. With neither of the first two, the availability check is not called.
  const int compiler = (o.has_cmd || interpreter) && autocompile_toolchain_available() ? 1 : 0;
  const OverlayBackend backend = overlay_backend_resolve(wanted, compiler);
  const bool tcc = backend == OVERLAY_BACKEND_TCC;

  const char* env_command = std::getenv("PSX_OVERLAY_AUTOCOMPILE_CMD");
  const OverlayCommandChoice choice =
      choose_overlay_compile_command(backend, o.has_cmd, o.has_cmd_tcc, interpreter, toolchain.string(), env_command,
                                     std::getenv("PSX_OVERLAY_AUTOCOMPILE_OFF"));
  for (const std::string& line : choice.messages) print(line);
  if (choice.autocompile) {
    // Paths, then the command, then arming: autocapture is enabled last so that it starts with
    // both already in place.
    autocompile_set_cache_paths(cache_dir.c_str(), store_text.c_str());
    const char* cwd_env = std::getenv("PSX_OVERLAY_AUTOCOMPILE_CWD");
    const std::string cwd = set_not_empty(cwd_env) ? std::string(cwd_env) : o.project_root;
    switch (choice.source) {
      case OverlayCommandChoice::CONFIGURED:
        autocompile_configure((tcc ? o.cmd_tcc : o.cmd).c_str(), cwd.c_str());
        break;
      case OverlayCommandChoice::BUILT:
        autocompile_configure(
            build_overlay_compile_command(exe_dir, store_text, g_active_config_path, tcc ? "tcc" : "gcc"),
            cwd.c_str());
        break;
      // Reached for ENVIRONMENT alone, as autocompile is false for NONE; env_command is therefore
      // neither null nor empty here.
      default:
        autocompile_configure(env_command, cwd.c_str());
        break;
    }
    overlay_autocapture_set_enabled(1);
    std::printf("kestrom: overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(backend),
                cache_dir.c_str(), store_text.c_str());
  }
  // Runs with or without autocompile, and takes the same pair that overlay_backend_resolve was
  // given.
  code_provider_init(wanted, compiler);
  std::fflush(stdout);
}

void overlay_setup_start(OverlaySetupThread* worker, const char* argv0, const StartupValues& values) {
  // The shard callback table the loader fills takes the machine's ports and
  // hooks as they are: the machine is wired first (the run wires it again).
  machine_assemble();
  machine_register_exec_hooks();
  // The thread keeps the worker pointer, argv0 and a reference to values, so all three must
  // outlive it and the record must not move.
  worker->thread = std::thread([worker, argv0, &values] {
    try {
      overlay_setup_worker(argv0, values);
    } catch (...) {
      // An exception leaving a thread function would end the process through std::terminate, so it
      // is parked here for the join.
      worker->error = std::current_exception();
    }
  });
}

// Reading error is free of races because the join comes first. The joinable test lets a second
// call through; error is kept, so that call reports the failure again.
bool overlay_setup_join(OverlaySetupThread* worker) {
  if (worker->thread.joinable()) worker->thread.join();
  if (!worker->error) return true;
  try {
    std::rethrow_exception(worker->error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrom: overlay cache init failed: %s\n", e.what());
  } catch (...) {
    std::fputs("kestrom: overlay cache init failed: unknown exception\n", stderr);
  }
  return false;
}

// The join cannot be skipped on the way out: destroying a std::thread that is still joinable
// terminates the process.
void overlay_setup_join_quietly(OverlaySetupThread* worker) {
  if (worker->thread.joinable()) worker->thread.join();
  worker->error = nullptr;
}
