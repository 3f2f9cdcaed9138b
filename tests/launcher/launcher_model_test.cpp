// The launcher model's views, name tables and console row, and the rule that
// every model operation accepts a null model.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_display.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_model_players.h"

namespace {

// One model runs through the rows in order, so an ignored value is checked against the view the
// rows before it left. 7 and -1 expect 6 because 6 was the last value taken, and 100 expects 0 for
// the same reason. Moving or removing a row can change what the following rows must expect.
TEST(LauncherModelView, SetViewTakesTheSevenViewsAndKeepsTheViewOtherwise) {
  // The first row sets a view before anything is compared, so the test does not rest on the view a
  // new model starts with.
  auto m = std::make_unique<LauncherModel>();
  const struct {
    int set;
    // The view expected after the call. It equals `set` for a value from 0 to 6 and otherwise
    // repeats the previous row's view.
    int view;
  } rows[] = {{5, 5}, {6, 6}, {7, 6}, {-1, 6}, {0, 0}, {100, 0}, {4, 4}};
  for (const auto& row : rows) {
    launcher_model_set_view(m.get(), row.set);
    // EXPECT lets the remaining rows run after a mismatch. Since the model is shared, one wrong
    // view can also fail the ignored rows behind it, so read the first failure first.
    EXPECT_EQ(m->view, row.view) << "set " << row.set;
  }
}

// The flag falls only on an accepted change from the netplay view to a different one. The steps
// take the cases in turn on one model: netplay to netplay keeps 1, a rejected number keeps 1,
// netplay to mods gives 0, and mods to settings leaves a hand-set 1 alone.
TEST(LauncherModelView, LeavingTheNetplayViewClearsTheLobbyFlag) {
  auto m = std::make_unique<LauncherModel>();
  // The view is entered before the flag is raised, so whatever entering does to the flag cannot
  // affect the checks below.
  launcher_model_set_view(m.get(), LAUNCHER_VIEW_NETPLAY);
  m->netplay_page_flag = 1;
  launcher_model_set_view(m.get(), LAUNCHER_VIEW_NETPLAY);  // entering it again keeps it
  EXPECT_EQ(m->netplay_page_flag, 1);
  // This ties the clearing to the range check: a setter that dropped the flag before rejecting 7
  // would leave the view right but fail the next line.
  launcher_model_set_view(m.get(), 7);  // ignored: still in the netplay view
  EXPECT_EQ(m->netplay_page_flag, 1);
  // The first accepted move away from netplay, and so the first call here that must clear the
  // flag.
  launcher_model_set_view(m.get(), LAUNCHER_VIEW_MODS);
  EXPECT_EQ(m->netplay_page_flag, 0);
  // From another view the flag is left alone.
  m->netplay_page_flag = 1;
  // The model is in the mods view by now. The flag surviving this move shows that the view being
  // left decides the clearing, not the one being entered.
  launcher_model_set_view(m.get(), LAUNCHER_VIEW_SETTINGS);
  EXPECT_EQ(m->netplay_page_flag, 1);
}

// Unlike the view setter, which ignores a bad number, opening the configuration pulls the player
// into 0 to 7 and goes on: 9 becomes 7, -2 becomes 0, and 3 passes unchanged. The view changes in
// all three cases.
TEST(LauncherModelView, OpenConfigShowsTheControllerViewForAClampedPlayer) {
  auto m = std::make_unique<LauncherModel>();
  const struct {
    int player;
    // The player expected after clamping, with 7 as the highest index and 0 as the lowest.
    int selected;
  } rows[] = {{3, 3}, {9, 7}, {-2, 0}};
  for (const auto& row : rows) {
    // Each row starts again from netplay with the flag up, because the previous call left the
    // controller view and a cleared flag. Without this reset the view and flag checks of the
    // second and third rows would hold even if the call did nothing to them.
    m->view = LAUNCHER_VIEW_NETPLAY;
    m->netplay_page_flag = 1;
    launcher_model_open_config(m.get(), row.player);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_CONTROLLER);
    EXPECT_EQ(m->selected_player, row.selected);
    // Opening the configuration counts as leaving the netplay view, so it has to follow the same
    // clearing rule as a direct view change.
    EXPECT_EQ(m->netplay_page_flag, 0);
  }
}

