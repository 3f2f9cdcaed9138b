// settings.toml: forgiving reader, fixed-layout writer, atomic replacement.
#include <gtest/gtest.h>

#include <cmath>

#include "config/user_settings.h"
#include "tests/config/config_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace KestromV4;

UserSettings settings_from(const std::string& text) {
  TempDir dir;
  kestrom_write_file(dir.file("settings.toml"), text);
  return load_user_settings(dir.file("settings.toml"));
}

// Every section present; a fixed point of write, read, write.
UserSettings full_record() {
  UserSettings s;
  s.has_renderer = true, s.renderer = 2;
  s.has_supersampling = true, s.supersampling = 2;
  s.has_window_width = true, s.window_width = 1920;
  s.has_antialiasing = true, s.antialiasing = false;
  s.has_texture_filtering = true, s.texture_filtering = 1;
  s.has_fmv_filter = true, s.fmv_filter = 2;
  s.has_geometry_correction = true, s.geometry_correction = true;
  s.has_perspective_texturing = true, s.perspective_texturing = true;
  s.has_crt_filter = true, s.crt_filter = 2;
  s.has_scanlines = true, s.scanlines = true;
  s.has_scanline_strength = true, s.scanline_strength = 1.0;
  s.has_auto_skip_fmv = true, s.auto_skip_fmv = true;
  s.has_turbo_loads = true, s.turbo_loads = true;  // never written
  s.has_fast_boot = true, s.fast_boot = true;
  s.has_bios_hle = true, s.bios_hle = true;
  s.has_fullscreen = true, s.fullscreen = 2;
  s.has_low_latency_input = true, s.low_latency_input = false;
  s.has_vsync = true, s.vsync = -1;
  s.has_frame_interpolation = true, s.frame_interpolation = true;
  s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
  s.has_aspect_ratio = true, s.aspect_num = 16, s.aspect_den = 9;
  s.has_adaptive_view = true, s.adaptive_view = true;
  s.has_rewind = true, s.rewind = true;
  s.has_rewind_depth = true, s.rewind_depth = 100;
  s.has_rewind_interval = true, s.rewind_interval = 8;
  s.has_frequency = true, s.frequency = 48000;
  s.has_spu_hq = true, s.spu_hq = true;
  s.has_rewind_pad = true, s.rewind_pad = 1272;
  s.has_save_state_menu_pad = true, s.save_state_menu_pad = 1005;
  s.has_skip_launcher = true, s.skip_launcher = true;
  s.has_player_name = true, s.player_name = "Ann \"Zed\" \\ O'Neil\t";
  s.has_lobby_url = true, s.lobby_url = "https://lobby.example/q";
  s.has_bios_path = true, s.bios_path = "/home/u/bios/SCPH1001.BIN";
  s.has_disc_path = true, s.disc_path = "/games/q/Quorvath (USA).cue";
  s.has_disc_selected = true, s.disc_selected = 2;
  s.has_memcard_dir = true, s.memcard_dir = "cards";
  s.has_card1 = true, s.card1 = "cards/card1.mcd";
  s.has_card2 = true, s.card2 = "/abs/card2.mcd";
  s.has_enable1 = true, s.enable1 = true;
  s.has_enable2 = true, s.enable2 = false;
  s.has_pad_device[0] = true, s.pad_device[0] = "keyboard";
  s.has_pad_mode[0] = true, s.pad_mode[0] = 1;
  s.has_pad_device[1] = true, s.pad_device[1] = "gamepad:030000005e040000";
  s.has_pad_mode[1] = true, s.pad_mode[1] = 2;
  s.has_pad_device[4] = true, s.pad_device[4] = "none";
  const int dz[5] = {4000, 4000, 3277, 100, 0};
  for (int p = 0; p < 5; ++p) s.has_pad_deadzone[p] = true, s.pad_deadzone[p] = dz[p];
  s.has_deadzone = true, s.deadzone = 5000;  // the file carries player 1's value
  s.has_multitap = true, s.multitap = true;
  s.has_multitap_analog = true, s.multitap_analog = false;
  s.has_language = true, s.language = "ja";
  s.has_zindle_mode = true, s.zindle_mode = "custom";
  s.has_zindle_extra_early = true, s.zindle_extra_early = 5;
  s.has_zindle_extra_late = true, s.zindle_extra_late = 7;
  return s;
}

