#pragma once
// settings.toml: the player's own choices, read forgivingly (a bad value of
// one key is dropped) and written back in a fixed layout. Every member has a
// presence flag, so only what the file or the launcher gave overrides
// game.toml.
#include <cstdint>
#include <filesystem>
#include <string>

namespace KestromV4 {

inline constexpr int kMaxSettingsPlayers = 5;
// Largest gamepad hotkey code: 1000 plus a mask of buttons 0..20.
inline constexpr int32_t kMaxPadHotkeyCode = 1000 + 0x1FFFFF;

struct UserSettings {
  bool parse_failed = false;  // the file exists but could not be read or parsed
  bool has_renderer = false;
  int32_t renderer = 1;
  bool has_supersampling = false;
  int32_t supersampling = 1;
  bool has_window_width = false;
  int32_t window_width = 1280;
  bool has_antialiasing = false;
  bool antialiasing = true;
  bool has_texture_filtering = false;
  int32_t texture_filtering = 0;
  bool has_fmv_filter = false;
  int32_t fmv_filter = 0;
  bool has_geometry_correction = false;
  bool geometry_correction = false;
  bool has_perspective_texturing = false;
  bool perspective_texturing = false;
  bool has_crt_filter = false;
  int32_t crt_filter = 0;
  bool has_scanlines = false;
  bool scanlines = false;
  bool has_scanline_strength = false;
  double scanline_strength = 0.5;
  bool has_auto_skip_fmv = false;
  bool auto_skip_fmv = false;
  bool has_turbo_loads = false;  // read only, never written
  bool turbo_loads = false;
  bool has_fast_boot = false;
  bool fast_boot = false;
  bool has_bios_hle = false;
  bool bios_hle = false;
  bool has_fullscreen = false;
  int32_t fullscreen = 0;
  bool has_low_latency_input = false;
  bool low_latency_input = true;
  bool has_vsync = false;
  int32_t vsync = 1;
  bool has_frame_interpolation = false;
  bool frame_interpolation = false;
  bool has_frame_interpolation_fps = false;
  int32_t frame_interpolation_fps = 0;
  bool has_skip_launcher = false;
  bool skip_launcher = false;
  bool has_player_name = false;
  std::string player_name;
  bool has_lobby_url = false;
  std::string lobby_url;
  bool has_aspect_ratio = false;
  int32_t aspect_num = 4;
  int32_t aspect_den = 3;
  bool has_adaptive_view = false;
  bool adaptive_view = false;
  bool has_rewind = false;
  bool rewind = false;
  bool has_rewind_depth = false;
  int32_t rewind_depth = 50;
  bool has_rewind_interval = false;
  int32_t rewind_interval = 15;
  bool has_rewind_pad = false;
  int32_t rewind_pad = 1272;  // Back + right-stick click
  bool has_save_state_menu_pad = false;
  int32_t save_state_menu_pad = 2040;  // Back + right shoulder
  bool has_spu_hq = false;
  bool spu_hq = false;
  bool has_frequency = false;
  int32_t frequency = 44100;
  bool has_volume = false;
  int32_t volume = 100;  // the master volume, 0..100
  bool has_bios_path = false;
  std::filesystem::path bios_path;
  bool has_disc_path = false;
  std::filesystem::path disc_path;
  bool has_disc_selected = false;
  int32_t disc_selected = 1;
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  bool has_card1 = false;
  std::filesystem::path card1;
  bool has_card2 = false;
  std::filesystem::path card2;
  bool has_enable1 = false;
  bool enable1 = true;
  bool has_enable2 = false;
  bool enable2 = true;
  bool has_pad_device[kMaxSettingsPlayers] = {};
  std::string pad_device[kMaxSettingsPlayers] = {"keyboard", "none", "none", "none", "none"};
  bool has_pad_mode[kMaxSettingsPlayers] = {};
  int32_t pad_mode[kMaxSettingsPlayers] = {1, 1, 1, 1, 1};
  bool has_pad_deadzone[kMaxSettingsPlayers] = {};
  int32_t pad_deadzone[kMaxSettingsPlayers] = {3277, 3277, 3277, 3277, 3277};
  bool has_deadzone = false;
  int32_t deadzone = 3277;
  bool has_multitap = false;
  bool multitap = true;
  bool has_multitap_analog = false;
  bool multitap_analog = true;
  bool has_language = false;
  std::string language = "en";
  bool has_zindle_mode = false;
  std::string zindle_mode = "stock";
  bool has_zindle_extra_early = false;
  int32_t zindle_extra_early = 0;
  bool has_zindle_extra_late = false;
  int32_t zindle_extra_late = 0;
};

// Per-player key names, in player order.
extern const char* const kDevKeys[kMaxSettingsPlayers];
extern const char* const kModeKeys[kMaxSettingsPlayers];
extern const char* const kDzKeys[kMaxSettingsPlayers];
extern const char* const kAnalogKeys[kMaxSettingsPlayers];  // read, never written

// Reads settings.toml. A missing file (or an empty path) gives the defaults
// with no flag set; a file that cannot be read or parsed gives the defaults
// with parse_failed set. Never throws for the file's content.
UserSettings load_user_settings(const std::filesystem::path& path);

// Writes the whole file from the record (only flagged settings), replacing
// the old file atomically. False, with the old file left as it was and the
// cause in `error` when given, when the file could not be written.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings,
                        std::string* error = nullptr);

}  // namespace KestromV4