// The rows probe the edges of each table. Views end at 6, buttons at 11 and hotkeys at 15, and the
// next index of each must give the question mark. A negative index is tried on the view table.
// Adding an entry to a table moves its edge, so the matching row here has to move too.
TEST(LauncherModelNames, TablesAnswerTheirEntriesAndAQuestionMarkOutside) {
  const struct {
    // The three lookups share one signature, so a function pointer lets a single loop serve all
    // the tables.
    const char* (*lookup)(int);
    int i;
    const char* name;
  } rows[] = {
      {launcher_view_name, 0, "Dashboard"},       {launcher_view_name, 5, "Assist Tools"},
      {launcher_view_name, 6, "Credits"},         {launcher_view_name, 7, "?"},
      {launcher_view_name, -1, "?"},              {launcher_button_name, 0, "Up"},
      {launcher_button_name, 4, "A"},             {launcher_button_name, 11, "Select"},
      {launcher_button_name, 12, "?"},            {launcher_hotkey_name, 0, "Fullscreen"},
      {launcher_hotkey_name, 3, "Pause (dimmed)"}, {launcher_hotkey_name, 13, "Resume live solar"},
      {launcher_hotkey_name, 15, "Save states menu"}, {launcher_hotkey_name, 16, "?"},
  };
  // EXPECT_STREQ compares the characters, not the pointers, and reports a null result as a failure
  // instead of reading through it.
  for (const auto& row : rows) EXPECT_STREQ(row.lookup(row.i), row.name) << row.i;
}

// This pins the whole row field by field, so a deliberate change to the profile needs the same
// change here. Where a table is absent, the pointer is null and its count is 0, and both halves
// are checked together, as with the pad modes and the screen kinds.
TEST(LauncherSystemProfiles, ThePlayStationRow) {
  const LauncherSystemProfile& p = kSystemProfilePsx;
  EXPECT_STREQ(p.id, "psx");
  EXPECT_STREQ(p.name, "PLAYSTATION");
  EXPECT_STREQ(p.binds_id, "psx");
  EXPECT_STREQ(p.media_noun, "Disc");
  // ASSERT, because the loop below reads entries 0 to 23; a different count ends the test before
  // that.
  ASSERT_EQ(p.button_count, 24);
  // The order is part of the check, since a name's position is the index its entry must carry:
  // "Up" is 0, "Select" is 15, the left stick takes 16 to 19 and the right stick 20 to 23.
  const char* const buttons[24] = {"Up",         "Down",         "Left",         "Right",         "Triangle",
                                   "Circle",     "Cross",        "Square",       "L1",            "L2",
                                   "R1",         "R2",           "L3",           "R3",            "Start",
                                   "Select",     "L-Stick Up",   "L-Stick Down", "L-Stick Left",  "L-Stick Right",
                                   "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};
  for (int i = 0; i < 24; ++i) {
    EXPECT_STREQ(p.pad_buttons[i].name, buttons[i]);
    // The stored index must match the entry's place in the table, so inserting or reordering a
    // button means renumbering the ones after it.
    EXPECT_EQ(p.pad_buttons[i].index, i);
  }
  EXPECT_STREQ(p.pad_art, "pad.tga");
  EXPECT_STREQ(p.pad_art_analog, "pad_analog.tga");
  EXPECT_STREQ(p.pad_art_digital, "pad_digital.tga");
  EXPECT_EQ(p.max_players, 8);
  EXPECT_EQ(p.key_slots, 2);
  EXPECT_EQ(p.pad_modes, nullptr);
  EXPECT_EQ(p.pad_mode_count, 0);
  EXPECT_EQ(p.save_panel, 2);
  EXPECT_EQ(p.ws_cells_offered, 0);
  EXPECT_EQ(p.disc_media, 1);
  EXPECT_EQ(p.verify_media, nullptr);
  // Hotkeys 0, 4, 7, 8, 9 and 15.
  EXPECT_EQ(p.hotkey_mask, (1u << 0) | (1u << 4) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 15));
  // Joins a list of C strings into one text so that content and order are compared in a single
  // check. The list carries no count: the walk stops at a null entry, so the terminator is
  // required, and the list pointer itself must not be null.
  const auto panels = [](const char* const* list) {
    std::string all;
    // The comma goes in only once something has been collected, so "game", "controller" and "save"
    // become "game,controller,save" with no comma at either end. A list holding just the
    // terminator gives an empty text.
    for (; *list; ++list) all += std::string(all.empty() ? "" : ",") + *list;
    return all;
  };
  EXPECT_EQ(panels(p.panels_dashboard), "game,controller,save");
  EXPECT_EQ(panels(p.panels_settings), "video,audio,input,system,hotkeys");
  EXPECT_EQ(panels(p.panels_controller), "controller_config");
  EXPECT_EQ(p.screen_kinds, nullptr);
  EXPECT_EQ(p.screen_kind_count, 0);
  // ASSERT again, as the three patterns are read by index right after it.
  ASSERT_EQ(p.file_pattern_count, 3);
  EXPECT_STREQ(p.file_patterns[0], "*.cue");
  EXPECT_STREQ(p.file_patterns[1], "*.bin");
  EXPECT_STREQ(p.file_patterns[2], "*.car");
  // The text repeats the three extensions of the patterns above in the same order, so the two need
  // to change together.
  EXPECT_STREQ(p.file_filter_name, "PlayStation disc (.cue/.bin/.car)");
  EXPECT_EQ(p.renderer_labels, nullptr);
  EXPECT_EQ(p.audio_panel, 0);
  EXPECT_STREQ(p.brand_art, "brand_psx.tga");
}