TEST(SettingsWriter, LayoutMatchesGoldenFile) {
  TempDir dir;
  ASSERT_TRUE(save_user_settings(dir.file("settings.toml"), full_record()));
  EXPECT_EQ(config_test::read_text(kestrom_source_path("tests/config/data/settings_golden.toml")),
            config_test::read_text(dir.file("settings.toml")));
}

TEST(SettingsWriter, WriteReadWriteIsByteIdentical) {
  TempDir dir;
  UserSettings minimal;
  minimal.has_frequency = true;
  minimal.has_deadzone = true;
  minimal.deadzone = 100;
  for (int p = 0; p < 5; ++p) minimal.has_pad_deadzone[p] = true, minimal.pad_deadzone[p] = 100;
  for (const UserSettings& record : {full_record(), UserSettings{}, minimal}) {
    ASSERT_TRUE(save_user_settings(dir.file("a.toml"), record));
    const UserSettings back = load_user_settings(dir.file("a.toml"));
    EXPECT_FALSE(back.parse_failed);
    ASSERT_TRUE(save_user_settings(dir.file("b.toml"), back));
    EXPECT_EQ(config_test::read_text(dir.file("a.toml")), config_test::read_text(dir.file("b.toml")));
  }
  const UserSettings back = load_user_settings(dir.file("a.toml"));
  EXPECT_FALSE(back.has_turbo_loads);
}

TEST(SettingsWriter, FullRecordReadsBack) {
  TempDir dir;
  ASSERT_TRUE(save_user_settings(dir.file("s.toml"), full_record()));
  const UserSettings s = load_user_settings(dir.file("s.toml"));
  EXPECT_EQ("Ann \"Zed\" \\ O'Neil\t", s.player_name);
  EXPECT_TRUE(s.has_scanline_strength);
  EXPECT_DOUBLE_EQ(1.0, s.scanline_strength);
  EXPECT_EQ(fs::path("/games/q/Quorvath (USA).cue"), s.disc_path);
  EXPECT_EQ(fs::path("cards"), s.memcard_dir);
  EXPECT_EQ(2, s.pad_mode[1]);
  EXPECT_FALSE(s.has_pad_mode[2]);
  EXPECT_EQ(4000, s.deadzone);
  EXPECT_EQ(-1, s.vsync);
  EXPECT_EQ(16, s.aspect_num);
  EXPECT_EQ(9, s.aspect_den);
}

TEST(SettingsWriter, NoFlagsWritesOnlyHeadersAndTwoTables) {
  TempDir dir;
  ASSERT_TRUE(save_user_settings(dir.file("settings.toml"), UserSettings{}));
  EXPECT_EQ(
      "# kestrom user settings - written by the launcher. Safe to hand-edit.\n"
      "# Overrides the bundled game.toml; the command line overrides this file.\n\n"
      "[video]\n\n[audio]\n",
      config_test::read_text(dir.file("settings.toml")));
}

TEST(SettingsWriter, ValueWordsAndConditionalLines) {
  UserSettings s;
  s.has_renderer = true, s.renderer = 7;               // unknown: software
  s.has_fmv_filter = true, s.fmv_filter = 9;           // unknown: bicubic
  s.has_crt_filter = true, s.crt_filter = -1;          // unknown: raw
  s.has_vsync = true, s.vsync = 5;                     // positive: on
  s.has_texture_filtering = true, s.texture_filtering = 3;  // non-zero: bilinear
  s.has_scanline_strength = true, s.scanline_strength = 0.25;
  s.has_player_name = true;                            // empty: no [netplay]
  s.has_lobby_url = true, s.lobby_url = "x";
  s.has_disc_selected = true, s.disc_selected = 3;     // [disc] without a path line
  s.has_pad_mode[2] = true, s.pad_mode[2] = 7;         // anything but 2 is analog
  s.has_deadzone = true, s.deadzone = 321;             // player 1 has none: deadzone itself
  s.has_zindle_extra_late = true, s.zindle_extra_late = 9;
  TempDir dir;
  ASSERT_TRUE(save_user_settings(dir.file("s.toml"), s));
  EXPECT_EQ(
      "# kestrom user settings - written by the launcher. Safe to hand-edit.\n"
      "# Overrides the bundled game.toml; the command line overrides this file.\n\n"
      "[video]\n"
      "renderer          = \"software\"\n"
      "texture_filtering = \"bilinear\"\n"
      "fmv_filter        = \"bicubic\"\n"
      "crt_filter        = \"raw\"\n"
      "scanline_strength = 0.25\n"
      "vsync             = \"on\"\n"
      "\n[audio]\n"
      "\n[netplay]\nlobby_url = \"x\"\n"
      "\n[disc]\nselected = 3\n"
      "\n[controller]\np3_mode   = \"analog\"\ndeadzone  = 321\n"
      "\n[zindle_timing]\nextra_late = 9\n",
      config_test::read_text(dir.file("s.toml")));
}

