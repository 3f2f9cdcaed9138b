// Display, audio and system settings of the launcher model: cycles, gates,
// labels and the view-mode and aspect walks, with values worked out from the
// settings' rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "launcher/launcher_model_display.h"

namespace {

using Field = int32_t CorvaneLauncherCSettings::*;

// make_unique value-initialises the model, so the tests below start from zeroed settings, offer
// flags, counts and pointers. Several of them rely on that, such as the gate test and the first
// scaling label.
std::unique_ptr<LauncherModel> make_model() { return std::make_unique<LauncherModel>(); }

// A value in a setting's table moves to the next entry and wraps at the end: the sample rates run
// 32000, 44100, 48000, 32040 and back. A value outside the table has its own rule, which the rows
// pin. Window width 800 gives 1280, the same as starting from 960, and rewind depth 75 gives 100,
// the same as starting from 50, while antialiasing 1 goes straight to 0.
TEST(LauncherModelDisplay, CyclesStepTheirTablesAndSendOtherValuesToTheRuleValue) {
  const struct {
    const char* op;
    void (*cycle)(LauncherModel*);
    // A pointer to member names the setting under test, so one loop can serve functions that write
    // different fields. It only fits plain int32_t fields, not elements of an array field.
    Field field;
    int32_t from;
    int32_t to;
  } rows[] = {
      {"scale", launcher_model_cycle_scale, &CorvaneLauncherCSettings::window_scale, 5, 6},
      {"scale", launcher_model_cycle_scale, &CorvaneLauncherCSettings::window_scale, 6, 1},
      {"scale", launcher_model_cycle_scale, &CorvaneLauncherCSettings::window_scale, 0, 1},
      {"freq", launcher_model_cycle_freq, &CorvaneLauncherCSettings::sample_rate, 32000, 44100},
      {"freq", launcher_model_cycle_freq, &CorvaneLauncherCSettings::sample_rate, 44100, 48000},
      {"freq", launcher_model_cycle_freq, &CorvaneLauncherCSettings::sample_rate, 48000, 32040},
      {"freq", launcher_model_cycle_freq, &CorvaneLauncherCSettings::sample_rate, 32040, 32000},
      {"freq", launcher_model_cycle_freq, &CorvaneLauncherCSettings::sample_rate, 22050, 32000},
      {"window", launcher_model_cycle_window_size, &CorvaneLauncherCSettings::window_width, 960, 1280},
      {"window", launcher_model_cycle_window_size, &CorvaneLauncherCSettings::window_width, 1600, 1920},
      {"window", launcher_model_cycle_window_size, &CorvaneLauncherCSettings::window_width, 1920, 960},
      {"window", launcher_model_cycle_window_size, &CorvaneLauncherCSettings::window_width, 800, 1280},
      {"ss", launcher_model_cycle_supersampling, &CorvaneLauncherCSettings::supersampling, 1, 2},
      {"ss", launcher_model_cycle_supersampling, &CorvaneLauncherCSettings::supersampling, 4, 1},
      {"ss", launcher_model_cycle_supersampling, &CorvaneLauncherCSettings::supersampling, 0, 2},
      {"ss", launcher_model_cycle_supersampling, &CorvaneLauncherCSettings::supersampling, 7, 1},
      {"aa", launcher_model_cycle_aa, &CorvaneLauncherCSettings::antialiasing, 0, 2},
      {"aa", launcher_model_cycle_aa, &CorvaneLauncherCSettings::antialiasing, 4, 8},
      {"aa", launcher_model_cycle_aa, &CorvaneLauncherCSettings::antialiasing, 8, 0},
      {"aa", launcher_model_cycle_aa, &CorvaneLauncherCSettings::antialiasing, 1, 0},
      {"fps", launcher_model_cycle_interp_fps, &CorvaneLauncherCSettings::interp_fps, 0, 90},
      {"fps", launcher_model_cycle_interp_fps, &CorvaneLauncherCSettings::interp_fps, 144, 165},
      {"fps", launcher_model_cycle_interp_fps, &CorvaneLauncherCSettings::interp_fps, 240, 0},
      {"fps", launcher_model_cycle_interp_fps, &CorvaneLauncherCSettings::interp_fps, 60, 90},
      {"fullscreen", launcher_model_cycle_fullscreen, &CorvaneLauncherCSettings::fullscreen, 0, 1},
      {"fullscreen", launcher_model_cycle_fullscreen, &CorvaneLauncherCSettings::fullscreen, 2, 0},
      {"fullscreen", launcher_model_cycle_fullscreen, &CorvaneLauncherCSettings::fullscreen, -1, 1},
      {"fullscreen", launcher_model_cycle_fullscreen, &CorvaneLauncherCSettings::fullscreen, 3, 0},
      {"depth", launcher_model_cycle_rewind_depth, &CorvaneLauncherCSettings::rewind_depth, 200, 50},
      {"depth", launcher_model_cycle_rewind_depth, &CorvaneLauncherCSettings::rewind_depth, 75, 100},
      {"interval", launcher_model_cycle_rewind_interval, &CorvaneLauncherCSettings::rewind_interval, 15, 30},
      {"interval", launcher_model_cycle_rewind_interval, &CorvaneLauncherCSettings::rewind_interval, 30, 1},
      {"interval", launcher_model_cycle_rewind_interval, &CorvaneLauncherCSettings::rewind_interval, 7, 30},
      {"vsync", launcher_model_cycle_vsync, &CorvaneLauncherCSettings::vsync, 3, 1},
      {"vsync", launcher_model_cycle_vsync, &CorvaneLauncherCSettings::vsync, 0, 2},
      {"fmv", launcher_model_cycle_fmv_filter, &CorvaneLauncherCSettings::fmv_filter, 4, 1},
      {"fmv", launcher_model_cycle_fmv_filter, &CorvaneLauncherCSettings::fmv_filter, 9, 1},
      {"renderer", launcher_model_toggle_renderer, &CorvaneLauncherCSettings::renderer, 0, 1},
      {"renderer", launcher_model_toggle_renderer, &CorvaneLauncherCSettings::renderer, 1, 0},
      {"texture", launcher_model_toggle_texture_filter, &CorvaneLauncherCSettings::texture_filter, 0, 1},
      {"spu_hq", launcher_model_toggle_spu_hq, &CorvaneLauncherCSettings::spu_hq, 1, 0},
      {"rewind", launcher_model_toggle_rewind_enabled, &CorvaneLauncherCSettings::rewind_enabled, 0, 1},
      {"perspective", launcher_model_toggle_perspective_texturing,
       &CorvaneLauncherCSettings::perspective_texturing, 0, 1},
  };
  for (const auto& row : rows) {
    // Each row gets a fresh model, so a side effect of one cycle on another setting cannot reach
    // the next row.
    auto m = make_model();
    // The vsync, movie filter and rewind functions leave their setting alone while these flags are
    // zero, so without this line their rows would still hold the starting value.
    m->rewind_offered = m->vsync_offered = m->fmv_filter_offered = 1;
    m->settings.*row.field = row.from;
    row.cycle(m.get());
    EXPECT_EQ(m->settings.*row.field, row.to) << row.op << " from " << row.from;
  }
}

// No feature flag, list or profile is set here, so each call must leave its field as it was. A new
// gated setting needs a row here and, for its stepping, its flag switched on in the cycle test.
TEST(LauncherModelDisplay, GatedSettingsDoNothingWhileTheirFeatureIsOff) {
  const struct {
    const char* op;
    void (*cycle)(LauncherModel*);
    Field field;
    // This is both the starting and the expected value. It has to be one that an ungated call
    // would change: vsync 3 would become 1 and rewind interval 8 would move on, while a toggle at
    // 0 would become 1.
    int32_t value;
  } rows[] = {
      {"vsync", launcher_model_cycle_vsync, &CorvaneLauncherCSettings::vsync, 3},
      {"fmv", launcher_model_cycle_fmv_filter, &CorvaneLauncherCSettings::fmv_filter, 2},
      {"depth", launcher_model_cycle_rewind_depth, &CorvaneLauncherCSettings::rewind_depth, 100},
      {"interval", launcher_model_cycle_rewind_interval, &CorvaneLauncherCSettings::rewind_interval, 8},
      {"rewind", launcher_model_toggle_rewind_enabled, &CorvaneLauncherCSettings::rewind_enabled, 1},
      {"widescreen", launcher_model_toggle_widescreen, &CorvaneLauncherCSettings::widescreen, 0},
      {"adaptive", launcher_model_toggle_adaptive_view, &CorvaneLauncherCSettings::adaptive_view, 0},
      {"affine", launcher_model_toggle_affine_filter, &CorvaneLauncherCSettings::affine_smoothing, 0},
      {"scaling", launcher_model_cycle_scaling_filter, &CorvaneLauncherCSettings::linear_filter, 0},
      {"layout", launcher_model_cycle_display_layout, &CorvaneLauncherCSettings::layout_index, 0},
      {"language", launcher_model_cycle_language, &CorvaneLauncherCSettings::language, 0},
  };
  for (const auto& row : rows) {
    auto m = make_model();
    m->settings.*row.field = row.value;
    row.cycle(m.get());
    EXPECT_EQ(m->settings.*row.field, row.value) << row.op;
  }
  auto m = make_model();
  // One character is enough to make a string, because the rest of the buffer is already zero. With
  // a non-empty path both refusals show: set must not replace it and clear must not erase it.
  m->settings.shader_path[0] = 'x';
  launcher_model_set_shader_path(m.get(), "crt.glslp");
  EXPECT_STREQ(m->settings.shader_path, "x");
  launcher_model_clear_shader_path(m.get());
  EXPECT_STREQ(m->settings.shader_path, "x");
}

// The cycle goes to the next multiple of five above the current value and returns to 0 from 50 or
// beyond: 12 gives 15, 47 gives 50, 70 gives 0. A negative value behaves like 0, so -3 gives 5.
TEST(LauncherModelDisplay, DeadZoneCycleGivesBothPlayersTheNextStepOfFive) {
  const struct {
    int32_t from;
    int32_t to;
  } rows[] = {{50, 0}, {47, 50}, {-3, 5}, {0, 5}, {70, 0}, {12, 15}};
  for (const auto& row : rows) {
    auto m = make_model();
    m->settings.deadzone_pct[0] = row.from;
    // The second player starts at 33, which is no row's result. Stepping it by itself would give
    // 35, so finding row.to there shows that the first player's new value was copied over. The
    // third entry starts at 33 too and must keep it.
    m->settings.deadzone_pct[1] = 33;
    m->settings.deadzone_pct[2] = 33;
    // The return value is the new percentage, unlike the screen-kind cycle, which returns a wrap
    // flag.
    EXPECT_EQ(launcher_model_cycle_deadzone_pct(m.get()), row.to) << row.from;
    EXPECT_EQ(m->settings.deadzone_pct[0], row.to);
    EXPECT_EQ(m->settings.deadzone_pct[1], row.to);
    EXPECT_EQ(m->settings.deadzone_pct[2], 33);
  }
}

// The label and the cycle treat 1 differently. The cycle's steps are 0, 2, 4 and 8, so 1 counts as
// foreign and goes to 0, yet the label still has a text for it. Folding 1 into 0 in the label, or
// into 2 in the cycle, would break this.
TEST(LauncherModelDisplay, AntialiasingOfOneCyclesToOffWhileItsLabelSaysOn) {
  auto m = make_model();
  m->settings.antialiasing = 1;
  EXPECT_STREQ(launcher_model_aa_label(m.get()), "On");
  launcher_model_cycle_aa(m.get());
  EXPECT_EQ(m->settings.antialiasing, 0);
  EXPECT_STREQ(launcher_model_aa_label(m.get()), "Off");
}

// Values out of range follow one of two rules. Some take the nearest end: supersampling 9 reads
// "4x" and fullscreen -2 reads "Off". Others fall back to a default: rewind interval 7 reads "15"
// and movie filter 9 reads "Bicubic". Widescreen cells mix both, since 0 stands for the default of
// 8 while -2 becomes 1 and 40 becomes 16.
TEST(LauncherModelDisplay, LabelsFormatTheirSetting) {
  const struct {
    const char* (*label)(const LauncherModel*);
    Field field;
    int32_t value;
    const char* text;
  } rows[] = {
      {launcher_model_scale_label, &CorvaneLauncherCSettings::window_scale, 3, "3x"},
      {launcher_model_scale_label, &CorvaneLauncherCSettings::window_scale, 0, "1x"},
      {launcher_model_freq_label, &CorvaneLauncherCSettings::sample_rate, 44100, "44100 Hz"},
      {launcher_model_supersampling_label, &CorvaneLauncherCSettings::supersampling, 3, "3x"},
      {launcher_model_supersampling_label, &CorvaneLauncherCSettings::supersampling, 9, "4x"},
      {launcher_model_supersampling_label, &CorvaneLauncherCSettings::supersampling, -1, "1x"},
      {launcher_model_aa_label, &CorvaneLauncherCSettings::antialiasing, 8, "8x"},
      {launcher_model_texture_filter_label, &CorvaneLauncherCSettings::texture_filter, 1, "Bilinear"},
      {launcher_model_texture_filter_label, &CorvaneLauncherCSettings::texture_filter, 0, "Nearest"},
      {launcher_model_fmv_filter_label, &CorvaneLauncherCSettings::fmv_filter, 3, "Sharp"},
      {launcher_model_fmv_filter_label, &CorvaneLauncherCSettings::fmv_filter, 9, "Bicubic"},
      {launcher_model_interp_fps_label, &CorvaneLauncherCSettings::interp_fps, 0, "Display refresh"},
      {launcher_model_interp_fps_label, &CorvaneLauncherCSettings::interp_fps, 144, "144 fps"},
      {launcher_model_rewind_depth_label, &CorvaneLauncherCSettings::rewind_depth, 150, "150"},
      {launcher_model_rewind_depth_label, &CorvaneLauncherCSettings::rewind_depth, 75, "50"},
      {launcher_model_rewind_interval_label, &CorvaneLauncherCSettings::rewind_interval, 30, "30"},
      {launcher_model_rewind_interval_label, &CorvaneLauncherCSettings::rewind_interval, 7, "15"},
      {launcher_model_vsync_label, &CorvaneLauncherCSettings::vsync, 2, "Off"},
      {launcher_model_vsync_label, &CorvaneLauncherCSettings::vsync, 3, "Adaptive"},
      {launcher_model_vsync_label, &CorvaneLauncherCSettings::vsync, 0, "On"},
      {launcher_model_fullscreen_label, &CorvaneLauncherCSettings::fullscreen, 1, "Borderless"},
      {launcher_model_fullscreen_label, &CorvaneLauncherCSettings::fullscreen, 5, "Exclusive"},
      {launcher_model_fullscreen_label, &CorvaneLauncherCSettings::fullscreen, -2, "Off"},
      {launcher_model_ws_cells_label, &CorvaneLauncherCSettings::ws_cells, 0, "8 cells"},
      {launcher_model_ws_cells_label, &CorvaneLauncherCSettings::ws_cells, 40, "16 cells"},
      {launcher_model_ws_cells_label, &CorvaneLauncherCSettings::ws_cells, -2, "1 cells"},
      {launcher_model_screen_kind_label, &CorvaneLauncherCSettings::screen_kind, 2, "Composite"},
      {launcher_model_screen_kind_label, &CorvaneLauncherCSettings::screen_kind, 9, "Trinitron"},
      {launcher_model_screen_kind_label, &CorvaneLauncherCSettings::screen_kind, -1, "Raw"},
      {launcher_model_aspect_label, &CorvaneLauncherCSettings::aspect_index, 2, "21:9 (Ultrawide)"},
      {launcher_model_aspect_label, &CorvaneLauncherCSettings::aspect_index, 7, "21:9 (Ultrawide)"},
      {launcher_model_display_layout_label, &CorvaneLauncherCSettings::layout_index, 1, "Default"},
      {launcher_model_language_label, &CorvaneLauncherCSettings::language, 0, ""},
  };
  for (const auto& row : rows) {
    auto m = make_model();
    m->settings.*row.field = row.value;
    // The label is wrapped in a std::string because EXPECT_EQ on two char pointers would compare
    // addresses, not text.
    EXPECT_EQ(std::string(row.label(m.get())), row.text) << row.value;
  }
  auto m = make_model();
  // The dead zone is checked outside the table because it is an array element, which the Field
  // pointer cannot name. Its label limits 70 to 50, although the cycle sends 70 to 0.
  m->settings.deadzone_pct[0] = 70;
  EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
  m->settings.deadzone_pct[0] = 35;
  EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "35%");
}