// The loop covers what these rows have in common, with "ROM" as the noun, no disc media and no
// verify entry, plus the values that differ by row. The checks after the loop pick out fields that
// only some of the profiles set in a special way.
TEST(LauncherSystemProfiles, TheOtherRows) {
  const struct {
    // A pointer, so the checks read the profile objects themselves and not copies.
    const LauncherSystemProfile* p;
    const char* id;
    const char* name;
    int buttons;
    int players;
  } rows[] = {
      {&kSystemProfileSnes, "snes", "SUPER NINTENDO", 12, 2},
      {&kSystemProfileN64, "n64", "NINTENDO 64", 18, 4},
      {&kSystemProfileGba, "gba", "GAME BOY ADVANCE", 10, 1},
      {&kSystemProfileNes, "nes", "NINTENDO ENTERTAINMENT SYSTEM", 8, 2},
      {&kSystemProfileGenesis, "genesis", "SEGA GENESIS", 12, 2},
      {&kSystemProfileGb, "gb", "GAME BOY", 8, 1},
      {&kSystemProfileGbc, "gbc", "GAME BOY COLOR", 8, 1},
      {&kSystemProfileNds, "nds", "NINTENDO DS", 12, 1},
      {&kSystemProfile_smsgg, "smsgg", "MASTER SYSTEM", 12, 2},
      {&kSystemProfile_vb, "vb", "VIRTUAL BOY", 12, 2},
  };
  for (const auto& row : rows) {
    EXPECT_STREQ(row.p->id, row.id);
    EXPECT_STREQ(row.p->name, row.name);
    // The id is added to the message because one source line serves every row, and two bare
    // numbers would not tell which profile failed.
    EXPECT_EQ(row.p->button_count, row.buttons) << row.id;
    EXPECT_EQ(row.p->max_players, row.players) << row.id;
    EXPECT_STREQ(row.p->media_noun, "ROM") << row.id;
    EXPECT_EQ(row.p->disc_media, 0) << row.id;
    EXPECT_EQ(row.p->verify_media, nullptr) << row.id;
    // The same rule as for the PlayStation row: each button's index equals its position, counted
    // here up to the number the table expects.
    for (int i = 0; i < row.buttons; ++i) EXPECT_EQ(row.p->pad_buttons[i].index, i) << row.id;
  }
  // The key bindings id may be null, in contrast to the PlayStation row, which names its own.
  EXPECT_EQ(kSystemProfileSnes.binds_id, nullptr);
  EXPECT_EQ(kSystemProfileSnes.file_pattern_count, 4);
  EXPECT_STREQ(kSystemProfileN64.pad_art, "pad_n64.tga");
  EXPECT_EQ(kSystemProfileGba.screen_kind_count, 5);
  EXPECT_EQ(kSystemProfileGb.screen_kind_count, 7);
  EXPECT_EQ(kSystemProfileGbc.screen_kind_count, 7);
  EXPECT_NE(kSystemProfileNes.renderer_labels, nullptr);
  // ASSERT protects the reads of modes 0 and 1 below.
  ASSERT_EQ(kSystemProfileGenesis.pad_mode_count, 2);
  EXPECT_EQ(kSystemProfileGenesis.pad_modes[0].mode, 0);
  EXPECT_STREQ(kSystemProfileGenesis.pad_modes[0].label, "3-Button");
  // The smaller mode uses 8 of the profile's 12 buttons, while the second mode's 12 equals the
  // full button count checked in the loop above. The mode numbers also match their positions, 0
  // and 1.
  EXPECT_EQ(kSystemProfileGenesis.pad_modes[0].button_count, 8);
  EXPECT_EQ(kSystemProfileGenesis.pad_modes[1].mode, 1);
  EXPECT_STREQ(kSystemProfileGenesis.pad_modes[1].label, "6-Button");
  EXPECT_EQ(kSystemProfileGenesis.pad_modes[1].button_count, 12);
  // Only a non-zero value is required here, where the PlayStation row must have exactly 0.
  EXPECT_NE(kSystemProfileGenesis.ws_cells_offered, 0);
}