TEST(SettingsWriter, FloatsAlwaysReadBackAsFloats) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"}, {0.0, "0.0"}, {0.5, "0.5"}, {0.123456789, "0.123457"}, {1e-7, "1e-07"}};
  for (const auto& [value, text] : cases) {
    UserSettings s;
    s.has_scanline_strength = true;
    s.scanline_strength = value;
    TempDir dir;
    ASSERT_TRUE(save_user_settings(dir.file("s.toml"), s));
    const std::string file = config_test::read_text(dir.file("s.toml"));
    EXPECT_NE(std::string::npos, file.find(std::string("scanline_strength = ") + text + "\n")) << file;
    const UserSettings back = load_user_settings(dir.file("s.toml"));
    EXPECT_TRUE(back.has_scanline_strength) << text;
  }
}

TEST(SettingsWriter, StringsAreEscapedAndStayValidToml) {
  UserSettings s;
  s.has_player_name = true;
  s.player_name = std::string("a\x01\x7F\n\"\\\xC3\xA9", 8);  // controls, quote, backslash, é
  s.has_lobby_url = true;
  s.lobby_url = "bad\xFFutf8";
  TempDir dir;
  ASSERT_TRUE(save_user_settings(dir.file("s.toml"), s));
  const std::string file = config_test::read_text(dir.file("s.toml"));
  EXPECT_NE(std::string::npos, file.find("player_name = \"a\\u0001\\u007F\\n\\\"\\\\\xC3\xA9\"\n")) << file;
  const UserSettings back = load_user_settings(dir.file("s.toml"));
  ASSERT_FALSE(back.parse_failed);
  EXPECT_EQ(s.player_name, back.player_name);
  EXPECT_EQ("bad\xEF\xBF\xBDutf8", back.lobby_url);  // the stray byte became U+FFFD
}

TEST(SettingsWriter, CreatesMissingParentFolders) {
  TempDir dir;
  const std::string path = (dir.path() / "a/b/settings.toml").string();
  ASSERT_TRUE(save_user_settings(path, UserSettings{}));
  EXPECT_TRUE(fs::is_regular_file(path));
}

// A failed write leaves the old file as it was. Tests run as root, where
// permission bits do not stop writes, so the failures are provoked otherwise.
TEST(SettingsWriter, FailedWriteKeepsOldFile) {
  TempDir dir;
  const std::string path = dir.file("settings.toml");
  kestrom_write_file(path, std::string("[video]\nrenderer = \"opengl\"\n"));
  UserSettings s = full_record();

  // 1. The temporary file cannot be created: the file's name (the longest a
  // name may be) leaves no room for the temporary file's longer one.
  const std::string longest = dir.file(std::string(250, 's') + ".toml");
  kestrom_write_file(longest, std::string("[video]\nrenderer = \"opengl\"\n"));
  std::string error;
  EXPECT_FALSE(save_user_settings(longest, s, &error));
  EXPECT_EQ("[video]\nrenderer = \"opengl\"\n", config_test::read_text(longest));
  EXPECT_NE(std::string::npos, error.find(longest + ": cannot create temporary file: File name too long")) << error;

  // 2. The write itself fails half-way: the file-size limit is below the text.
  bool ok = true;
  ASSERT_TRUE(with_file_size_limit(100, [&] { ok = save_user_settings(path, s, &error); }));
  EXPECT_FALSE(ok);
  EXPECT_EQ("[video]\nrenderer = \"opengl\"\n", config_test::read_text(path));
  EXPECT_FALSE(fs::exists(path + ".tmp"));  // no stray temporary file
  EXPECT_NE(std::string::npos, error.find("File too large")) << error;

  // 3. The folder's place is taken by a regular file.
  kestrom_write_file(dir.file("plain"), std::string("x"));
  EXPECT_FALSE(save_user_settings(dir.file("plain") + "/settings.toml", s));
}