// The height is the width times the ratio's lower term over its upper term, with the fraction
// dropped: 1280 x 9 / 16 = 720 and 1600 x 3 / 4 = 1200. Width 0 counts as 960 and aspect -1 as
// 4:3, which gives 720. Aspect 5 counts as the last ratio, 21:9. The two escaped bytes in the
// texts are the UTF-8 multiplication sign, and the space after them also ends the hex escape.
TEST(LauncherModelDisplay, WindowSizeLabelDerivesTheHeightFromTheAspect) {
  const struct {
    int32_t width;
    int32_t aspect;
    const char* text;
  } rows[] = {
      {1920, 2, "1920 \xC3\x97 822"},  // 1920 x 9 / 21 = 822.86
      {1280, 1, "1280 \xC3\x97 720"},
      {1600, 0, "1600 \xC3\x97 1200"},
      {0, -1, "960 \xC3\x97 720"},
      {1920, 5, "1920 \xC3\x97 822"},
  };
  for (const auto& row : rows) {
    auto m = make_model();
    m->settings.window_width = row.width;
    m->settings.aspect_index = row.aspect;
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), row.text) << row.width << " " << row.aspect;
  }
}

TEST(LauncherModelDisplay, RendererLabelAndToggleFollowTheRendererList) {
  const char* const names[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
  auto m = make_model();
  // The model is given a pointer and a separate count, so the array must outlive its use and the
  // two must be changed together.
  m->renderer_names = names;
  m->renderer_name_count = 3;
  // Index 5 lies past the three names. The label shows the last name for it, and the toggle must
  // bring it back into the list.
  m->settings.renderer = 5;
  EXPECT_STREQ(launcher_model_renderer_label(m.get()), "Vulkan");
  launcher_model_toggle_renderer(m.get());
  EXPECT_EQ(m->settings.renderer, 0);  // (5 + 1) mod 3
  launcher_model_toggle_renderer(m.get());
  launcher_model_toggle_renderer(m.get());
  EXPECT_EQ(m->settings.renderer, 2);
  launcher_model_toggle_renderer(m.get());
  EXPECT_EQ(m->settings.renderer, 0);
  EXPECT_STREQ(launcher_model_renderer_label(m.get()), "Software");

  // Without a list: the profile's two labels, else the built-in ones.
  auto bare = make_model();
  // With neither a list nor a profile there are two built-in names, and index 1 reads plain
  // "OpenGL", not the longer text used in the list above.
  bare->settings.renderer = 1;
  EXPECT_STREQ(launcher_model_renderer_label(bare.get()), "OpenGL");
  bare->settings.renderer = 0;
  EXPECT_STREQ(launcher_model_renderer_label(bare.get()), "Software");
  bare->profile = &kSystemProfileNes;
  // A profile has its own labels, and index 3 must settle on the second one instead of reading
  // further along the array.
  bare->settings.renderer = 3;
  EXPECT_STREQ(launcher_model_renderer_label(bare.get()), kSystemProfileNes.renderer_labels[1]);
}

// One three-way choice is spread over two settings, linear_filter and sharp_scaling. The walk
// takes a fourth step after returning to "Nearest", because a sharp flag left set would only show
// up on the second round.
TEST(LauncherModelDisplay, ScalingFilterWalksNearestLinearSharp) {
  auto m = make_model();
  // The sharp step exists only while this flag is set. With it off, the gate test shows the same
  // cycle leaving linear_filter at 0.
  m->sharp_scaling_offered = 1;
  const char* const walk[] = {"Linear", "Sharp fractional", "Nearest", "Linear"};
  EXPECT_STREQ(launcher_model_scaling_filter_label(m.get()), "Nearest");
  for (const char* label : walk) {
    launcher_model_cycle_scaling_filter(m.get());
    EXPECT_STREQ(launcher_model_scaling_filter_label(m.get()), label);
  }
  // Switching linear filtering on ends sharp scaling.
  m->settings.linear_filter = 0;
  m->settings.sharp_scaling = 1;
  launcher_model_toggle_filter(m.get());
  EXPECT_EQ(m->settings.linear_filter, 1);
  EXPECT_EQ(m->settings.sharp_scaling, 0);
  // Without the sharp option the flag is left to itself.
  m->sharp_scaling_offered = 0;
  m->settings.linear_filter = 0;
  m->settings.sharp_scaling = 1;
  launcher_model_toggle_filter(m.get());
  EXPECT_EQ(m->settings.sharp_scaling, 1);
}

TEST(LauncherModelDisplay, ScreenKindWrapsOverTheProfileOrBuiltInKinds) {
  auto m = make_model();
  m->settings.screen_kind = 3;
  // The return value is 1 when the step wrapped to the first kind and 0 otherwise; it is not the
  // new index. From 3, the last of the four built-in kinds, the index becomes 0 and the call
  // returns 1. The next call moves to 1 and returns 0.
  EXPECT_EQ(launcher_model_cycle_screen_kind(m.get()), 1);
  EXPECT_EQ(m->settings.screen_kind, 0);
  EXPECT_EQ(launcher_model_cycle_screen_kind(m.get()), 0);
  EXPECT_EQ(m->settings.screen_kind, 1);
  // A negative index counts as the first kind before the step, so -4 ends on 1.
  m->settings.screen_kind = -4;
  launcher_model_cycle_screen_kind(m.get());
  EXPECT_EQ(m->settings.screen_kind, 1);
  // The number of kinds comes from the profile once there is one, so index 3, which wrapped above,
  // now moves on to 4 and the wrap comes after 6.
  m->profile = &kSystemProfileGb;  // seven kinds
  m->settings.screen_kind = 3;
  EXPECT_EQ(launcher_model_cycle_screen_kind(m.get()), 0);
  EXPECT_EQ(m->settings.screen_kind, 4);
  m->settings.screen_kind = 6;
  EXPECT_EQ(launcher_model_cycle_screen_kind(m.get()), 1);
  EXPECT_STREQ(launcher_model_screen_kind_label(m.get()), kSystemProfileGb.screen_kinds[0]);
}

// The call returns the new cell count, or 0 when the setting is not available. The two cannot be
// confused, because an accepted count stays between 1 and 16.
TEST(LauncherModelDisplay, WidescreenCellsNeedAProfileThatOffersThem) {
  auto m = make_model();
  m->settings.ws_cells = 4;
  EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), 1), 0);
  // Having a profile is not enough: this one does not offer the cells, so the call still returns 0
  // and the count stays at 4.
  m->profile = &kSystemProfilePsx;
  EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), 1), 0);
  EXPECT_EQ(m->settings.ws_cells, 4);
  m->profile = &kSystemProfileGenesis;
  const struct {
    int32_t from;
    int delta;
    int32_t to;
  } rows[] = {{0, 3, 11}, {15, 5, 16}, {2, -5, 1}, {4, 1, 5}};
  for (const auto& row : rows) {
    m->settings.ws_cells = row.from;
    EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), row.delta), row.to);
    EXPECT_EQ(m->settings.ws_cells, row.to);
  }
}

