#pragma once
// Start-up's own values: what the game configuration, the user settings and
// the command line decided for this run, consumed by the launcher hand-off,
// the media selection and the run.
#include <cstdint>
#include <string>
#include <vector>

#include "config/runtime_config.h"

struct StartupValues {
  // The game (game.toml).
  bool have_game_config = false;
  std::string config_path;
  std::string config_dir;
  std::string display_name = "Quorvath Vevovedova";
  std::string game_id;
  std::string region;
  int players = 1;
  std::string exe_path;
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;
  std::vector<std::string> discs;
  bool has_disc_crc = false;
  uint32_t disc_crc = 0;
  std::string language = "en";
  std::vector<KestromV4::RuntimeConfig::LanguageOption> languages;
  std::string window_title;  // empty: the display name
  std::string disc_speed;
  uint32_t instant_budget = 0;
  std::vector<KestromV4::RuntimeConfig::WarmCdRoute> warm_cd_routes;
  bool fast_boot = false;
  bool bios_hle = false;
  bool bios_hle_keep_intro = false;
  bool offer_vulkan = false;
  bool overlay_cache = false;
  int debug_port = 0;  // [runtime] debug_port; 0 = no debug server
  uint32_t codegen_hash = 0;
  // [runtime] settings of the overlay set-up worker, filled only while
  // overlay_cache is on.
  struct OverlaySettings {
    std::string project_root;
    bool capture_history = false;
    std::string capture_persist_dir;
    std::vector<uint32_t> native_block;
    std::string backend;
    bool has_cmd = false;  // overlay_autocompile_cmd present and not empty
    bool has_cmd_tcc = false;
    std::string cmd;
    std::string cmd_tcc;
  } overlay;

  // Controllers: players 1 and 2.
  std::string device[2] = {"keyboard", "none"};
  int pad_mode[2] = {1, 1};
  int game_pad_mode[2] = {1, 1};
  bool lock_mode = false;
  bool lock_device = false;
  int deadzone = 3277;
  int player_deadzone[2] = {3277, 3277};
  bool multitap = true;
  bool multitap_analog = true;

  // Media and writable state.
  std::string bios;                 // the BIOS argument
  bool bios_explicit = false;
  std::string disc_path;            // the chosen disc (before run-time resolution)
  int disc_index = 1;               // 1-based into discs
  std::string memcard_dir;          // the writable-state directory
  std::string card_path[2];         // overrides of the two card files
  bool card_enabled[2] = {true, true};

  // Launcher.
  bool skip_launcher = false;
  std::string player_name;
};