TEST(SettingsWriter, SymlinkedFileIsReplacedBehindTheLink) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  kestrom_write_file(dir.file("real/settings.toml"), std::string("old"));
  fs::create_symlink(dir.path() / "real/settings.toml", dir.path() / "settings.toml");
  ASSERT_TRUE(save_user_settings(dir.file("settings.toml"), UserSettings{}));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "settings.toml"));
  EXPECT_EQ(0u, config_test::read_text(dir.file("real/settings.toml")).find("# kestrom user settings"));
}

TEST(SettingsReader, MissingEmptyAndBrokenFiles) {
  TempDir dir;
  const UserSettings missing = load_user_settings(dir.file("none.toml"));
  EXPECT_FALSE(missing.parse_failed);
  EXPECT_FALSE(missing.has_renderer);
  EXPECT_FALSE(load_user_settings("").parse_failed);
  const UserSettings empty = settings_from("");
  EXPECT_FALSE(empty.parse_failed);
  const UserSettings broken = settings_from("[video]\nrenderer = \"vulkan\"\nsupersampling = \n");
  EXPECT_TRUE(broken.parse_failed);
  EXPECT_FALSE(broken.has_renderer);  // nothing of a broken file is used
  EXPECT_EQ(1, broken.renderer);
  fs::create_directory(dir.path() / "folder.toml");
  EXPECT_TRUE(load_user_settings(dir.file("folder.toml")).parse_failed);
}

TEST(SettingsReader, BadValuesAreDroppedOneByOne) {
  const UserSettings s = settings_from(
      "[video]\nrenderer = \"vulkan\"\nsupersampling = 9\nwindow_width = 4000\nantialiasing = 1\n"
      "texture_filtering = \"Bilinear\"\nscanline_strength = 1\nvsync = \"adaptive\"\n"
      "frame_interpolation_fps = 89\naspect_ratio = \"1:1\"\n"
      "[audio]\nfrequency = 22050\n[netplay]\nplayer_name = \"\"\nlobby_url = 5\n"
      "[zindle_timing]\nmode = \"hard\"\nextra_late = 61\nextra_early = 60\n");
  EXPECT_FALSE(s.parse_failed);
  EXPECT_TRUE(s.has_renderer);
  EXPECT_EQ(2, s.renderer);
  EXPECT_FALSE(s.has_supersampling);
  EXPECT_EQ(1, s.supersampling);
  EXPECT_FALSE(s.has_window_width);
  EXPECT_FALSE(s.has_antialiasing);
  EXPECT_FALSE(s.has_texture_filtering);
  EXPECT_FALSE(s.has_scanline_strength);
  EXPECT_EQ(-1, s.vsync);
  EXPECT_FALSE(s.has_frame_interpolation_fps);
  EXPECT_FALSE(s.has_aspect_ratio);
  EXPECT_FALSE(s.has_frequency);
  EXPECT_FALSE(s.has_player_name);
  EXPECT_FALSE(s.has_lobby_url);
  EXPECT_FALSE(s.has_zindle_mode);
  EXPECT_FALSE(s.has_zindle_extra_late);
  EXPECT_TRUE(s.has_zindle_extra_early);
  EXPECT_EQ(60, s.zindle_extra_early);
}

// nan and inf are TOML floats: the reader drops them like any bad value, so
// they never reach the renderer or come back out of the writer.
TEST(SettingsReader, NonFiniteScanlineStrengthIsDropped) {
  for (const char* text : {"nan", "+nan", "-nan", "inf", "+inf", "-inf"}) {
    const UserSettings s =
        settings_from(std::string("[video]\nscanlines = true\nscanline_strength = ") + text + "\n");
    EXPECT_FALSE(s.parse_failed) << text;
    EXPECT_TRUE(s.has_scanlines) << text;
    EXPECT_FALSE(s.has_scanline_strength) << text;
    EXPECT_DOUBLE_EQ(0.5, s.scanline_strength) << text;
  }
}