// Setting a path also changes two other settings, present_mode to 2 and renderer to 1. Code that
// sets a shader must therefore expect the user's renderer choice to change with it.
TEST(LauncherModelDisplay, ShaderPathSwitchesToThePresetRenderer) {
  auto m = make_model();
  m->shader_offered = 1;
  launcher_model_set_shader_path(m.get(), "crt.glslp");
  EXPECT_STREQ(m->settings.shader_path, "crt.glslp");
  EXPECT_EQ(m->settings.present_mode, 2);
  EXPECT_EQ(m->settings.renderer, 1);
  // A path of 700 characters is cut to its first 511, which with the terminating zero makes 512
  // bytes. The cut is silent, so a longer path would name a different file.
  const std::string long_path(700, 'p');
  launcher_model_set_shader_path(m.get(), long_path.c_str());
  EXPECT_EQ(std::string(m->settings.shader_path), long_path.substr(0, 511));
  // present_mode is put back to 0 so the next check can tell whether a null path touches it. Null
  // must only empty the path, without switching the presentation to 2 again.
  m->settings.present_mode = 0;
  launcher_model_set_shader_path(m.get(), nullptr);
  EXPECT_STREQ(m->settings.shader_path, "");
  EXPECT_EQ(m->settings.present_mode, 0);
  // The path was already empty here, so a new one is set first to give the clear something to
  // remove.
  launcher_model_set_shader_path(m.get(), "a");
  launcher_model_clear_shader_path(m.get());
  EXPECT_STREQ(m->settings.shader_path, "");
}

