// A stand-in for start-up's hand-off to the launcher: fills the game
// description as start-up does for a PlayStation game, runs the launcher
// window over a settings record and an output buffer, and reports what came
// back.
//
// usage: launcher_test_host [--settings FILE] [--initial PATH] [--config-dir DIR]
//                           [--dump-settings FILE] [--dump-out FILE] [--mods-root DIR]
// --settings: the record's bytes (exactly its size), otherwise all zero.
// --config-dir: where config.ini and keybinds.ini live (default: the
// current folder).
// Prints "result N" and "out TEXT" on standard output; the dumps receive the
// settings record and the whole 1,024-byte output buffer as they are after
// the run (the buffer starts filled with 0x5A).
// --mods-root: the mod runtime is initialised on this folder for the game id
// "GAME" before the launcher opens (otherwise it stays uninitialised).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/launcher_callbacks.h"
#include "launcher/launcher_window_run.h"
#include "mods/mod_runtime.h"

namespace {

bool read_exact(const char* path, void* data, size_t size) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  const size_t got = std::fread(data, 1, size, f);
  const bool at_end = std::fgetc(f) == EOF;
  std::fclose(f);
  return got == size && at_end;
}

bool write_all(const char* path, const void* data, size_t size) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* settings_file = nullptr;
  const char* initial = nullptr;
  const char* dump_settings = nullptr;
  const char* dump_out = nullptr;
  const char* mods_root = nullptr;
  std::string config_dir = ".";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--settings") {
      settings_file = argv[i + 1];
    } else if (opt == "--initial") {
      initial = argv[i + 1];
    } else if (opt == "--config-dir") {
      config_dir = argv[i + 1];
    } else if (opt == "--dump-settings") {
      dump_settings = argv[i + 1];
    } else if (opt == "--dump-out") {
      dump_out = argv[i + 1];
    } else if (opt == "--mods-root") {
      mods_root = argv[i + 1];
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 64;
    }
  }

  CorvaneLauncherCSettings settings;
  std::memset(&settings, 0, sizeof settings);
  if (settings_file && !read_exact(settings_file, &settings, sizeof settings)) {
    std::fprintf(stderr, "settings file %s is not %zu bytes\n", settings_file, sizeof settings);
    return 65;
  }
  std::string mods_error;
  if (mods_root && !KestromV4::mod_runtime_initialize(mods_root, "GAME", 0x80010000u, "", &mods_error)) {
    std::fprintf(stderr, "mods root %s: %s\n", mods_root, mods_error.c_str());
    return 67;
  }
  g_lnch_argv0 = argv[0];
  g_cvn_config_ini_path = config_dir + "/config.ini";
  g_cvn_keybinds_path = config_dir + "/keybinds.ini";
  CorvaneLauncherCGameInfo info;
  std::memset(&info, 0, sizeof info);
  qo_fill_psx_launcher_game_info(&info, "Test Game", "NTSC-U", 2, false, false, false, 0, nullptr, 0);

  std::vector<char> out(1024, 0x5A);
  corvane_launcher_set_preserve_sdl(1);
  const int result = corvane_launcher_run_window("Test Game - Launcher", &settings, &info, nullptr, initial,
                                                 out.data(), out.size());
  std::printf("result %d\n", result);
  std::printf("out %s\n", std::memchr(out.data(), 0, out.size()) ? out.data() : "<unterminated>");
  if (dump_settings && !write_all(dump_settings, &settings, sizeof settings)) return 66;
  if (dump_out && !write_all(dump_out, out.data(), out.size())) return 66;
  return 0;
}
