#include "config/user_settings.h"

#include <toml.hpp>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <system_error>

#include "config/toml_access.h"
#include "config/value_parsers.h"

namespace KestromV4 {

const char* const kDevKeys[kMaxSettingsPlayers] = {"p1_device", "p2_device", "p3_device", "p4_device",
                                                   "p5_device"};
const char* const kModeKeys[kMaxSettingsPlayers] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode",
                                                    "p5_mode"};
const char* const kDzKeys[kMaxSettingsPlayers] = {"p1_deadzone", "p2_deadzone", "p3_deadzone",
                                                  "p4_deadzone", "p5_deadzone"};
const char* const kAnalogKeys[kMaxSettingsPlayers] = {"p1_analog", "p2_analog", "p3_analog",
                                                      "p4_analog", "p5_analog"};

namespace {

namespace fs = std::filesystem;

// One key of one table. Each read runs in its own guard: a wrong type, a
// failed conversion or a value outside the accepted set leaves the member and
// its flag untouched.
class Table {
 public:
  explicit Table(const toml::value* t) : t_(t) {}

  template <typename Fn>
  void key(const char* name, Fn&& read) const {
    if (!t_ || !t_->contains(name)) return;
    try {
      read(toml::find(*t_, name));
    } catch (const std::exception&) {
    }
  }