TEST(LauncherModelDisplay, TogglesReturnTheirNewValue) {
  auto m = make_model();
  EXPECT_EQ(launcher_model_toggle_skip_fmv(m.get()), 1);
  EXPECT_EQ(launcher_model_toggle_turbo_loads(m.get()), 1);
  EXPECT_EQ(launcher_model_toggle_frame_interp(m.get()), 1);
  EXPECT_EQ(launcher_model_toggle_frame_interp(m.get()), 0);
  // The toggle only knows off and on: 2 goes to 0 and the next call gives 1, so the earlier mode 2
  // is not restored. Mode 2 is the one whose label is "Exclusive".
  m->settings.fullscreen = 2;
  EXPECT_EQ(launcher_model_toggle_fullscreen(m.get()), 0);
  EXPECT_EQ(launcher_model_toggle_fullscreen(m.get()), 1);
  // Geometry correction is reported as inert only while it is switched on and supersampling is 1.
  // Switched off, or with supersampling at 2, the answer is 0.
  m->settings.supersampling = 1;
  EXPECT_EQ(launcher_model_geometry_correction_inert(m.get()), 0);
  EXPECT_EQ(launcher_model_toggle_geometry_correction(m.get()), 1);
  EXPECT_EQ(launcher_model_geometry_correction_inert(m.get()), 1);
  m->settings.supersampling = 2;
  EXPECT_EQ(launcher_model_geometry_correction_inert(m.get()), 0);
  // The volume stays between 0 and 100: 95 + 10 stops at 100, and 100 - 130 stops at 0.
  m->settings.volume = 95;
  launcher_model_volume_delta(m.get(), 10);
  EXPECT_EQ(m->settings.volume, 100);
  launcher_model_volume_delta(m.get(), -130);
  EXPECT_EQ(m->settings.volume, 0);
}

