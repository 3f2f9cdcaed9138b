// settings.toml writer: the fixed layout, one line per flagged setting.
#include <cmath>
#include <system_error>

#include "config/file_replace.h"
#include "config/toml_text.h"
#include "config/user_settings.h"

namespace KestromV4 {
namespace {

namespace fs = std::filesystem;

// Builds the file text in one growing string. Each typed method turns its value into TOML text and
// passes it to line(), which alone decides whether the setting appears. The conversion runs before
// the flag is looked at, so it also sees the values of settings that are not flagged.
class Writer {
 public:
  // Appends without adding a newline, so headers and comments must bring their own.
  void raw(const char* text) { out_ += text; }
  void boolean(bool flag, const char* head, bool v) { line(flag, head, v ? "true" : "false"); }
  void integer(bool flag, const char* head, int64_t v) { line(flag, head, std::to_string(v)); }
  void text(bool flag, const char* head, const std::string& v) { line(flag, head, toml_quote(v)); }
  // generic_string() gives forward slashes on Windows too: C:\games\a.cue is written as
  // C:/games/a.cue.
  void path(bool flag, const char* head, const fs::path& v) {
    line(flag, head, toml_quote(v.generic_string()));
  }
  void number(bool flag, const char* head, double v) { line(flag, head, toml_float(v)); }
  const std::string& str() const { return out_; }

