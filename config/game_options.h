#pragma once
// Persistent game options: settings that live only in guest RAM, kept from
// one run to the next. A definition file ("game_options.toml") names each
// value by guest address and width; the values saved last time are loaded at
// start and handed out for stores to those addresses, and the current values
// are written back at exit.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KestromV4 {

struct GameOption {
  std::string name;  // also the key in the values file
  uint32_t addr = 0;
  uint32_t size = 1;           // 1 or 2 bytes, little-endian
  uint32_t init_store_pc = 0;  // 0 when not given
  bool has_range = false;
  int64_t min = 0;
  int64_t max = 0;
};

// Reads the definition file. An empty path or a missing file gives an empty
// list; a bad file throws (the TOML library's errors, parse_hex's error or a
// std::runtime_error naming the option).
std::vector<GameOption> load_game_options(const std::filesystem::path& path);

}  // namespace KestromV4

enum : int { GAME_OPTIONS_MAX = 32, GAME_OPTIONS_NAME_MAX = 31, GAME_OPTIONS_PATH_MAX = 1023 };

// Arms up to 32 options (later ones are ignored) and loads their saved values
// from the values file at `path`. A null minimums or maximums array means no
// bound on that side. A second call re-arms from scratch. Always returns 0.
int game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes,
                           const char* const* names, const int32_t* mins, const int32_t* maxs,
                           int count);
// The value a guest store to `address` should write: the loaded value of an
// armed option at that address (KSEG0, KSEG1 and physical forms alike), else
// `value` itself.
uint32_t psx_game_option_store(uint32_t address, uint32_t value);
// Writes the values file from guest RAM (registered to run at exit). Nothing
// is written while every value is 0 and no file supplied a value. A failed
// write leaves the old file intact and is reported on standard error.
void game_options_save_now(void);
// The state as one JSON object in buf (never more than size bytes, NUL
// terminated when size > 0); returns the length before the closing "]}" plus 2.
int game_options_debug_json(char* buf, int size);
