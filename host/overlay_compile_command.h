#pragma once
// The default compile command for the toolchain folder beside the executable.
#include <filesystem>
#include <string>
#include <vector>

// "overlay_toolchain" beside the executable, and its interpreter in it
// ("python/python3"): the command is built only when the interpreter exists.
std::filesystem::path overlay_toolchain_dir(const std::filesystem::path& exe_dir);
std::filesystem::path overlay_toolchain_interpreter(const std::filesystem::path& exe_dir);

// The command as an argument vector: interpreter, script, --captures,
// --game-toml (the literal "game.toml" when no configuration was loaded),
// --recompiler, --runtime-include, --out-dir (the cache beside the
// executable), --cps when the generated code runs in CPS mode, --compiler
// and, for exactly "tcc", --tcc. Nothing is checked on disk.
std::vector<std::string> build_overlay_compile_command(const std::filesystem::path& exe_dir,
                                                       const std::string& capture_path,
                                                       const char* game_config_path,
                                                       const char* compiler);
