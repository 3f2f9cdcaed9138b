// Helper process for the game options tests: arms three fixed options with a
// values file and either stores values in guest RAM to be saved at exit, or
// reports what a fresh process loaded.
//   game_options_probe <values file> save <volume> <language> <flags>
//   game_options_probe <values file> load
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/game_options.h"
#include "core/memory.h"

namespace {

const uint32_t kAddrs[3] = {0x800F0000u, 0x800F0002u, 0x800F0005u};
const uint8_t kSizes[3] = {1, 2, 2};
const char* const kNames[3] = {"volume", "language", "flags"};

void poke(uint32_t addr, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) ram[(addr + i) & PSX_RAM_MASK] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  game_options_configure(argv[1], kAddrs, kSizes, kNames, nullptr, nullptr, 3);
  if (std::strcmp(argv[2], "save") == 0 && argc == 6) {
    for (int i = 0; i < 3; ++i) poke(kAddrs[i], std::strtoul(argv[3 + i], nullptr, 0), kSizes[i]);
    std::atexit(game_options_save_now);  // as start-up registers it
    return 0;
  }
  if (std::strcmp(argv[2], "load") == 0) {
    for (int i = 0; i < 3; ++i) {
      std::printf("%s=%u\n", kNames[i], psx_game_option_store(kAddrs[i], 0xDEADu));
    }
    return 0;
  }
  return 2;
}