 private:
  const toml::value* t_;
};

// The document's table of that name, or null when it is absent or no table.
const toml::value* table(const toml::value& root, const char* name) {
  if (!root.is_table() || !root.contains(name)) return nullptr;
  const toml::value& t = toml::find(root, name);
  return t.is_table() ? &t : nullptr;
}

int32_t as_i32(const toml::value& v) { return static_cast<int32_t>(v.as_integer()); }

// Sets member and flag when `ok`.
template <typename T, typename V>
void set_if(bool ok, bool& flag, T& member, V value) {
  if (!ok) return;
  member = static_cast<T>(value);
  flag = true;
}

void read_bool(const Table& t, const char* name, bool& flag, bool& member) {
  t.key(name, [&](const toml::value& v) { set_if(true, flag, member, v.as_boolean()); });
}

void read_range(const Table& t, const char* name, int64_t lo, int64_t hi, bool& flag, int32_t& member) {
  t.key(name, [&](const toml::value& v) {
    const int64_t n = v.as_integer();
    set_if(n >= lo && n <= hi, flag, member, n);
  });
}

void read_word(const Table& t, const char* name, std::span<const SettingWord> words, bool& flag,
               int32_t& member) {
  t.key(name, [&](const toml::value& v) {
    int32_t code = 0;
    const bool known = lookup_setting_word(v.as_string().str, words, code);
    set_if(known, flag, member, code);
  });
}

void read_text(const Table& t, const char* name, bool& flag, std::string& member) {
  t.key(name, [&](const toml::value& v) {
    const std::string& s = v.as_string().str;
    set_if(!s.empty(), flag, member, s);
  });
}

void read_path(const Table& t, const char* name, bool& flag, fs::path& member) {
  t.key(name, [&](const toml::value& v) {
    const std::string& s = v.as_string().str;
    if (s.empty()) return;
    member = fs::path(s);
    flag = true;
  });
}

// The candidate nearest to v; at equal distance the smaller one.
int32_t snap(int32_t v, std::initializer_list<int32_t> candidates) {
  int32_t best = *candidates.begin();
  int64_t best_distance = -1;
  for (int32_t c : candidates) {
    const int64_t d = std::llabs(int64_t{v} - c);
    if (best_distance < 0 || d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

void read_video(const Table& t, UserSettings& s) {
  read_word(t, "renderer", kRendererWords, s.has_renderer, s.renderer);
  read_range(t, "supersampling", 1, 4, s.has_supersampling, s.supersampling);
  read_range(t, "window_width", 640, 3840, s.has_window_width, s.window_width);
  read_bool(t, "antialiasing", s.has_antialiasing, s.antialiasing);
  read_word(t, "texture_filtering", kTextureFilterWords, s.has_texture_filtering, s.texture_filtering);
  read_word(t, "fmv_filter", kFmvFilterWords, s.has_fmv_filter, s.fmv_filter);
  read_bool(t, "geometry_correction", s.has_geometry_correction, s.geometry_correction);
  read_bool(t, "perspective_texturing", s.has_perspective_texturing, s.perspective_texturing);
  read_word(t, "crt_filter", kCrtFilterWords, s.has_crt_filter, s.crt_filter);
  read_bool(t, "scanlines", s.has_scanlines, s.scanlines);
  t.key("scanline_strength", [&](const toml::value& v) {
    const double d = v.as_floating();
    if (!std::isfinite(d)) return;  // nan or inf: dropped like any bad value
    set_if(true, s.has_scanline_strength, s.scanline_strength, d < 0.0 ? 0.0 : (d > 1.0 ? 1.0 : d));
  });
  read_bool(t, "auto_skip_fmv", s.has_auto_skip_fmv, s.auto_skip_fmv);
  read_bool(t, "turbo_loads", s.has_turbo_loads, s.turbo_loads);
  read_bool(t, "fast_boot", s.has_fast_boot, s.fast_boot);
  read_bool(t, "bios_hle", s.has_bios_hle, s.bios_hle);
  t.key("fullscreen", [&](const toml::value& v) {
    if (v.is_integer()) {
      const int64_t n = v.as_integer();
      set_if(true, s.has_fullscreen, s.fullscreen, (n >= 0 && n <= 2) ? n : 0);
    } else {
      set_if(true, s.has_fullscreen, s.fullscreen, v.as_boolean() ? 1 : 0);
    }
  });
  read_bool(t, "low_latency_input", s.has_low_latency_input, s.low_latency_input);
  read_word(t, "vsync", kVsyncWords, s.has_vsync, s.vsync);
  read_bool(t, "frame_interpolation", s.has_frame_interpolation, s.frame_interpolation);
  t.key("frame_interpolation_fps", [&](const toml::value& v) {
    const int32_t n = as_i32(v);
    set_if(n == 0 || n >= 90, s.has_frame_interpolation_fps, s.frame_interpolation_fps, n);
  });
  t.key("aspect_ratio", [&](const toml::value& v) {
    int w = 0;
    int h = 0;
    if (!parse_aspect_ratio(v.as_string().str, w, h)) return;
    s.aspect_num = w;
    s.aspect_den = h;
    s.has_aspect_ratio = true;
  });
  read_bool(t, "adaptive_view", s.has_adaptive_view, s.adaptive_view);
  read_bool(t, "rewind", s.has_rewind, s.rewind);
  t.key("rewind_depth", [&](const toml::value& v) {
    set_if(true, s.has_rewind_depth, s.rewind_depth, snap(as_i32(v), {50, 100, 150, 200}));
  });
  t.key("rewind_interval", [&](const toml::value& v) {
    set_if(true, s.has_rewind_interval, s.rewind_interval, snap(as_i32(v), {1, 4, 8, 12, 15}));
  });
}

void read_controller(const Table& t, UserSettings& s) {
  for (int p = 0; p < kMaxSettingsPlayers; ++p) {
    read_text(t, kDevKeys[p], s.has_pad_device[p], s.pad_device[p]);
    t.key(kAnalogKeys[p], [&](const toml::value& v) {
      set_if(true, s.has_pad_mode[p], s.pad_mode[p], v.as_boolean() ? kPadModeAnalog : kPadModeDigital);
    });
    t.key(kModeKeys[p], [&](const toml::value& v) {
      set_if(true, s.has_pad_mode[p], s.pad_mode[p],
             pad_mode_from_settings_string(v.as_string().str, kPadModeAnalog));
    });
    read_range(t, kDzKeys[p], 0, 32767, s.has_pad_deadzone[p], s.pad_deadzone[p]);
  }
  read_bool(t, "multitap", s.has_multitap, s.multitap);
  read_bool(t, "multitap_analog", s.has_multitap_analog, s.multitap_analog);
  read_range(t, "deadzone", 0, 32767, s.has_deadzone, s.deadzone);
  if (s.has_deadzone) {
    // Players without a dead zone of their own take the shared one.
    for (int p = 0; p < kMaxSettingsPlayers; ++p) {
      if (s.has_pad_deadzone[p]) continue;
      s.pad_deadzone[p] = s.deadzone;
      s.has_pad_deadzone[p] = true;
    }
  }
}

void read_document(const toml::value& root, UserSettings& s) {
  if (const toml::value* v = table(root, "video")) read_video(Table(v), s);
  if (const toml::value* a = table(root, "audio")) {
    const Table t(a);
    t.key("frequency", [&](const toml::value& v) {
      const uint32_t hz = static_cast<uint32_t>(v.as_integer());
      set_if(hz == 32000 || hz == 32040 || hz == 44100 || hz == 48000, s.has_frequency, s.frequency, hz);
    });
    read_bool(t, "spu_hq", s.has_spu_hq, s.spu_hq);
    read_range(t, "volume", 0, 100, s.has_volume, s.volume);
  }
  if (const toml::value* h = table(root, "hotkeys")) {
    const Table t(h);
    read_range(t, "rewind_pad", 0, kMaxPadHotkeyCode, s.has_rewind_pad, s.rewind_pad);
    read_range(t, "save_state_menu_pad", 0, kMaxPadHotkeyCode, s.has_save_state_menu_pad,
               s.save_state_menu_pad);
  }
  if (const toml::value* l = table(root, "launcher")) {
    read_bool(Table(l), "skip_launcher", s.has_skip_launcher, s.skip_launcher);
  }
  if (const toml::value* n = table(root, "netplay")) {
    read_text(Table(n), "player_name", s.has_player_name, s.player_name);
    read_text(Table(n), "lobby_url", s.has_lobby_url, s.lobby_url);
  }
  if (const toml::value* b = table(root, "bios")) read_path(Table(b), "path", s.has_bios_path, s.bios_path);
  if (const toml::value* d = table(root, "disc")) {
    const Table t(d);
    read_path(t, "path", s.has_disc_path, s.disc_path);
    t.key("selected", [&](const toml::value& v) {
      const int32_t n = as_i32(v);
      set_if(true, s.has_disc_selected, s.disc_selected, n < 1 ? 1 : n);
    });
  }
  if (const toml::value* m = table(root, "memcard")) {
    const Table t(m);
    read_path(t, "dir", s.has_memcard_dir, s.memcard_dir);
    read_path(t, "card1", s.has_card1, s.card1);
    read_path(t, "card2", s.has_card2, s.card2);
    read_bool(t, "enable1", s.has_enable1, s.enable1);
    read_bool(t, "enable2", s.has_enable2, s.enable2);
  }
  if (const toml::value* l = table(root, "localization")) {
    read_text(Table(l), "language", s.has_language, s.language);
  }
  if (const toml::value* z = table(root, "zindle_timing")) {
    const Table t(z);
    t.key("mode", [&](const toml::value& v) {
      const std::string mode = lower_ascii(v.as_string().str);
      for (const char* known : {"stock", "off", "medium", "permissive", "easy", "custom"}) {
        if (mode == known) set_if(true, s.has_zindle_mode, s.zindle_mode, mode);
      }
    });
    read_range(t, "extra_early", 0, 60, s.has_zindle_extra_early, s.zindle_extra_early);
    read_range(t, "extra_late", 0, 60, s.has_zindle_extra_late, s.zindle_extra_late);
  }
  if (const toml::value* c = table(root, "controller")) read_controller(Table(c), s);
}

}  // namespace

UserSettings load_user_settings(const fs::path& path) {
  UserSettings s;
  if (path.empty()) return s;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return s;
  toml::value root;
  try {
    root = cfg::parse_toml_file(path);
  } catch (const std::exception&) {
    s.parse_failed = true;
    return s;
  }
  read_document(root, s);
  return s;
}

}  // namespace KestromV4
