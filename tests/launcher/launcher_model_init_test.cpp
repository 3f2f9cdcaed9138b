// Initialising the launcher model from a game description and a settings
// record, copying the settings back, and restoring factory defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_model_init.h"

namespace {

struct Init {
  CorvaneLauncherCGameInfo info{};
  CorvaneLauncherCSettings settings{};
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();

  // Gives every test a known console unless it overrides the name; per the rows below this selects
  // the PSX profile and a limit of 8 players.
  Init() { info.console_name = "PLAYSTATION"; }
  // Passes pointers to this object's own settings and info, so fields must be filled in before the
  // call. The returned reference belongs to this Init and ends with it.
  LauncherModel& run() {
    launcher_model_init(model.get(), &settings, &info, nullptr);
    return *model;
  }
};

TEST(LauncherModelInit, PlayerCountAndProfileFollowTheConsoleName) {
  // Name matching ignores case. The profile bounds the count: on PlayStation 12 becomes 8 and 0
  // becomes 2, while Genesis cuts 8 to 2 and N64 cuts 8 to 4. A name that matches nothing, such as
  // Dreamcast or an empty one, takes the PSX profile when a window size is offered and the SNES
  // one otherwise.
  const struct {
    const char* console;
    int players;
    bool display_switch;
    const LauncherSystemProfile* profile;
    int count;
  } rows[] = {
      {"PLAYSTATION", 0, false, &kSystemProfilePsx, 2},
      {"PLAYSTATION", 12, false, &kSystemProfilePsx, 8},
      {"playStation", 5, false, &kSystemProfilePsx, 5},
      {"Dreamcast", 6, true, &kSystemProfilePsx, 6},
      {"Dreamcast", 6, false, &kSystemProfileSnes, 2},
      {"", 4, true, &kSystemProfilePsx, 4},
      {"genesis", 8, false, &kSystemProfileGenesis, 2},
      {"NINTENDO 64", 8, false, &kSystemProfileN64, 4},
  };
  for (const auto& row : rows) {
    Init t;
    t.info.console_name = row.console;
    t.info.player_count = row.players;
    // This flag is all that differs between the two Dreamcast rows, so it alone moves the result
    // from PSX with 6 players to SNES with 2.
    t.info.window_size_offered = row.display_switch ? 1 : 0;
    LauncherModel& m = t.run();
    EXPECT_EQ(m.profile, row.profile) << row.console << " " << row.players;
    EXPECT_EQ(m.player_count, row.count) << row.console << " " << row.players;
  }
  // Without a game description: the 2-player row and no discs.
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  EXPECT_EQ(m->profile, &kSystemProfileSnes);
  EXPECT_EQ(m->player_count, 2);
  EXPECT_STREQ(m->title, "Unknown Game");
  EXPECT_EQ(m->disc_selected, -1);
}

TEST(LauncherModelInit, RewindSettingsKeepTheOfferedValues) {
  // A depth that is not offered falls back to 50 and an interval that is not offered to 15, each
  // judged on its own: {75, 30} keeps its interval, {100, 7} keeps its depth.
  const struct {
    int depth, interval;
    int want_depth, want_interval;
  } rows[] = {
      {75, 30, 50, 30}, {100, 7, 100, 15}, {200, 1, 200, 1}, {0, 15, 50, 15}, {150, 12, 150, 12},
  };
  for (const auto& row : rows) {
    Init t;
    t.settings.rewind_depth = row.depth;
    t.settings.rewind_interval = row.interval;
    LauncherModel& m = t.run();
    EXPECT_EQ(m.settings.rewind_depth, row.want_depth) << row.depth;
    EXPECT_EQ(m.settings.rewind_interval, row.want_interval) << row.interval;

    // Restoring defaults with the same values validates them the same way.
    Init d;
    // The defaults are passed by address; t is declared before d, so it is destroyed after it and
    // the pointer stays valid throughout the row.
    d.info.settings_defaults = &t.settings;
    LauncherModel& r = d.run();
    ASSERT_EQ(launcher_model_can_restore_defaults(&r), 1);
    launcher_model_request_restore_defaults(&r);
    EXPECT_EQ(r.restore_confirm_open, 1);
    // Moves the live depth away from the first four rows' wanted value, so the match after
    // restoring shows that the field was written again.
    r.settings.rewind_depth = 150;
    launcher_model_restore_defaults(&r);
    EXPECT_EQ(r.settings.rewind_depth, row.want_depth);
    EXPECT_EQ(r.settings.rewind_interval, row.want_interval);
    EXPECT_EQ(r.restore_confirm_open, 0);
  }
}

TEST(LauncherModelInit, RestoreWithoutDefaultsDoesNothing) {
  Init t;
  t.settings.volume = 40;
  LauncherModel& m = t.run();
  EXPECT_EQ(launcher_model_can_restore_defaults(&m), 0);
  launcher_model_request_restore_defaults(&m);
  EXPECT_EQ(m.restore_confirm_open, 0);
  // Differs from the stored 40, so a restore that fell back to the initial settings would show up
  // in the last check.
  m.settings.volume = 70;
  launcher_model_restore_defaults(&m);
  EXPECT_EQ(m.settings.volume, 70);
}

TEST(LauncherModelInit, MemoryCardSlotsKeepTheirSwitch) {
  // All four combinations are tried, so swapping the slots or copying one over the other would
  // fail the unequal rows.
  const int rows[][2] = {{0, 1}, {1, 0}, {0, 0}, {1, 1}};
  for (const auto& row : rows) {
    Init t;
    t.settings.memcard_enabled[0] = row[0];
    t.settings.memcard_enabled[1] = row[1];
    LauncherModel& m = t.run();
    EXPECT_EQ(m.settings.memcard_enabled[0], row[0]);
    EXPECT_EQ(m.settings.memcard_enabled[1], row[1]);
  }
}

TEST(LauncherModelInit, DisplaySettingsAreClampedToWhatIsOffered) {
  const char* const renderers[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
  const struct {
    int stored;
    // With three names the valid indexes are 0 to 2. Both 7 and -1 become 1 instead of the nearest
    // end, while 0 and 2 are kept.
    int want;
  } rows[] = {{7, 1}, {-1, 1}, {2, 2}, {0, 0}};
  for (const auto& row : rows) {
    Init t;
    t.info.renderer_offered = 1;
    t.info.renderer_names = renderers;
    t.info.renderer_name_count = 3;
    t.settings.renderer = row.stored;
    EXPECT_EQ(t.run().settings.renderer, row.want) << row.stored;
  }
  // Dead zones: player 1's value rounded down to a step of 5, for both players.
  const int zones[][3] = {{47, 53, 45}, {-3, 20, 0}, {60, 0, 50}, {25, 40, 25}};
  // The columns are player 1, player 2 and the wanted value. 47 rounds down to 45, -3 is raised to
  // 0 and 60 is cut to 50; player 2's own 53, 20, 0 or 40 is overwritten.
  for (const auto& z : zones) {
    Init t;
    t.info.deadzone_offered = 1;
    t.settings.deadzone_pct[0] = z[0];
    t.settings.deadzone_pct[1] = z[1];
    LauncherModel& m = t.run();
    EXPECT_EQ(m.settings.deadzone_pct[0], z[2]) << z[0];
    EXPECT_EQ(m.settings.deadzone_pct[1], z[2]) << z[0];
  }
}

TEST(LauncherModelInit, FirstUseOfTheMouseGivesPlayerOneKeyboardAndMouse) {
  Init t;
  t.info.mouse_offered = 1;
  t.settings.source[0] = 2;
  // A sensitivity of zero marks a mouse that was never set up. That triggers the defaults checked
  // below and also moves player 1 from source 2 to source 1.
  t.settings.mouse_sensitivity = 0.0f;
  LauncherModel& m = t.run();
  EXPECT_EQ(m.settings.source[0], 1);
  EXPECT_EQ(m.settings.kbm_enabled, 1);
  EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.06f);
  EXPECT_EQ(m.settings.mouse_invert_x, 0);
  EXPECT_EQ(m.settings.mouse_invert_y, 1);
  EXPECT_EQ(m.settings.mouse_bind[0], 0);
  EXPECT_EQ(m.settings.mouse_bind[1], 2);
  EXPECT_EQ(m.settings.mouse_bind[2], -1);

  // A stored sensitivity is only clamped.
  Init u;
  u.info.mouse_offered = 1;
  u.settings.mouse_sensitivity = 3.0f;
  u.settings.source[0] = 2;
  LauncherModel& n = u.run();
  EXPECT_FLOAT_EQ(n.settings.mouse_sensitivity, 0.5f);
  // The nonzero sensitivity counts as already set up, so the chosen source must survive.
  EXPECT_EQ(n.settings.source[0], 2);
}

TEST(LauncherModelInit, PadModesAndBindingNamesStartFromTheProfile) {
  Init t;
  t.info.pad_mode_selectable = 1;
  t.info.pad_mode_per_player = 1;
  // With a selectable mode, a stored 0 is replaced by 1, whereas player 2's stored 2 is kept.
  t.settings.pad_mode[0] = 0;
  t.settings.pad_mode[1] = 2;
  t.settings.source[2] = 1;
  t.settings.pad_mode[2] = 1;
  LauncherModel& m = t.run();
  EXPECT_EQ(m.settings.pad_mode[0], 1);
  EXPECT_EQ(m.settings.pad_mode[1], 2);
  EXPECT_EQ(m.settings.pad_mode[2], 2);  // a keyboard player plays digital
  EXPECT_STREQ(m.key_name[0][4], "X");
  EXPECT_STREQ(m.key_name[0][11], "RShift");
  EXPECT_STREQ(m.key_name[0][12], "(unbound)");
  // Only the first player starts with keyboard names; the second player's first slot is already
  // unbound.
  EXPECT_STREQ(m.key_name[1][0], "(unbound)");
  EXPECT_STREQ(m.pad_input_name[0][23], "(unbound)");

  Init f;
  f.info.pad_mode_selectable = 1;
  f.info.forced_pad_mode = 7;  // clamped to 2
  // Every slot is stored as 1, so finding 2 in all eight shows that the forced mode overrides the
  // stored value for each player.
  for (int i = 0; i < 8; ++i) f.settings.pad_mode[i] = 1;
  LauncherModel& forced = f.run();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(forced.settings.pad_mode[i], 2);
}

TEST(LauncherModelInit, TransientPatchFieldsAreClearedAndCommitCopiesBack) {
  Init t;
  // The strings are filled first because the zeroed settings would otherwise pass the checks for
  // empty fields without any clearing.
  std::strcpy(t.settings.rom_source_path, "/old/rom");
  std::strcpy(t.settings.patched_sha1, "abc");
  t.settings.rom_patch_enabled = 1;
  std::strcpy(t.settings.rom_patch_path, "/p.ips");
  t.settings.volume = 33;
  LauncherModel& m = t.run();
  EXPECT_STREQ(m.settings.rom_source_path, "");
  EXPECT_STREQ(m.settings.patched_sha1, "");
  EXPECT_EQ(m.settings.rom_patch_enabled, 0);  // patches are not offered
  EXPECT_EQ(m.view, LAUNCHER_VIEW_DASHBOARD);
  EXPECT_FLOAT_EQ(m.job_progress_hint, -1.0f);
  EXPECT_EQ(m.toolchain_ok, 1);

  CorvaneLauncherCSettings out{};
  m.settings.volume = 90;
  launcher_model_commit(&m, &out);
  EXPECT_EQ(out.volume, 90);
  // Compares raw bytes, padding included, so the commit has to copy the whole structure and not
  // just selected fields.
  EXPECT_EQ(std::memcmp(&out, &m.settings, sizeof out), 0);
  // Nothing is checked afterwards; the call only has to return without writing through the null
  // pointer.
  launcher_model_commit(&m, nullptr);  // ignored
}

}  // namespace