TEST(SettingsWriter, NonFiniteScanlineStrengthIsNotWritten) {
  for (double value : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    UserSettings s;
    s.has_scanlines = true;
    s.scanlines = true;
    s.has_scanline_strength = true;
    s.scanline_strength = value;
    TempDir dir;
    ASSERT_TRUE(save_user_settings(dir.file("s.toml"), s));
    const std::string file = config_test::read_text(dir.file("s.toml"));
    EXPECT_EQ(std::string::npos, file.find("scanline_strength")) << file;
    EXPECT_NE(std::string::npos, file.find("scanlines         = true\n")) << file;
    const UserSettings back = load_user_settings(dir.file("s.toml"));
    EXPECT_FALSE(back.parse_failed);
    EXPECT_FALSE(back.has_scanline_strength);
  }
}

TEST(SettingsReader, AcceptedValues) {
  const UserSettings s = settings_from(
      "[video]\nwindow_width = 3840\nscanline_strength = 1.5\nframe_interpolation_fps = 90\n"
      "aspect_ratio = \" 21:9\"\nfast_boot = true\n"
      "[audio]\nfrequency = 32040\n[launcher]\nskip_launcher = true\n"
      "[bios]\npath = \"bios/x.bin\"\n[disc]\npath = \"d.cue\"\n[memcard]\ncard2 = \"c2.mcd\"\nenable2 = false\n"
      "[localization]\nlanguage = \"de\"\n[zindle_timing]\nmode = \"Medium\"\n");
  EXPECT_EQ(3840, s.window_width);
  EXPECT_DOUBLE_EQ(1.0, s.scanline_strength);
  EXPECT_EQ(90, s.frame_interpolation_fps);
  EXPECT_EQ(21, s.aspect_num);
  EXPECT_TRUE(s.has_fast_boot && s.fast_boot);
  EXPECT_EQ(32040, s.frequency);
  EXPECT_TRUE(s.has_skip_launcher && s.skip_launcher);
  EXPECT_EQ(fs::path("bios/x.bin"), s.bios_path);
  EXPECT_EQ(fs::path("d.cue"), s.disc_path);
  EXPECT_FALSE(s.has_memcard_dir);
  EXPECT_EQ(fs::path("c2.mcd"), s.card2);
  EXPECT_TRUE(s.has_enable2 && !s.enable2);
  EXPECT_EQ("de", s.language);
  EXPECT_EQ("medium", s.zindle_mode);
}

TEST(SettingsReader, Fullscreen) {
  const std::pair<const char*, int> cases[] = {
      {"true", 1}, {"false", 0}, {"2", 2}, {"1", 1}, {"7", 0}, {"-1", 0}};
  for (const auto& [text, value] : cases) {
    const UserSettings s = settings_from(std::string("[video]\nfullscreen = ") + text + "\n");
    EXPECT_TRUE(s.has_fullscreen) << text;
    EXPECT_EQ(value, s.fullscreen) << text;
  }
  EXPECT_FALSE(settings_from("[video]\nfullscreen = \"yes\"\n").has_fullscreen);
}

TEST(SettingsReader, RewindSnapping) {
  struct Case {
    const char* key;
    long long in;
    int out;
  };
  const Case cases[] = {
      {"rewind_depth", 75, 50},      {"rewind_depth", 76, 100},   {"rewind_depth", 125, 100},
      {"rewind_depth", 175, 150},    {"rewind_depth", 176, 200},  {"rewind_depth", 1000, 200},
      {"rewind_depth", -5, 50},      {"rewind_depth", 150, 150},  {"rewind_depth", 2147483647, 200},
      {"rewind_depth", -2147483648LL, 50},
      {"rewind_interval", 0, 1},     {"rewind_interval", 2, 1},   {"rewind_interval", 3, 4},
      {"rewind_interval", 6, 4},     {"rewind_interval", 10, 8},  {"rewind_interval", 13, 12},
      {"rewind_interval", 14, 15},   {"rewind_interval", 100, 15}, {"rewind_interval", 12, 12},
  };
  for (const Case& c : cases) {
    const UserSettings s =
        settings_from(std::string("[video]\n") + c.key + " = " + std::to_string(c.in) + "\n");
    const bool depth = std::string(c.key) == "rewind_depth";
    EXPECT_TRUE(depth ? s.has_rewind_depth : s.has_rewind_interval) << c.key << " " << c.in;
    EXPECT_EQ(c.out, depth ? s.rewind_depth : s.rewind_interval) << c.key << " " << c.in;
  }
}