// An index outside the list is limited before use, both for labels and for steps. Language 9 reads
// as the last name. Layout -4 counts as 0 and steps to 1, whereas a plain (-4 + 1) % 2 would give
// -1 in C++, an index before the array.
TEST(LauncherModelDisplay, ListsCycleAndLabelByClampedIndex) {
  const char* const languages[] = {"English", "Deutsch"};
  const char* const layouts[] = {"Stacked", "Side by side"};
  auto m = make_model();
  m->language_names = languages;
  m->language_count = 2;
  m->layout_names = layouts;
  m->layout_count = 2;
  m->settings.language = 1;
  launcher_model_cycle_language(m.get());
  EXPECT_EQ(m->settings.language, 0);
  m->settings.language = 9;
  EXPECT_STREQ(launcher_model_language_label(m.get()), "Deutsch");
  m->settings.layout_index = -4;
  launcher_model_cycle_display_layout(m.get());
  EXPECT_EQ(m->settings.layout_index, 1);
  EXPECT_STREQ(launcher_model_display_layout_label(m.get()), "Side by side");
  launcher_model_cycle_display_layout(m.get());
  EXPECT_EQ(m->settings.layout_index, 0);
}

// One model set-up for the view-mode and aspect walks.
struct Display {
  // Bit i offers ratio i, so 0x6 offers 16:9 and 21:9. Ratio 0, 4:3, stays in the walk even
  // without its bit.
  uint32_t mask;
  // When set, the three names replace the ratios, and the walk is the same whether the mask is 0x6
  // or 0.
  bool names;
  bool widescreen_offered;
  bool adaptive_offered;
};