// Every operation with a null model: nothing happens and the neutral value
// comes back (0 for numbers, an empty text for labels unless a label names
// its own).
TEST(LauncherModelNull, EveryOperationGivesItsNeutralValue) {
  using Call = std::function<std::string()>;
  // Turns integer results into text, so that numbers, labels and calls without a result all fit
  // one table of strings.
  const auto n = [](int v) { return std::to_string(v); };
  // A typed null pointer shared by all rows. The lambdas capture it and `n` by reference, which
  // holds because they are called before this test's scope ends.
  auto* const m = static_cast<LauncherModel*>(nullptr);
  const struct {
    const char* op;
    // An operation that returns nothing is wrapped to give an empty string. For those rows the
    // comparison cannot fail, so what they test is that the call comes back at all with a null
    // model.
    Call call;
    // The text the call must produce. Most labels give "", but the view mode gives "Native" and
    // the FMV filter "Bicubic", while the selected disc gives "-1", since 0 is a usable disc
    // index. A label has to return a real string even then, because building a std::string from a
    // null pointer is undefined.
    const char* neutral;
  } rows[] = {
      {"set_view", [&] { launcher_model_set_view(m, 1); return std::string(); }, ""},
      {"open_config", [&] { launcher_model_open_config(m, 1); return std::string(); }, ""},
      {"cycle_scale", [&] { launcher_model_cycle_scale(m); return std::string(); }, ""},
      {"toggle_filter", [&] { launcher_model_toggle_filter(m); return std::string(); }, ""},
      {"cycle_scaling_filter", [&] { launcher_model_cycle_scaling_filter(m); return std::string(); }, ""},
      {"toggle_affine_filter", [&] { launcher_model_toggle_affine_filter(m); return std::string(); }, ""},
      {"toggle_widescreen", [&] { launcher_model_toggle_widescreen(m); return std::string(); }, ""},
      {"toggle_adaptive_view", [&] { launcher_model_toggle_adaptive_view(m); return std::string(); }, ""},
      {"cycle_view_mode", [&] { launcher_model_cycle_view_mode(m); return std::string(); }, ""},
      {"cycle_aspect", [&] { launcher_model_cycle_aspect(m); return std::string(); }, ""},
      {"cycle_display_layout", [&] { launcher_model_cycle_display_layout(m); return std::string(); }, ""},
      {"ws_cells_delta", [&] { return n(launcher_model_ws_cells_delta(m, 3)); }, "0"},
      {"cycle_freq", [&] { launcher_model_cycle_freq(m); return std::string(); }, ""},
      {"volume_delta", [&] { launcher_model_volume_delta(m, 5); return std::string(); }, ""},
      {"cycle_window_size", [&] { launcher_model_cycle_window_size(m); return std::string(); }, ""},
      {"toggle_renderer", [&] { launcher_model_toggle_renderer(m); return std::string(); }, ""},
      {"cycle_supersampling", [&] { launcher_model_cycle_supersampling(m); return std::string(); }, ""},
      {"cycle_aa", [&] { launcher_model_cycle_aa(m); return std::string(); }, ""},
      {"toggle_texture_filter", [&] { launcher_model_toggle_texture_filter(m); return std::string(); }, ""},
      {"cycle_fmv_filter", [&] { launcher_model_cycle_fmv_filter(m); return std::string(); }, ""},
      {"set_shader_path", [&] { launcher_model_set_shader_path(m, "a.glslp"); return std::string(); }, ""},
      {"clear_shader_path", [&] { launcher_model_clear_shader_path(m); return std::string(); }, ""},
      {"toggle_geometry_correction", [&] { return n(launcher_model_toggle_geometry_correction(m)); }, "0"},
      {"geometry_correction_inert", [&] { return n(launcher_model_geometry_correction_inert(m)); }, "0"},
      {"toggle_perspective_texturing",
       [&] { launcher_model_toggle_perspective_texturing(m); return std::string(); }, ""},
      {"cycle_screen_kind", [&] { return n(launcher_model_cycle_screen_kind(m)); }, "0"},
      {"toggle_frame_interp", [&] { return n(launcher_model_toggle_frame_interp(m)); }, "0"},
      {"cycle_interp_fps", [&] { launcher_model_cycle_interp_fps(m); return std::string(); }, ""},
      {"toggle_spu_hq", [&] { launcher_model_toggle_spu_hq(m); return std::string(); }, ""},
      {"toggle_rewind_enabled", [&] { launcher_model_toggle_rewind_enabled(m); return std::string(); }, ""},
      {"cycle_rewind_depth", [&] { launcher_model_cycle_rewind_depth(m); return std::string(); }, ""},
      {"cycle_rewind_interval", [&] { launcher_model_cycle_rewind_interval(m); return std::string(); }, ""},
      {"cycle_vsync", [&] { launcher_model_cycle_vsync(m); return std::string(); }, ""},
      {"toggle_skip_fmv", [&] { return n(launcher_model_toggle_skip_fmv(m)); }, "0"},
      {"toggle_turbo_loads", [&] { return n(launcher_model_toggle_turbo_loads(m)); }, "0"},
      {"cycle_fullscreen", [&] { launcher_model_cycle_fullscreen(m); return std::string(); }, ""},
      {"toggle_fullscreen", [&] { return n(launcher_model_toggle_fullscreen(m)); }, "0"},
      {"cycle_language", [&] { launcher_model_cycle_language(m); return std::string(); }, ""},
      {"cycle_deadzone_pct", [&] { return n(launcher_model_cycle_deadzone_pct(m)); }, "0"},
      {"scale_label", [&] { return std::string(launcher_model_scale_label(m)); }, ""},
      {"scaling_filter_label", [&] { return std::string(launcher_model_scaling_filter_label(m)); }, ""},
      {"view_mode_label", [&] { return std::string(launcher_model_view_mode_label(m)); }, "Native"},
      {"aspect_label", [&] { return std::string(launcher_model_aspect_label(m)); }, ""},
      {"display_layout_label", [&] { return std::string(launcher_model_display_layout_label(m)); }, ""},
      {"ws_cells_label", [&] { return std::string(launcher_model_ws_cells_label(m)); }, ""},
      {"freq_label", [&] { return std::string(launcher_model_freq_label(m)); }, ""},
      {"window_size_label", [&] { return std::string(launcher_model_window_size_label(m)); }, ""},
      {"renderer_label", [&] { return std::string(launcher_model_renderer_label(m)); }, ""},
      {"supersampling_label", [&] { return std::string(launcher_model_supersampling_label(m)); }, ""},
      {"aa_label", [&] { return std::string(launcher_model_aa_label(m)); }, ""},
      {"texture_filter_label", [&] { return std::string(launcher_model_texture_filter_label(m)); }, ""},
      {"fmv_filter_label", [&] { return std::string(launcher_model_fmv_filter_label(m)); }, "Bicubic"},
      {"screen_kind_label", [&] { return std::string(launcher_model_screen_kind_label(m)); }, ""},
      {"interp_fps_label", [&] { return std::string(launcher_model_interp_fps_label(m)); }, ""},
      {"rewind_depth_label", [&] { return std::string(launcher_model_rewind_depth_label(m)); }, ""},
      {"rewind_interval_label", [&] { return std::string(launcher_model_rewind_interval_label(m)); }, ""},
      {"vsync_label", [&] { return std::string(launcher_model_vsync_label(m)); }, ""},
      {"fullscreen_label", [&] { return std::string(launcher_model_fullscreen_label(m)); }, ""},
      {"language_label", [&] { return std::string(launcher_model_language_label(m)); }, ""},
      {"deadzone_pct_label", [&] { return std::string(launcher_model_deadzone_pct_label(m)); }, ""},
      {"aspect_offered", [&] { return n(launcher_model_aspect_offered(m, 0)); }, "0"},
      {"set_pad_mode", [&] { launcher_model_set_pad_mode(m, 0, 1); return std::string(); }, ""},
      {"active_button_count", [&] { return n(launcher_model_active_button_count(m, 0)); }, "0"},
      {"cycle_player_src", [&] { return n(launcher_model_cycle_player_src(m, 0)); }, "0"},
      {"deadzone_delta", [&] { launcher_model_deadzone_delta(m, 0, 5); return std::string(); }, ""},
      {"set_source", [&] { launcher_model_set_source(m, 0, 2, 1, "p", "g"); return std::string(); }, ""},
      {"set_mouse_source", [&] { launcher_model_set_mouse_source(m, 1); return std::string(); }, ""},
      {"set_mouse_sensitivity", [&] { launcher_model_set_mouse_sensitivity(m, 0.2f); return std::string(); }, ""},
      {"toggle_mouse_invert_x", [&] { launcher_model_toggle_mouse_invert_x(m); return std::string(); }, ""},
      {"toggle_mouse_invert_y", [&] { launcher_model_toggle_mouse_invert_y(m); return std::string(); }, ""},
      {"set_mouse_bind", [&] { launcher_model_set_mouse_bind(m, 0, 3); return std::string(); }, ""},
      {"set_gyro_sensitivity", [&] { launcher_model_set_gyro_sensitivity(m, 1.0f); return std::string(); }, ""},
      {"request_skip_toggle", [&] { launcher_model_request_skip_toggle(m); return std::string(); }, ""},
      {"skip_confirm", [&] { launcher_model_skip_confirm(m); return std::string(); }, ""},
      {"skip_cancel", [&] { launcher_model_skip_cancel(m); return std::string(); }, ""},
      {"begin_capture", [&] { return n(launcher_model_begin_capture(m, 0)); }, "0"},
      {"begin_capture_slot", [&] { return n(launcher_model_begin_capture_slot(m, 0, 1)); }, "0"},
      {"begin_pad_capture", [&] { return n(launcher_model_begin_pad_capture(m, 0)); }, "0"},
      {"begin_map_all", [&] { launcher_model_begin_map_all(m); return std::string(); }, ""},
      {"map_all_advance", [&] { launcher_model_map_all_advance(m); return std::string(); }, ""},
      {"begin_assist_capture", [&] { launcher_model_begin_assist_capture(m, 0, 0); return std::string(); }, ""},
      {"set_captured_key", [&] { launcher_model_set_captured_key(m, 4); return std::string(); }, ""},
      {"set_captured_pad", [&] { launcher_model_set_captured_pad(m, 4); return std::string(); }, ""},
      {"reset_player_bindings", [&] { launcher_model_reset_player_bindings(m, 0); return std::string(); }, ""},
      {"reset_assist_bindings", [&] { launcher_model_reset_assist_bindings(m); return std::string(); }, ""},
      {"cancel_capture", [&] { launcher_model_cancel_capture(m); return std::string(); }, ""},
      {"begin_hk_capture", [&] { launcher_model_begin_hk_capture(m, 0); return std::string(); }, ""},
      {"cancel_hk_capture", [&] { launcher_model_cancel_hk_capture(m); return std::string(); }, ""},
      {"begin_camera_capture", [&] { launcher_model_begin_camera_capture(m, 0); return std::string(); }, ""},
      {"cancel_camera_capture", [&] { launcher_model_cancel_camera_capture(m); return std::string(); }, ""},
      {"player_src_label", [&] { return std::string(launcher_model_player_src_label(m, 0)); }, ""},
      {"set_rom", [&] { return n(launcher_model_set_rom(m, "x.bin")); }, "0"},
      {"rom_path", [&] { return std::string(launcher_model_rom_path(m)); }, ""},
      {"effective_rom_path", [&] { return std::string(launcher_model_effective_rom_path(m)); }, ""},
      {"rom_verified", [&] { return n(launcher_model_rom_verified(m)); }, "0"},
      {"disc_count", [&] { return n(launcher_model_disc_count(m)); }, "0"},
      {"disc_selected", [&] { return n(launcher_model_disc_selected(m)); }, "-1"},
      {"disc_number", [&] { return n(launcher_model_disc_number(m, 0)); }, "0"},
      {"disc_label", [&] { return std::string(launcher_model_disc_label(m, 0)); }, ""},
      {"disc_path", [&] { return std::string(launcher_model_disc_path(m, 0)); }, ""},
      {"disc_suggested_name", [&] { return std::string(launcher_model_disc_suggested_name(m, 0)); }, ""},
      {"disc_ready", [&] { return n(launcher_model_disc_ready(m, 0)); }, "0"},
      {"discs_ready_count", [&] { return n(launcher_model_discs_ready_count(m)); }, "0"},
      {"select_disc", [&] { launcher_model_select_disc(m, 1); return std::string(); }, ""},
      {"set_disc_path", [&] { launcher_model_set_disc_path(m, 0, "x"); return std::string(); }, ""},
      {"autofill_sibling_discs", [&] { return n(launcher_model_autofill_sibling_discs(m)); }, "0"},
      {"refresh_bios_status", [&] { launcher_model_refresh_bios_status(m); return std::string(); }, ""},
      {"set_bios_path", [&] { launcher_model_set_bios_path(m, "b"); return std::string(); }, ""},
      {"request_bios_path", [&] { launcher_model_request_bios_path(m, "b"); return std::string(); }, ""},
      {"bios_confirm_cancel", [&] { launcher_model_bios_confirm_cancel(m); return std::string(); }, ""},
      {"bios_confirm_accept", [&] { launcher_model_bios_confirm_accept(m); return std::string(); }, ""},
      {"bios_blocks_play", [&] { return n(launcher_model_bios_blocks_play(m)); }, "0"},
      {"bios_play_prompt", [&] { launcher_model_bios_play_prompt(m); return std::string(); }, ""},
      {"bios_play_cancel", [&] { launcher_model_bios_play_cancel(m); return std::string(); }, ""},
      {"bios_play_use_openbios", [&] { launcher_model_bios_play_use_openbios(m); return std::string(); }, ""},
      {"can_launch", [&] { return n(launcher_model_can_launch(m)); }, "0"},
      {"netplay_disc_ok", [&] { return n(launcher_model_netplay_disc_ok(m)); }, "0"},
      {"persist_setup_sidecars", [&] { lm_persist_setup_sidecars(m); return std::string(); }, ""},
  };
  // The calls happen here and not while the table is built. std::string is compared with the C
  // string by content, and the operation's name in the message identifies the row. A new model
  // operation needs a row of its own above to be covered.
  for (const auto& row : rows) EXPECT_EQ(row.call(), row.neutral) << row.op;
}

}  // namespace
