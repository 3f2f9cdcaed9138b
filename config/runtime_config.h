#pragma once
// The runtime defaults block of game.toml: runtime, per-game input timing,
// video, audio, controller and localization. A member with a companion
// has_<name> flag tells a value from the file apart from the default.
#include <toml.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KestromV4 {

// Renderer, filter and vsync codes shared with the user settings.
inline constexpr int kRendererSoftware = 0;
inline constexpr int kRendererOpenGL = 1;
inline constexpr int kRendererVulkan = 2;

struct RuntimeConfig {
  struct LanguageOption {
    std::string code;
    std::string label;
  };
  struct WarmCdRoute {
    int32_t arm_lba = 0;
    std::vector<int32_t> lbas;
    int32_t instant_max_per_frame = 32;
  };

  bool has_debug_port = false;
  uint16_t debug_port = 0;
  std::string language = "en";
  std::vector<LanguageOption> languages;
  bool has_window_title = false;
  std::string window_title;
  bool has_controller = false;
  std::string controller;
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  bool has_disc_speed = false;
  std::string disc_speed;
  bool has_instant_max_per_frame = false;
  uint32_t instant_max_per_frame = 0;
  std::vector<WarmCdRoute> warm_cd_routes;
  bool fast_boot = false;
  bool openbios = true;
  bool bios_hle = true;
  bool bios_hle_keep_intro = false;
  bool hle_scheduler = true;
  bool overlay_cache = false;
  bool overlay_capture_history = false;
  std::string overlay_capture_persist_dir;
  bool has_turbo_loads = false;
  bool turbo_loads = false;
  bool has_offer_turbo_loads = false;
  bool offer_turbo_loads = false;
  bool turbo_audio_sink = false;
  bool idle_skip = false;
  bool has_overlay_autocompile_cmd = false;
  std::string overlay_autocompile_cmd;
  bool has_overlay_autocompile_cmd_tcc = false;
  std::string overlay_autocompile_cmd_tcc;
  std::string overlay_backend;
  bool has_overlay_region_floor = false;
  uint32_t overlay_region_floor = 0;
  std::vector<uint32_t> overlay_native_block;
  bool has_zindle_timing = false;
  std::string zindle_mode = "stock";
  int32_t zindle_extra_early = 0;
  int32_t zindle_extra_late = 0;
  int32_t supersampling = 1;
  int32_t window_width = 0;
  bool antialiasing = true;
  int32_t texture_filtering = 0;
  int32_t fmv_filter = 0;
  int32_t renderer = kRendererOpenGL;
  bool geometry_correction = false;
  bool perspective_texturing = false;
  bool pgxp_cpu_mode = false;
  double pgxp_tolerance = 0.5;
  bool offer_vulkan = false;
  bool low_latency_input = true;
  int32_t vsync = 1;
  bool frame_interpolation = false;
  int32_t frame_interpolation_fps = 0;
  bool offer_frame_interpolation = true;
  int32_t crt_filter = 0;
  bool scanlines = false;
  double scanline_strength = 0.5;
  bool auto_skip_fmv = false;
  bool offer_skip_fmv = true;
  uint32_t fmv_skip_total_table = 0;
  uint32_t fmv_skip_movie_id = 0;
  uint32_t fmv_skip_end_total = 0;
  bool fmv_skip_no_xa = false;
  uint32_t fmv_skip_no_xa_hold = 4;
  int32_t aspect_num = 4;
  int32_t aspect_den = 3;
  int32_t buffer_ms = 180;
  bool spu_hq = false;
  bool has_pad_modes = false;
  int32_t p1_mode = 1;
  int32_t p2_mode = 1;
  bool has_p1_device = false;
  std::string p1_device;
  bool has_p2_device = false;
  std::string p2_device;
  bool lock_mode = false;
  bool lock_device = false;
  bool has_deadzone = false;
  int32_t deadzone = 0;
  bool has_multitap_port = false;
  int32_t multitap_port = 1;
  bool has_multitap_analog = false;
  bool multitap_analog = true;
  bool legacy_pad_config = false;
  bool has_anti_deadzone = false;
  int32_t anti_deadzone = 0;
};

// Reads the runtime tables of a parsed game.toml ([localization], [runtime],
// [zindle_timing], [video], [audio], [controller]); throws std::runtime_error
// or the TOML library's type error on the first bad value.
RuntimeConfig parse_runtime_block(const toml::value& root,
                                  const std::filesystem::path& project_root);

}  // namespace KestromV4