std::unique_ptr<LauncherModel> display_model(const Display& d) {
  // The array is static because the model keeps a pointer to it after this function returns; an
  // ordinary local array would leave that pointer dangling.
  static const char* const kNames[] = {"Tall", "Wide", "Ultra"};
  auto m = make_model();
  m->aspect_mask = d.mask;
  if (d.names) {
    m->aspect_names = kNames;
    m->aspect_name_count = 3;
  }
  m->widescreen_offered = d.widescreen_offered;
  m->adaptive_view_offered = d.adaptive_offered;
  return m;
}

// The walk takes its steps from the first source present: the names, then the ratios in the mask,
// then "Native" with "16:9 fixed" if widescreen is offered. "Adaptive" comes last where it is
// offered, and then the walk starts again. The last row offers widescreen as well, yet "16:9
// fixed" must not appear among the names.
TEST(LauncherModelDisplay, ViewModeWalks) {
  const struct {
    const char* what;
    Display display;
    // A nullptr ends the shorter walks. Each row includes the step back to its first label, so the
    // wrap is tested too.
    const char* labels[6];  // the label before the first step and after each step
  } rows[] = {
      {"mask 0, widescreen and adaptive", {0, false, true, true},
       {"Native", "16:9 fixed", "Adaptive", "Native", "16:9 fixed", nullptr}},
      {"mask 0, widescreen only", {0, false, true, false}, {"Native", "16:9 fixed", "Native", nullptr}},
      {"mask 0, adaptive only", {0, false, false, true}, {"Native", "Adaptive", "Native", nullptr}},
      {"mask 0, neither", {0, false, false, false}, {"Native", "Native", nullptr}},
      {"bits 1 and 2, adaptive", {0x6, false, false, true},
       {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)", nullptr}},
      {"bits 1 and 2", {0x6, false, false, false},
       {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "4:3 (Native)", nullptr}},
      {"bit 2 only", {0x4, false, false, false}, {"4:3 (Native)", "21:9 (Ultrawide)", "4:3 (Native)", nullptr}},
      {"names, adaptive", {0x6, true, false, true}, {"Tall", "Wide", "Ultra", "Adaptive", "Tall", nullptr}},
      {"names", {0, true, true, false}, {"Tall", "Wide", "Ultra", "Tall", nullptr}},
  };
  for (const auto& row : rows) {
    auto m = display_model(row.display);
    EXPECT_STREQ(launcher_model_view_mode_label(m.get()), row.labels[0]) << row.what;
    // The loop stops at the nullptr, and the limit of 6 keeps it inside the array should a row
    // ever use all six places.
    for (int step = 1; step < 6 && row.labels[step]; ++step) {
      launcher_model_cycle_view_mode(m.get());
      EXPECT_STREQ(launcher_model_view_mode_label(m.get()), row.labels[step]) << row.what << " step " << step;
    }
  }
}

TEST(LauncherModelDisplay, ViewModeKeepsTheRatioWhenItSwitchesToAdaptive) {
  auto m = display_model({0x6, false, false, true});
  // Ratio 2 is the last one in the mask, so the next step is adaptive view. The ratio has to stay
  // at 2 during that step and goes back to 0 only when adaptive view is left.
  m->settings.aspect_index = 2;
  launcher_model_cycle_view_mode(m.get());
  EXPECT_EQ(m->settings.adaptive_view, 1);
  EXPECT_EQ(m->settings.aspect_index, 2);
  launcher_model_cycle_view_mode(m.get());
  EXPECT_EQ(m->settings.adaptive_view, 0);
  EXPECT_EQ(m->settings.aspect_index, 0);
  // "16:9 fixed" leaves widescreen off when it moves on to adaptive view.
  auto fixed = display_model({0, false, true, true});
  // Fixed widescreen and adaptive view are separate flags of which this walk leaves only one on,
  // so moving to the second must also clear the first.
  launcher_model_cycle_view_mode(fixed.get());
  EXPECT_EQ(fixed->settings.widescreen, 1);
  launcher_model_cycle_view_mode(fixed.get());
  EXPECT_EQ(fixed->settings.widescreen, 0);
  EXPECT_EQ(fixed->settings.adaptive_view, 1);
}

// The step goes to the next offered ratio and skips the others: with only bit 2 set, 0 goes to 2
// and 2 goes back to 0. Indices out of range are limited first, so -3 counts as 0 and gives 1,
// while 5 counts as 2 and gives 0. With no mask and no names the aspect stays where it is, as the
// row from 1 to 1 shows.
TEST(LauncherModelDisplay, AspectCycleStepsOfferedRatiosOrNames) {
  const struct {
    const char* what;
    Display display;
    int32_t from;
    int32_t to;
  } rows[] = {
      {"bit 1: 0", {0x2, false, false, false}, 0, 1},
      {"bit 1: 1", {0x2, false, false, false}, 1, 0},
      {"bit 2: 0", {0x4, false, false, false}, 0, 2},
      {"bit 2: 2", {0x4, false, false, false}, 2, 0},
      {"bits 1, 2: 1", {0x6, false, false, false}, 1, 2},
      {"bits 1, 2: negative", {0x6, false, false, false}, -3, 1},
      {"bits 1, 2: 5", {0x6, false, false, false}, 5, 0},
      {"bit 0 only", {0x1, false, false, false}, 0, 0},
      {"no mask", {0, false, false, false}, 1, 1},
      {"names: last", {0, true, false, false}, 2, 0},
      {"names: negative", {0, true, false, false}, -1, 1},
  };
  for (const auto& row : rows) {
    auto m = display_model(row.display);
    m->settings.aspect_index = row.from;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.aspect_index, row.to) << row.what;
  }
  // Adaptive view on in fullscreen holds the aspect.
  auto m = display_model({0x6, false, false, true});
  // It takes both settings to hold the aspect. Adaptive view is still on when fullscreen is
  // cleared below, and the cycle then steps from 0 to 1.
  m->settings.adaptive_view = 1;
  m->settings.fullscreen = 1;
  launcher_model_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.aspect_index, 0);
  m->settings.fullscreen = 0;
  launcher_model_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.aspect_index, 1);
}

TEST(LauncherModelDisplay, AspectOfferedFollowsTheMaskBits) {
  auto m = display_model({0x2, false, false, false});
  // Index 0 is offered although the mask 0x2 lacks bit 0, because 4:3 is the native ratio. Only
  // index 1 has its bit set; 2 and 3 are refused.
  const int offered[] = {1, 1, 0, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(launcher_model_aspect_offered(m.get(), i), offered[i]) << i;
  m->aspect_mask = 0x4;
  EXPECT_EQ(launcher_model_aspect_offered(m.get(), 1), 0);
  EXPECT_EQ(launcher_model_aspect_offered(m.get(), 2), 1);
  // A negative index must be refused before it is used as a shift count, since shifting by a
  // negative amount is undefined in C++.
  EXPECT_EQ(launcher_model_aspect_offered(m.get(), -1), 0);
}

}  // namespace