 private:
  // The head already holds the key, its padding and the equals sign, and the value must already be
  // valid TOML, because both are copied as they are.
  void line(bool flag, const char* head, const std::string& value) {
    if (!flag) return;
    out_ += head;
    out_ += value;
    out_ += '\n';
  }
  std::string out_;
};

// The words must stay in step with kRendererWords in value_parsers.h. A code outside the table is
// written as a valid word: 7 becomes "software".
const char* renderer_word(int v) { return v == 2 ? "vulkan" : (v == 1 ? "opengl" : "software"); }
// Inverse of kFmvFilterWords; 3 and codes outside the table share the default branch.
const char* fmv_word(int v) {
  switch (v) {
    case 0: return "nearest";
    case 1: return "bilinear";
    case 2: return "sharp";
    default: return "bicubic";
  }
}
// Inverse of kCrtFilterWords; 0 and unknown codes both come out as "raw".
const char* crt_word(int v) {
  switch (v) {
    case 1: return "crt";
    case 2: return "composite";
    case 3: return "trinitron";
    default: return "raw";
  }
}
// kVsyncWords has two words each for 1 and 0, and one of each pair is used here. A setting read
// from "off" has code 0 and is written as "immediate"; one read from "vsync" is written as "on".
const char* vsync_word(int v) { return v == 0 ? "immediate" : (v < 0 ? "adaptive" : "on"); }

// Lays out the tables in a fixed order, so equal settings give equal text. The [video] and [audio]
// headers are written even when nothing under them is flagged; the later tables appear only when
// they have a line to hold.
std::string format_settings(const UserSettings& s) {
  Writer w;
  w.raw("# kestrom user settings - written by the launcher. Safe to hand-edit.\n");
  w.raw("# Overrides the bundled game.toml; the command line overrides this file.\n\n");
  // A key belongs to the last header before it, so moving a line past another header moves the
  // setting to another table.
  w.raw("[video]\n");
  w.text(s.has_renderer, "renderer          = ", renderer_word(s.renderer));
  w.integer(s.has_supersampling, "supersampling     = ", s.supersampling);
  w.integer(s.has_window_width, "window_width      = ", s.window_width);
  w.boolean(s.has_antialiasing, "antialiasing      = ", s.antialiasing);
  w.text(s.has_texture_filtering, "texture_filtering = ", s.texture_filtering ? "bilinear" : "nearest");
  w.text(s.has_fmv_filter, "fmv_filter        = ", fmv_word(s.fmv_filter));
  w.boolean(s.has_geometry_correction, "geometry_correction   = ", s.geometry_correction);
  w.boolean(s.has_perspective_texturing, "perspective_texturing = ", s.perspective_texturing);
  w.text(s.has_crt_filter, "crt_filter        = ", crt_word(s.crt_filter));
  w.boolean(s.has_scanlines, "scanlines         = ", s.scanlines);
  // A strength that is no finite number would be written back as nan or inf.
  w.number(s.has_scanline_strength && std::isfinite(s.scanline_strength), "scanline_strength = ",
           s.scanline_strength);
  w.boolean(s.has_auto_skip_fmv, "auto_skip_fmv     = ", s.auto_skip_fmv);
  w.boolean(s.has_fast_boot, "fast_boot         = ", s.fast_boot);
  w.boolean(s.has_bios_hle, "bios_hle          = ", s.bios_hle);
  w.integer(s.has_fullscreen, "fullscreen        = ", s.fullscreen);
  w.boolean(s.has_low_latency_input, "low_latency_input = ", s.low_latency_input);
  w.text(s.has_vsync, "vsync             = ", vsync_word(s.vsync));
  w.boolean(s.has_frame_interpolation, "frame_interpolation = ", s.frame_interpolation);
  w.integer(s.has_frame_interpolation_fps, "frame_interpolation_fps = ", s.frame_interpolation_fps);
  // Joins the two numbers into the form parse_aspect_ratio reads: 16 and 9 give "16:9". The range
  // is not checked here.
  w.text(s.has_aspect_ratio, "aspect_ratio      = ",
         std::to_string(s.aspect_num) + ":" + std::to_string(s.aspect_den));
  w.boolean(s.has_adaptive_view, "adaptive_view     = ", s.adaptive_view);
  w.boolean(s.has_rewind, "rewind            = ", s.rewind);
  w.integer(s.has_rewind_depth, "rewind_depth      = ", s.rewind_depth);
  w.integer(s.has_rewind_interval, "rewind_interval   = ", s.rewind_interval);

  w.raw("\n[audio]\n");
  w.integer(s.has_frequency, "frequency = ", s.frequency);
  w.boolean(s.has_spu_hq, "spu_hq = ", s.spu_hq);
  w.integer(s.has_volume, "volume = ", s.volume);

  // The condition has to name the flag of each line in the block. A key added below without its
  // flag here would be lost whenever it is the only one set.
  if (s.has_rewind_pad || s.has_save_state_menu_pad) {
    w.raw("\n[hotkeys]\n");
    w.integer(s.has_rewind_pad, "rewind_pad = ", s.rewind_pad);
    w.integer(s.has_save_state_menu_pad, "save_state_menu_pad = ", s.save_state_menu_pad);
  }
  if (s.has_skip_launcher) {
    w.raw("\n[launcher]\n");
    // The enclosing test has already checked the flag, hence the constant true.
    w.boolean(true, "skip_launcher = ", s.skip_launcher);
  }
  // An empty name or URL counts as not set even when flagged, so clearing the field drops its line
  // from the next save.
  const bool name = s.has_player_name && !s.player_name.empty();
  const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
  if (name || lobby) {
    w.raw("\n[netplay]\n");
    w.text(name, "player_name = ", s.player_name);
    w.text(lobby, "lobby_url = ", s.lobby_url);
  }
  if (s.has_bios_path) {
    w.raw("\n[bios]\n");
    w.path(true, "path = ", s.bios_path);
  }
  if (s.has_disc_path || s.has_disc_selected) {
    w.raw("\n[disc]\n");
    w.path(s.has_disc_path, "path = ", s.disc_path);
    w.integer(s.has_disc_selected, "selected = ", s.disc_selected);
  }
  if (s.has_memcard_dir || s.has_card1 || s.has_card2 || s.has_enable1 || s.has_enable2) {
    w.raw("\n[memcard]\n");
    w.path(s.has_memcard_dir, "dir     = ", s.memcard_dir);
    w.path(s.has_card1, "card1   = ", s.card1);
    w.path(s.has_card2, "card2   = ", s.card2);
    w.boolean(s.has_enable1, "enable1 = ", s.enable1);
    w.boolean(s.has_enable2, "enable2 = ", s.enable2);
  }
  // The header must come before the per-player lines, so the flags of all players are gathered
  // first.
  bool any_player = false;
  for (int p = 0; p < kMaxSettingsPlayers; ++p) {
    any_player = any_player || s.has_pad_device[p] || s.has_pad_mode[p] || s.has_pad_deadzone[p];
  }
  if (any_player || s.has_deadzone || s.has_multitap || s.has_multitap_analog) {
    w.raw("\n[controller]\n");
    for (int p = 0; p < kMaxSettingsPlayers; ++p) {
      // The keys are built into named strings so that the c_str() pointers stay valid through the
      // calls below.
      const std::string dev = std::string(kDevKeys[p]) + " = ";
      const std::string mode = std::string(kModeKeys[p]) + "   = ";
      const std::string dz = std::string(kDzKeys[p]) + " = ";
      w.text(s.has_pad_device[p], dev.c_str(), s.pad_device[p]);
      w.text(s.has_pad_mode[p], mode.c_str(), s.pad_mode[p] == 2 ? "digital" : "analog");
      w.integer(s.has_pad_deadzone[p], dz.c_str(), s.pad_deadzone[p]);
    }
    w.boolean(s.has_multitap, "multitap  = ", s.multitap);
    w.boolean(s.has_multitap_analog, "multitap_analog = ", s.multitap_analog);
    // The first player's own dead zone takes precedence over the shared value and also causes this
    // line to be written. With pad_deadzone[0] flagged as 12 and deadzone at 20, the line says 12.
    w.integer(s.has_deadzone || s.has_pad_deadzone[0], "deadzone  = ",
              s.has_pad_deadzone[0] ? s.pad_deadzone[0] : s.deadzone);
  }
  if (s.has_language) {
    w.raw("\n[localization]\n");
    w.text(true, "language = ", s.language);
  }
  if (s.has_zindle_mode || s.has_zindle_extra_early || s.has_zindle_extra_late) {
    w.raw("\n[zindle_timing]\n");
    w.text(s.has_zindle_mode, "mode = ", s.zindle_mode);
    w.integer(s.has_zindle_extra_early, "extra_early = ", s.zindle_extra_early);
    w.integer(s.has_zindle_extra_late, "extra_late = ", s.zindle_extra_late);
  }
  return w.str();
}

}  // namespace

// The text is built from `settings` alone, so nothing a user added to an existing file is merged
// in. The result and `error` come from replace_file; failing to create the directory is not
// reported separately.
bool save_user_settings(const fs::path& path, const UserSettings& settings, std::string* error) {
  // A bare file name has an empty parent path, which names no directory to create.
  if (path.has_parent_path()) {
    // Passing an error_code selects the overload that reports file system errors through it
    // instead of throwing.
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
  }
  return replace_file(path, format_settings(settings), error);
}

}  // namespace KestromV4
