#include "host/overlay_compile_command.h"

#include <cstring>

#include "core/cpu_state.h"

namespace fs = std::filesystem;

fs::path overlay_toolchain_dir(const fs::path& exe_dir) { return exe_dir / "overlay_toolchain"; }

fs::path overlay_toolchain_interpreter(const fs::path& exe_dir) {
  return overlay_toolchain_dir(exe_dir) / "python" / "python3";
}

std::vector<std::string> build_overlay_compile_command(const fs::path& exe_dir, const std::string& capture_path,
                                                       const char* game_config_path, const char* compiler) {
  const fs::path toolchain = overlay_toolchain_dir(exe_dir);
  const char* name = compiler ? compiler : "";
  std::vector<std::string> words = {
      overlay_toolchain_interpreter(exe_dir).string(),
      (toolchain / "compile_overlays.py").string(),
      "--captures", capture_path,
      // Relative on purpose: the job runs in the project root it was given.
      "--game-toml", game_config_path ? std::string(game_config_path) : std::string("game.toml"),
      "--recompiler", (toolchain / "kestrom-game").string(),
      "--runtime-include", (toolchain / "include").string(),
      "--out-dir", (exe_dir / "cache").string(),
  };
  if (g_psx_cps_mode) words.push_back("--cps");
  words.push_back("--compiler");
  words.push_back(name);
  if (std::strcmp(name, "tcc") == 0) {
    words.push_back("--tcc");
    words.push_back((toolchain / "tcc" / "tcc").string());
  }
  return words;
}