TEST(SettingsReader, HotkeyCodeRange) {
  struct Case {
    long long in;
    bool kept;
  };
  const Case cases[] = {{0, true}, {1, true}, {1272, true}, {2098151, true}, {2098152, false},
                        {-1, false}, {4294967296LL + 5, false}};
  for (const Case& c : cases) {
    const UserSettings s = settings_from("[hotkeys]\nrewind_pad = " + std::to_string(c.in) +
                                         "\nsave_state_menu_pad = " + std::to_string(c.in) + "\n");
    EXPECT_EQ(c.kept, s.has_rewind_pad) << c.in;
    EXPECT_EQ(c.kept, s.has_save_state_menu_pad) << c.in;
    EXPECT_EQ(c.kept ? c.in : 1272, s.rewind_pad) << c.in;
    EXPECT_EQ(c.kept ? c.in : 2040, s.save_state_menu_pad) << c.in;
  }
}

TEST(SettingsReader, VolumeFrom0To100) {
  const struct {
    long long in;
    bool kept;
  } cases[] = {{0, true}, {35, true}, {100, true}, {101, false}, {-1, false}};
  for (const auto& c : cases) {
    const UserSettings s = settings_from("[audio]\nvolume = " + std::to_string(c.in) + "\n");
    EXPECT_EQ(c.kept, s.has_volume) << c.in;
    EXPECT_EQ(c.kept ? c.in : 100, s.volume) << c.in;
  }
}

TEST(SettingsWriter, TheVolumeIsWrittenInTheAudioTable) {
  TempDir dir;
  UserSettings s;
  s.has_volume = true, s.volume = 35;
  ASSERT_TRUE(save_user_settings(dir.file("settings.toml"), s));
  const std::string text = config_test::read_text(dir.file("settings.toml"));
  EXPECT_NE(text.find("[audio]\nvolume = 35\n"), std::string::npos) << text;
  const UserSettings back = load_user_settings(dir.file("settings.toml"));
  EXPECT_TRUE(back.has_volume);
  EXPECT_EQ(back.volume, 35);
}

TEST(SettingsReader, DiscSelectionAtLeastOne) {
  for (const char* low : {"0", "-3"}) {
    const UserSettings s = settings_from(std::string("[disc]\nselected = ") + low + "\n");
    EXPECT_TRUE(s.has_disc_selected);
    EXPECT_EQ(1, s.disc_selected);
  }
  EXPECT_EQ(4, settings_from("[disc]\nselected = 4\n").disc_selected);
}

TEST(SettingsReader, ControllerPlayers) {
  const UserSettings s = settings_from(
      "[controller]\np3_analog = false\np3_mode = \"analog\"\np2_deadzone = 100\ndeadzone = 5000\n"
      "p4_analog = false\np5_mode = \"Hybrid\"\np1_mode = \"turbo\"\np2_device = \"pad\"\n"
      "p4_device = \"\"\nmultitap = false\n");
  EXPECT_EQ(1, s.pad_mode[2]);  // p3_mode wins over p3_analog
  EXPECT_TRUE(s.has_pad_mode[3]);
  EXPECT_EQ(2, s.pad_mode[3]);
  EXPECT_EQ(1, s.pad_mode[4]);  // hybrid reads as analog here
  EXPECT_TRUE(s.has_pad_mode[0]);
  EXPECT_EQ(1, s.pad_mode[0]);
  EXPECT_EQ(100, s.pad_deadzone[1]);
  for (int p : {0, 2, 3, 4}) {
    EXPECT_TRUE(s.has_pad_deadzone[p]) << p;
    EXPECT_EQ(5000, s.pad_deadzone[p]) << p;
  }
  EXPECT_TRUE(s.has_pad_device[1]);
  EXPECT_FALSE(s.has_pad_device[3]);
  EXPECT_EQ("none", s.pad_device[3]);
  EXPECT_EQ("keyboard", s.pad_device[0]);
  EXPECT_TRUE(s.has_multitap && !s.multitap);

  TempDir dir;
  ASSERT_TRUE(save_user_settings(dir.file("s.toml"), s));
  EXPECT_NE(std::string::npos, config_test::read_text(dir.file("s.toml")).find("\ndeadzone  = 5000\n"));
}

TEST(SettingsReader, TableNameHoldingAValueCountsAsAbsent) {
  const UserSettings s = settings_from("video = 1\naudio = [1]\n[launcher]\nskip_launcher = true\n");
  EXPECT_FALSE(s.parse_failed);
  EXPECT_FALSE(s.has_renderer);
  EXPECT_TRUE(s.has_skip_launcher);
}

}  // namespace
