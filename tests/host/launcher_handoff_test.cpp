// Start-up's hand-off to the launcher. The conversions in-process; the whole
// hand-off through the program with a stand-in launcher window (the launcher
// probe), run from a folder of the test's own so that settings.toml,
// bios.cfg and disc.cfg beside it are the test's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/user_settings.h"
#include "host/frontend_config.h"
#include "host/launcher_handoff.h"
#include "host/launcher_callbacks.h"
#include "host/launcher_handoff_record.h"
#include "host/netplay_barrier.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// Ends inside the [game] table, so a caller can append further keys of that table, such as id or
// discs, before it opens the next one.
const std::string kGameHead =
    "[game]\nname = \"Test Game\"\nexe = \"game.exe\"\nload_address = \"80010000\"\ntext_size = \"800\"\n";

// A game configuration with the game id and further tables.
std::string game_toml(const std::string& id, const std::string& tables = "") {
  // The id lands in the [game] table that kGameHead leaves open. What a caller passes as tables
  // follows the [recompiler] keys, so it has to begin with a table header of its own, or its keys
  // would count as [recompiler] keys.
  return kGameHead + "id = \"" + id + "\"\n[recompiler]\nseeds = \"seeds.txt\"\n" + tables;
}

// A file that cannot be read gives "<missing>", so a comparison can tell it from an empty file,
// which gives "". In offer() the nine characters of that marker also fail the size check.
std::string read_text(const fs::path& path) {
  std::vector<uint8_t> bytes;
  if (!kestrom_read_file(path.string(), &bytes)) return "<missing>";
  return std::string(bytes.begin(), bytes.end());
}

// The file's SHA-256 as sha256sum prints it.
std::string sha256sum(const fs::path& path) {
  std::string text;
  // The path stands in single quotes because several of the tests' file names hold a space, such
  // as "old bios.bin". A path with a single quote in it would end the quoting early.
  if (FILE* p = popen(("sha256sum '" + path.string() + "'").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) text += buffer;
    pclose(p);
  }
  // sha256sum prints the digest, spaces and then the file name; cutting at the first space leaves
  // the digest. Without a space in the output, find gives npos and the whole text is returned.
  return text.substr(0, text.find(' '));
}

// Gives 0 when stat fails. Comparing inodes catches what a checksum cannot: a file replaced by a
// new one with the same bytes, as a write to a temporary file followed by a rename would do.
ino_t inode_of(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives each test a folder of its own with a copy of the launcher probe in it. A test writes the
// files the program will find there, calls run(), then reads what the launcher was offered through
// offer() and offer_text(), and what was kept through saved() and read_text(). The offers exist
// only after a run that got as far as the launcher, so run() has to come first.
class LauncherHandoff : public testing::Test {
 protected:
  void SetUp() override {
    // A launcher is opened only where a screen can show it.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (run under xvfb-run)";
    // Not reached after the skip above, and gtest does not run the body of a test whose SetUp
    // skipped, so the tests can rely on program_ being set.
    program_ = install_program_copy(KESTROM_LAUNCHER_PROBE, dir_.path());
  }

  // The program through the launcher (forced; headless after it) on the X
  // display; the stand-in window opens nothing. Without a BIOS the run ends
  // at once after the hand-off.
  PlatProcessResult run(Env env, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--launcher", "--headless"};
    // The extra arguments follow the fixed ones, so a pair such as --bios and its path stays
    // together.
    args.insert(args.end(), extra.begin(), extra.end());
    env.push_back({"SDL_AUDIODRIVER", "dummy"});
    std::error_code ec;
    // Several tests run the program twice in one folder. Without the removal, a second run that
    // never reached the launcher would leave the first run's offer to be read as its own.
    fs::remove(file("offer.bin"), ec);
    fs::remove(file("offer.txt"), ec);
    return run_kestrom_at(program_, std::move(args), std::move(env), dir_.path());
  }

  CorvaneLauncherCSettings offer() {
    CorvaneLauncherCSettings record;
    // Starts from a pattern no test expects: an int32 field reads as -286331154 when no record was
    // found. Zeros could pass for a real offer, since many expected values are 0.
    std::memset(&record, 0xEE, sizeof record);
    const std::string bytes = read_text(file("offer.bin"));
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a record. The test goes on with the 0xEE pattern, but it is already marked as failed.
    EXPECT_EQ(bytes.size(), sizeof record) << "the launcher was not called";
    // Copied only when the size is exactly that of the record, so neither a short file nor the
    // "<missing>" text is read as fields.
    if (bytes.size() == sizeof record) std::memcpy(&record, bytes.data(), sizeof record);
    return record;
  }

  // Rereads offer.txt at each call. Tests look values up with operator[], so a key the probe did
  // not write reads as "", which differs from the "<null>" and "null" that the probe writes for
  // null pointers.
  std::map<std::string, std::string> offer_text() {
    std::map<std::string, std::string> values;
    for (const std::string& line : lines_of(read_text(file("offer.txt")))) {
      // Splits at the first '=', so a value may itself hold that sign. A line without one is left
      // out.
      const size_t eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }

  // Reads the file back with the program's own loader, so a test sees what the next start would
  // see; a value the file lacks comes out as the loader's default. Tests about exact bytes use
  // read_text() or sha256sum() instead.
  KestromV4::UserSettings saved() { return KestromV4::load_user_settings(file("settings.toml")); }
  fs::path file(const std::string& name) const { return dir_.path() / name; }
  // ASSERT_TRUE returns from this helper alone. When a write fails the test is marked as failed,
  // but its remaining lines still run.
  void write(const std::string& name, const std::string& text) { ASSERT_TRUE(kestrom_write_file(file(name), text)); }

  TempDir dir_;
  fs::path program_;
};

}  // namespace

// The conversions, worked out by hand from their rules.
TEST(LauncherConversions, DeadZonePercentAndBack) {
  // Going out rounds to the nearest percent, coming back cuts off: 1638 of 32767 is 4.999 %,
  // offered as 5, and 5 % of 32767 is 1638.35, taken as 1638. So 3277 becomes 10 and returns as
  // 3276, one less than it was.
  const struct {
    int deadzone, percent, back;
  } kCases[] = {{3277, 10, 3276}, {0, 0, 0}, {32767, 100, 32767}, {16384, 50, 16383}, {1638, 5, 1638}};
  for (const auto& c : kCases) {
    EXPECT_EQ(launcher_deadzone_percent(c.deadzone), c.percent) << c.deadzone;
    // Converts the expected percent, not the result of the line above, so a mistake in one
    // direction does not hide or cause a failure in the other.
    EXPECT_EQ(launcher_deadzone_from_percent(c.percent), c.back) << c.percent;
  }
}

TEST(LauncherConversions, WindowWidthAsSizeStep) {
  // The steps agree with width / 320 cut to a whole number and held to 1 to 4: 1279 gives 3 and
  // 1280 gives 4, 1920 would give 6 and is held at 4, and 319, 0 and -5 are raised to 1.
  const std::pair<int, int> kCases[] = {{1000, 3}, {1280, 4}, {1920, 4}, {1279, 3}, {960, 3},
                                        {640, 2},  {319, 1},  {0, 1},    {-5, 1}};
  for (const auto& [width, step] : kCases) EXPECT_EQ(launcher_size_step(width), step) << width;
}

TEST(LauncherConversions, AspectMode) {
  EXPECT_EQ(launcher_aspect_mode(21, 9), 2);
  EXPECT_EQ(launcher_aspect_mode(16, 9), 1);
  // The ratio counts and not the two numbers: 32:18 equals 16:9.
  EXPECT_EQ(launcher_aspect_mode(32, 18), 1);
  EXPECT_EQ(launcher_aspect_mode(4, 3), 0);
  // 64:27 is about 2.37 and 21:9 about 2.33. Close is not enough, so it falls to mode 0 like 4:3.
  EXPECT_EQ(launcher_aspect_mode(64, 27), 0);
}

TEST(LauncherConversions, RegionLabel) {
  // A region that is given wins over the id and is passed on as it stands, as in the last row.
  // Otherwise the start of the id decides, in either letter case and with or without punctuation;
  // "LSP" with three letters is known too. An id that is too short or unknown gives an empty
  // label.
  const struct {
    const char *region, *id, *label;
  } kCases[] = {{"", "SLES-01234", "(Europe)"}, {"", "sces_000.01", "(Europe)"}, {"", "SCUS94900", "(USA)"},
                {"", "SLUS00001", "(USA)"},     {"", "LSP12345", "(USA)"},        {"", "SLPM86000", "(Japan)"},
                {"", "SCPS10001", "(Japan)"},   {"", "SLPS00001", "(Japan)"},     {"", "AB", ""},
                {"", "SL", ""},                 {"", "XYZW0001", ""},             {"NTSC-J", "SLES01234", "NTSC-J"}};
  for (const auto& c : kCases) EXPECT_EQ(launcher_region_label(c.region, c.id), c.label) << c.id;
}

// 21:9 and 16:9 go out as aspect modes (16:9 also as both widescreen flags)
// and come back into the front end's aspect.
TEST(LauncherConversions, AspectRoundTripsThroughTheRecord) {
  const struct {
    int num, den, mode, flags;
  } kCases[] = {{21, 9, 2, 0}, {16, 9, 1, 1}, {4, 3, 0, 0}};
  for (const auto& c : kCases) {
    // The take-back writes process-wide settings such as g_video_aspect_num. Each case starts from
    // the defaults, so it cannot pass on what the case before it left.
    frontend_config_reset_defaults();
    StartupValues v;
    KestromV4::UserSettings snap;
    snap.aspect_num = c.num;
    snap.aspect_den = c.den;
    CorvaneLauncherCSettings rec;
    launcher_record_fill(snap, v, LauncherRecordInputs{}, &rec);
    EXPECT_EQ(rec.aspect_index, c.mode);
    EXPECT_EQ(rec.widescreen, c.flags);
    EXPECT_EQ(rec.reserved_aspect, c.flags);
    PsxNetplayConfig net{};
    launcher_record_take_back(rec, &v, &snap, &net);
    // The choice has to arrive in two places: the globals that this run uses and the snapshot.
    EXPECT_EQ(g_video_aspect_num, c.num);
    EXPECT_EQ(g_video_aspect_den, c.den);
    EXPECT_EQ(snap.aspect_num, c.num);
  }
  // These globals outlive the test; later tests in the same process expect the defaults.
  frontend_config_reset_defaults();
}

// Players: what each input source offers and what comes back.
TEST(LauncherConversions, PlayersRoundTripThroughTheRecord) {
  // The last four rows hold the cases where the source or the name changes. A keyboard player
  // switched to a controller without a name becomes "gamepad", one with a name takes that name. A
  // named pad that comes back without a name stays as it was, and source 0 turns it into "none".
  const struct {
    const char* device;  // before the launcher
    int source;          // offered
    const char* guid;    // offered controller name
    int back_source;     // what the launcher returns
    const char* back_guid;
    const char* device_after;
    int mode_after;
  } kCases[] = {
      {"keyboard", 1, "", 1, "", "keyboard", 2},        {"none", 0, "", 0, "", "none", 1},
      {"auto", 2, "", 2, "", "auto", 1},                {"My Pad", 2, "My Pad", 2, "My Pad", "My Pad", 1},
      {"keyboard", 1, "", 2, "", "gamepad", 1},         {"keyboard", 1, "", 2, "Other Pad", "Other Pad", 1},
      {"My Pad", 2, "My Pad", 2, "", "My Pad", 1},      {"My Pad", 2, "My Pad", 0, "", "none", 1},
  };
  for (const auto& c : kCases) {
    frontend_config_reset_defaults();
    StartupValues v;
    KestromV4::UserSettings snap;
    snap.pad_device[0] = v.device[0] = c.device;
    // Mode 1 goes in for every device, so the 2 expected of a keyboard player must come from the
    // device and not from the setting.
    snap.pad_mode[0] = v.pad_mode[0] = 1;
    CorvaneLauncherCSettings rec;
    launcher_record_fill(snap, v, LauncherRecordInputs{}, &rec);
    EXPECT_EQ(rec.source[0], c.source) << c.device;
    EXPECT_EQ(std::string(rec.pad_guid[0]), c.guid) << c.device;
    EXPECT_EQ(rec.pad_mode[0], c.source == 1 ? 2 : 1) << c.device;
    rec.source[0] = c.back_source;
    std::snprintf(rec.pad_guid[0], sizeof rec.pad_guid[0], "%s", c.back_guid);
    // The launcher returns mode 1 in every row, yet a player left on the keyboard is expected to
    // end with 2: the take-back sets the mode by the source and does not simply copy the field.
    rec.pad_mode[0] = 1;
    PsxNetplayConfig net{};
    launcher_record_take_back(rec, &v, &snap, &net);
    EXPECT_EQ(v.device[0], c.device_after) << c.device << " -> " << c.back_source;
    EXPECT_EQ(v.pad_mode[0], c.mode_after) << c.device << " -> " << c.back_source;
    EXPECT_EQ(snap.pad_device[0], c.device_after);
  }
  frontend_config_reset_defaults();
}

// The movie filter goes out as filter + 1; rewind depth and interval below 1
// as their defaults; the pad chords normalised.
TEST(LauncherConversions, VideoAndHotkeyValuesOutAndBack) {
  frontend_config_reset_defaults();
  StartupValues v;
  KestromV4::UserSettings snap;
  snap.fmv_filter = 3;
  snap.rewind_depth = 0;
  snap.rewind_interval = -4;
  snap.rewind_pad = 50;           // not a chord: the default
  snap.save_state_menu_pad = 105;  // a chord of its own
  // Not initialised here, so the fields checked below hold what launcher_record_fill put there.
  CorvaneLauncherCSettings rec;
  launcher_record_fill(snap, v, LauncherRecordInputs{}, &rec);
  EXPECT_EQ(rec.fmv_filter, 4);
  EXPECT_EQ(rec.rewind_depth, 50);
  EXPECT_EQ(rec.rewind_interval, 15);
  EXPECT_EQ(rec.assist_pad[0], 1272);
  EXPECT_EQ(rec.assist_pad[1], 105);
  // Out of range, so it goes out as filter 0, which is 1 in the record.
  snap.fmv_filter = 9;
  launcher_record_fill(snap, v, LauncherRecordInputs{}, &rec);
  EXPECT_EQ(rec.fmv_filter, 1);

  // The way back reverses the shift: 2 in the record is filter 1.
  rec.fmv_filter = 2;
  rec.texture_filter = 5;
  rec.rewind_depth = 100;
  // An interval below 1 gets the default 15 on the way back as well, just as -4 did on the way
  // out. The depth of 100 is in range and is kept.
  rec.rewind_interval = 0;
  rec.assist_pad[1] = 50;  // between the ranges of chords: the default
  rec.window_width = 1920;
  rec.skip_fmv = 1;
  PsxNetplayConfig net{};
  launcher_record_take_back(rec, &v, &snap, &net);
  EXPECT_EQ(g_video_fmv_filter, 1);
  EXPECT_EQ(g_video_texfilter, 1);
  EXPECT_EQ(g_rewind_depth, 100);
  EXPECT_EQ(g_rewind_interval, 15);
  EXPECT_EQ(g_hotkey_pad_save_state_menu, 2040);
  EXPECT_EQ(g_video_win_w, 1920);
  EXPECT_EQ(g_auto_skip_fmv, 0);  // movie skipping belongs to mods
  // The snapshot must not be marked either, or the ignored value would look like a choice of the
  // user's.
  EXPECT_FALSE(snap.has_auto_skip_fmv);
  frontend_config_reset_defaults();
}

// The renderer offered: out of range is OpenGL; software only when the
// user's settings named it; Vulkan only when the game offers it.
TEST(LauncherConversions, RendererOffered) {
  // Rows one and two differ only in who asked for software: unnamed, 0 goes out as 1, named it
  // stays 0. Vulkan, 2, falls back to 1 when the game does not offer it, even if named. -1 and 3
  // show both ends of the range check.
  const struct {
    int renderer;
    bool named, vulkan;
    int offered;
  } kCases[] = {{0, false, false, 1}, {0, true, false, 0}, {1, false, false, 1}, {2, true, false, 1},
                {2, true, true, 2},   {-1, true, true, 1}, {3, true, true, 1}};
  for (const auto& c : kCases) {
    KestromV4::UserSettings snap;
    snap.renderer = c.renderer;
    LauncherRecordInputs in;
    in.settings_named_renderer = c.named;
    in.vulkan_offered = c.vulkan;
    CorvaneLauncherCSettings rec;
    launcher_record_fill(snap, StartupValues{}, in, &rec);
    EXPECT_EQ(rec.renderer, c.offered) << c.renderer << c.named << c.vulkan;
  }
}

// An online session chosen in the launcher fills the netplay record.
TEST(LauncherConversions, AnOnlineSessionFillsTheNetplayRecord) {
  CorvaneLauncherCSettings rec;
  // Fills the whole record with defaults first, so the take-back below differs from a plain one
  // only by the session.
  launcher_record_fill(KestromV4::UserSettings{}, StartupValues{}, LauncherRecordInputs{}, &rec);
  LauncherNetplaySession session{};
  session.online = 1;
  session.slot = 1;
  session.input_player = 1;
  std::snprintf(session.bind, sizeof session.bind, "0.0.0.0:7000");
  // A long peer name, to show that all 63 characters reach both the netplay record and the printed
  // line.
  std::snprintf(session.peer, sizeof session.peer, "%s", std::string(63, 'p').c_str());
  session.session_id = 77;
  // No player count is given, yet 2 slots and 2 players are expected, which matches the mask: 3
  // has bits 0 and 1 set.
  session.player_count = 0;
  session.slot_mask = 3;
  session.rollback = 1;
  // The record carries the session as raw bytes, so it is copied in and not assigned.
  std::memcpy(rec.netplay_session, &session, sizeof session);
  StartupValues v;
  KestromV4::UserSettings snap;
  PsxNetplayConfig net{};
  // Capture has to surround the call closely: the text is compared as a whole, so the take-back
  // may print this one line and nothing else.
  testing::internal::CaptureStdout();
  launcher_record_take_back(rec, &v, &snap, &net);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(net.enabled, 1);
  EXPECT_EQ(net.slots, 2);
  EXPECT_EQ(net.slot, 1);
  EXPECT_EQ(net.launcher_player_count, 2);
  EXPECT_EQ(net.mode, 1);
  EXPECT_EQ(std::string(net.bind), "0.0.0.0:7000");
  EXPECT_EQ(std::string(net.peer), std::string(63, 'p'));
  EXPECT_EQ(g_netplay_from_lobby, 1);
  EXPECT_EQ(out, "kestrom: launcher netplay slot=1 slots=2 mask=0x3 bind=0.0.0.0:7000 peer=" + std::string(63, 'p') +
                     " session=77\n");
  // Without one, nothing of netplay changes.
  std::memset(rec.netplay_session, 0, sizeof rec.netplay_session);
  PsxNetplayConfig untouched{};
  launcher_record_take_back(rec, &v, &snap, &untouched);
  EXPECT_EQ(untouched.enabled, 0);
  // This was 1 after the first take-back, so a record without a session clears it and does not
  // merely leave it alone.
  EXPECT_EQ(g_netplay_from_lobby, 0);
  frontend_config_reset_defaults();
}

// With no PROBE_RESULT the probe answers with play, so the settings are saved. Both players go
// 3277 to 10 % to 3276, and the single dead zone value follows.
TEST_F(LauncherHandoff, DeadZoneIsOfferedAsTenPercentAndComesBackAs3276) {
  write("settings.toml", "[controller]\np1_deadzone = 3277\np2_deadzone = 3277\n");
  const PlatProcessResult r = run({});
  ASSERT_TRUE(r.started) << r.error;
  const CorvaneLauncherCSettings o = offer();
  EXPECT_EQ(o.deadzone_pct[0], 10);
  EXPECT_EQ(o.deadzone_pct[1], 10);
  const KestromV4::UserSettings s = saved();
  EXPECT_EQ(s.pad_deadzone[0], 3276) << read_text(file("settings.toml"));
  EXPECT_EQ(s.pad_deadzone[1], 3276);
  EXPECT_EQ(s.deadzone, 3276);
}

TEST_F(LauncherHandoff, Width1000IsOfferedAsSizeStep3AndTheLaunchersWidthIsTakenBack) {
  write("settings.toml", "[video]\nwindow_width = 1000\n");
  // PROBE_EDIT changes the record the launcher returns. offer.bin holds the record as it was
  // handed over, which is why offer() still shows 1000 while the saved width is 1600.
  ASSERT_TRUE(run({{"PROBE_EDIT", "window_width=1600"}}).started);
  const CorvaneLauncherCSettings o = offer();
  EXPECT_EQ(o.window_scale, 3);
  EXPECT_EQ(o.window_width, 1000);
  EXPECT_EQ(saved().window_width, 1600);
}

TEST_F(LauncherHandoff, TheGameIsDescribedWithItsRegionLabel) {
  const struct {
    const char* id;
    // "AB" has no region label; the empty label reaches the launcher as a null pointer, which the
    // probe writes as "<null>".
    const char* region;
  } kCases[] = {{"SLES01234", "(Europe)"}, {"AB", "<null>"}};
  for (const auto& c : kCases) {
    write("game.toml", game_toml(c.id));
    ASSERT_TRUE(run({}).started);
    auto o = offer_text();
    EXPECT_EQ(o["region"], c.region) << c.id;
    EXPECT_EQ(o["game_title"], "Test Game");
    EXPECT_EQ(o["title"], "Test Game - Launcher");
  }
}

TEST_F(LauncherHandoff, SoftwareFromTheGameAloneIsOfferedAsOpenGL) {
  write("game.toml", game_toml("SLUS00001", "[video]\nrenderer = \"software\"\n"));
  // Result 2 is neither play nor quit, so this run saves nothing and the settings of the second
  // run are just those written below.
  ASSERT_TRUE(run({{"PROBE_RESULT", "2"}}).started);
  EXPECT_EQ(offer().renderer, 1);
  // The same renderer is now named by the user's file, which is what makes the program offer
  // software.
  write("settings.toml", "[video]\nrenderer = \"software\"\n");
  ASSERT_TRUE(run({{"PROBE_RESULT", "2"}}).started);
  EXPECT_EQ(offer().renderer, 0);
}

TEST_F(LauncherHandoff, A21To9ChoiceIsSaved) {
  ASSERT_TRUE(run({{"PROBE_EDIT", "aspect_index=2"}}).started);
  EXPECT_EQ(offer().aspect_index, 0);  // the run's clamp made it 4:3 before the launcher
  const KestromV4::UserSettings s = saved();
  // Aspect mode 2 is turned back into the pair 21 and 9, although the run itself had been offered
  // mode 0.
  EXPECT_EQ(s.aspect_num, 21);
  EXPECT_EQ(s.aspect_den, 9);
}

// What the program hands the launcher besides the settings.
TEST_F(LauncherHandoff, TheCallCarriesTheProgramsPathsAndTheModProvider) {
  const PlatProcessResult r = run({{"PROBE_RESULT", "2"}});
  ASSERT_TRUE(r.started);
  auto o = offer_text();
  EXPECT_EQ(o["reserved"], "null");
  EXPECT_EQ(o["mod_provider"], "set");
  EXPECT_EQ(o["verify_bios"], "set");
  // No disc is configured in this folder, so there is no disc to start from.
  EXPECT_EQ(o["initial"], "<null>");
  EXPECT_EQ(o["keybinds"], file("keybinds.ini").string());
  EXPECT_EQ(o["config_ini"], file("config.ini").string());
  EXPECT_EQ(o["out_size"], "1024");
  EXPECT_EQ(o["out_zeroed"], "1");
  // Without a game.toml there is no game name, and the title is built from the program's default.
  EXPECT_EQ(o["title"], "Quorvath Vevovedova - Launcher");
  const CorvaneLauncherCSettings rec = offer();
  EXPECT_EQ(rec.present_mode, 2);
  EXPECT_EQ(rec.reserved_audio, 1);
  EXPECT_EQ(rec.source[0], 1);
  EXPECT_EQ(rec.pad_mode[0], 2);  // a keyboard player is digital
  EXPECT_EQ(rec.assist_pad[0], 1272);
  EXPECT_EQ(rec.assist_pad[1], 2040);
  EXPECT_EQ(rec.fmv_filter, 1);
  EXPECT_EQ(std::string(rec.memcard_path[0]), (dir_.path() / "card1.mcd").string());
  EXPECT_EQ(std::string(rec.memcard_path[1]), (dir_.path() / "card2.mcd").string());
}

TEST_F(LauncherHandoff, AReturnedBiosAndDiscAreRemembered) {
  // The name holds a space on purpose: bios.cfg keeps the path as one plain line, without quotes.
  write("my bios.bin", std::string(16, 'b'));
  write("game.bin", std::string(2352, 'd'));
  ASSERT_TRUE(run({{"PROBE_EDIT", "bios_path=" + file("my bios.bin").string()},
                   {"PROBE_DISC", file("game.bin").string()}})
                  .started);
  EXPECT_EQ(read_text(file("bios.cfg")), file("my bios.bin").string() + "\n");
  EXPECT_EQ(read_text(file("disc.cfg")), file("game.bin").string() + "\n");
  const KestromV4::UserSettings s = saved();
  EXPECT_EQ(s.bios_path, file("my bios.bin"));
  EXPECT_EQ(s.disc_path, file("game.bin"));
}

// A game of two discs: both are offered as the disc set, and the disc the
// launcher picks is the one remembered.
TEST_F(LauncherHandoff, TheDiscSetIsOfferedAndThePickedDiscIsTakenBack) {
  write("d1.bin", std::string(2352, '1'));
  write("d2.bin", std::string(2352, '2'));
  // Built from kGameHead and not with game_toml(), because discs belongs to [game] and game_toml()
  // has already opened [recompiler] after the id.
  write("game.toml", kGameHead + "id = \"SLUS00001\"\ndiscs = [\"d1.bin\", \"d2.bin\"]\n[recompiler]\nseeds = \"s\"\n");
  ASSERT_TRUE(run({{"PROBE_EDIT", "disc_number=2"}, {"PROBE_DISC", file("d2.bin").string()}}).started);
  EXPECT_EQ(offer_text()["disc_entries"], "2");
  // Disc 1 is offered and is also the initial path; the probe then returns number 2 together with
  // the path of d2.bin, and both have to be kept.
  EXPECT_EQ(offer().disc_number, 1);
  EXPECT_EQ(offer_text()["initial"], file("d1.bin").string());
  const KestromV4::UserSettings s = saved();
  EXPECT_EQ(s.disc_selected, 2);
  EXPECT_EQ(s.disc_path, file("d2.bin"));
  EXPECT_EQ(read_text(file("disc.cfg")), file("d2.bin").string() + "\n");
}

// No BIOS text back: the BIOS already chosen stays, bios.cfg is not touched.
TEST_F(LauncherHandoff, AnEmptyBiosLeavesBiosCfgByteIdentical) {
  // Names a file that does not exist, so the launcher is offered an empty BIOS path. Getting an
  // empty path back is then no change, unlike in
  // UseOpenBiosOverARememberedBiosRunsOpenBiosAndRemembersIt, where a path was offered and
  // cleared.
  write("bios.cfg", file("elsewhere.bin").string() + "\n");
  const std::string before = sha256sum(file("bios.cfg"));
  const ino_t inode = inode_of(file("bios.cfg"));
  const PlatProcessResult r = run({{"PROBE_EDIT", "bios_path="}});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(offer().bios_path[0], '\0');
  EXPECT_EQ(sha256sum(file("bios.cfg")), before);
  EXPECT_EQ(inode_of(file("bios.cfg")), inode);
  EXPECT_TRUE(fs::exists(file("settings.toml")));  // the play was taken
}

// Any result but play or quit: nothing the user keeps is written.
TEST_F(LauncherHandoff, OtherResultsLeaveEveryFileByteIdentical) {
  const std::string game = game_toml("SLUS00001", "[controller]\nmultitap_analog = true\n");
  for (const char* result : {"2", "3"}) {
    // All files are written anew for each result, so the second pass does not depend on what the
    // first one left.
    write("game.toml", game);
    write("settings.toml", "[video]\nwindow_width = 1000\n");
    write("bios.cfg", file("old bios.bin").string() + "\n");
    write("disc.cfg", file("old disc.bin").string() + "\n");
    write("new bios.bin", std::string(16, 'b'));
    std::map<std::string, std::string> sums;
    for (const char* name : {"settings.toml", "bios.cfg", "disc.cfg", "game.toml"}) sums[name] = sha256sum(file(name));
    // Edits something that a play would store in each of the four files: window width and
    // skip_launcher in settings.toml, multitap_analog in game.toml, the BIOS in bios.cfg and the
    // disc in disc.cfg.
    const PlatProcessResult r = run({{"PROBE_RESULT", result},
                                     {"PROBE_EDIT", "window_width=1920;multitap_analog=0;skip_launcher=1;bios_path=" +
                                                        file("new bios.bin").string()},
                                     {"PROBE_DISC", file("new disc.bin").string()}});
    ASSERT_TRUE(r.started);
    // Shows that the launcher was really called. Unchanged files would prove nothing if it had
    // been skipped.
    EXPECT_EQ(offer().window_width, 1000);
    for (const auto& [name, sum] : sums) EXPECT_EQ(sha256sum(file(name)), sum) << name << " after result " << result;
  }
}

TEST_F(LauncherHandoff, PlayTwiceWithoutChangesWritesTheSameSettings) {
  ASSERT_TRUE(run({}).started);
  const std::string first = read_text(file("settings.toml"));
  const std::string first_sum = sha256sum(file("settings.toml"));
  ASSERT_NE(first, "<missing>");
  // The second run loads what the first one wrote, so equal sums mean that loading, offering,
  // taking back and saving settle after one round. A dead zone of 3276, for example, is 9.998 %,
  // goes out as 10 and comes back as 3276.
  ASSERT_TRUE(run({}).started);
  EXPECT_EQ(sha256sum(file("settings.toml")), first_sum) << first << "\n---\n" << read_text(file("settings.toml"));
  // The launcher's keys are all there.
  for (const char* key : {"renderer", "window_width", "skip_launcher", "p1_device", "p1_deadzone", "card1",
                          "multitap_analog", "rewind_pad", "language"})
    EXPECT_TRUE(has(first, key)) << key << "\n" << first;
}

TEST_F(LauncherHandoff, MultitapAnalogIsRewrittenInGameTomlAndNothingElse) {
  // The text around the changed key is chosen to catch a careless rewrite: multitap begins like
  // multitap_analog but must stay true, and the comments, the blank line and the table after it
  // must survive.
  const std::string before = game_toml("SLUS00001",
                                       "# the pads\n[controller]\nmultitap = true\nmultitap_analog = true\n"
                                       "# keep this\n\n[video]\nsupersampling = 2\n");
  const std::string after = game_toml("SLUS00001",
                                      "# the pads\n[controller]\nmultitap = true\nmultitap_analog = false\n"
                                      "# keep this\n\n[video]\nsupersampling = 2\n");
  write("game.toml", before);
  ASSERT_TRUE(run({{"PROBE_EDIT", "multitap_analog=0"}}).started);
  EXPECT_EQ(offer().multitap_analog, 1);
  EXPECT_EQ(read_text(file("game.toml")), after);
}

// The settings file cannot be replaced (it is immutable, which holds for
// root too): the failure is reported with the file's name, and the run goes
// on with the launcher's choices.
TEST_F(LauncherHandoff, AnUnwritableSettingsFileIsReportedAndTheRunGoesOn) {
  write("settings.toml", "");
  if (!set_immutable(file("settings.toml"), true)) GTEST_SKIP() << "no right to make a file immutable here";
  // Not run(): with a BIOS the program goes on into the headless front end and would not end by
  // itself, so it is stopped once that line appears or after 30 seconds.
  const PlatProcessResult r = run_kestrom_then_terminate(
      program_, {"--launcher", "--headless", "--bios", kestrom_fixture_path("demo", "rom")},
      {{"SDL_AUDIODRIVER", "dummy"}}, dir_.path(), {"headless frontend enabled"}, 30000);
  // Has to come before the ASSERT below, which leaves the test when it fails. A file still
  // immutable could not be deleted with the folder.
  set_immutable(file("settings.toml"), false);
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(has(r.err, "kestrom: cannot save " + file("settings.toml").string() + ": ")) << r.err;
  EXPECT_TRUE(has(r.out, "kestrom: headless frontend enabled")) << r.out << r.err;
  EXPECT_EQ(read_text(file("settings.toml")), "");
}

TEST_F(LauncherHandoff, QuitPrintsTheClosingLineAndExitsZeroWithoutWriting) {
  // A usable BIOS is passed so that the run could have gone on. That it did not reach the headless
  // front end is then due to the quit, not to a missing BIOS.
  const PlatProcessResult r = run({{"PROBE_RESULT", "1"}}, {"--bios", kestrom_fixture_path("demo", "rom")});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "kestrom: launcher closed; exiting.\n")) << r.out;
  EXPECT_FALSE(has(r.out, "headless frontend enabled"));
  EXPECT_FALSE(fs::exists(file("settings.toml")));
}

// The overlay set-up worker runs while the launcher is open; closing the
// launcher joins it before the program ends.
TEST_F(LauncherHandoff, QuitJoinsTheOverlayWorker) {
  write("game.toml", game_toml("SLUS00001", "[runtime]\noverlay_cache = true\noverlay_backend = \"gcc\"\n"));
  const PlatProcessResult r = run({{"PROBE_RESULT", "1"},
                                   {"PSX_OVERLAY_AUTOCOMPILE_CMD", ""},
                                   {"PSX_OVERLAY_AUTOCOMPILE_OFF", ""},
                                   {"PSX_OVERLAY_CAPTURES", ""},
                                   {"PSX_OVERLAY_CAPTURE_ROOT", ""}});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "kestrom: launcher closed; exiting.\n")) << r.out;
  // Shows that the overlay set-up took place in this run; without that, a clean exit would say
  // nothing about the worker.
  EXPECT_TRUE(has(r.out, "kestrom: additive overlay capture store")) << r.out;
}

// SDL cannot start for the launcher: no launcher, no message, and start-up
// goes on as without one.
TEST_F(LauncherHandoff, WithoutSdlTheLauncherIsSkippedSilently) {
  const PlatProcessResult r =
      run_kestrom_at(program_, {"--launcher", "--headless"},
                     {{"SDL_VIDEODRIVER", "no-such-driver"}, {"SDL_AUDIODRIVER", "dummy"}}, dir_.path());
  ASSERT_TRUE(r.started);
  EXPECT_FALSE(fs::exists(file("offer.bin")));
  EXPECT_FALSE(has(r.out + r.err, "launcher closed"));
  // The usual end of a start without a BIOS, which shows that start-up went on past the launcher.
  EXPECT_TRUE(has(r.err, "kestrom: no BIOS selected; exiting.\n")) << r.err;
}

// A video driver that shows nothing on a screen: no launcher nobody could
// click, one line saying so, and start-up goes on as without the launcher.
TEST(LauncherDisplay, OnlyARealVideoDriverIsADisplay) {
  const struct {
    const char* driver;
    bool display;
  } rows[] = {{"x11", true}, {"wayland", true}, {"offscreen", false}, {"dummy", false}, {"", false}, {nullptr, false}};
  // The null row needs a name of its own here, since a null char pointer must not be streamed.
  for (const auto& r : rows) EXPECT_EQ(launcher_video_driver_is_display(r.driver), r.display) << (r.driver ? r.driver : "null");
}

TEST_F(LauncherHandoff, WithoutADisplayTheLauncherIsSkippedWithOneLine) {
  for (const char* driver : {"offscreen", "dummy"}) {
    const PlatProcessResult r =
        run_kestrom_at(program_, {"--launcher", "--headless"},
                       {{"SDL_VIDEODRIVER", driver}, {"SDL_AUDIODRIVER", "dummy"}}, dir_.path());
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(fs::exists(file("offer.bin"))) << driver;
    EXPECT_TRUE(has(r.err, "kestrom: no display; starting without the launcher\n")) << driver << ": " << r.err;
    EXPECT_TRUE(has(r.err, "kestrom: no BIOS selected; exiting.\n")) << driver << ": " << r.err;
  }
}

// "Use OpenBIOS" over a remembered BIOS: bios/openbios.bin runs, and the
// choice is remembered (an empty bios.cfg, no [bios] path).
TEST_F(LauncherHandoff, UseOpenBiosOverARememberedBiosRunsOpenBiosAndRemembersIt) {
  write("my bios.bin", std::string(16, 'b'));
  write("settings.toml", "[bios]\npath = \"" + file("my bios.bin").string() + "\"\n");
  fs::create_directories(file("bios"));
  fs::copy_file(kestrom_fixture_path("demo", "rom"), file("bios/openbios.bin"));
  std::error_code ec;
  fs::remove(file("offer.bin"), ec);
  // Started this way because OpenBIOS lets the run continue; it is stopped after the front end has
  // reported.
  const PlatProcessResult r = run_kestrom_then_terminate(
      program_, {"--launcher", "--headless"}, {{"SDL_AUDIODRIVER", "dummy"}, {"PROBE_EDIT", "bios_path="}},
      dir_.path(), {"headless frontend enabled"}, 30000);
  ASSERT_TRUE(r.started) << r.error;
  // A path was offered and the probe cleared it, so the empty path that comes back counts as a
  // choice.
  EXPECT_EQ(std::string(offer().bios_path), file("my bios.bin").string());
  EXPECT_TRUE(has(r.out + r.err, file("bios/openbios.bin").string())) << r.out << r.err;
  EXPECT_FALSE(has(r.out + r.err, "my bios.bin")) << r.out << r.err;
  // One empty line, not a missing file: read_text() would give "<missing>" for that.
  EXPECT_EQ(read_text(file("bios.cfg")), "\n");
  const KestromV4::UserSettings s = saved();
  EXPECT_FALSE(s.has_bios_path) << read_text(file("settings.toml"));
}

// A mistyped --bios is offered as typed (the launcher shows it with its
// reason and keeps PLAY off), and closing the launcher loses nothing.
TEST_F(LauncherHandoff, AMistypedBiosIsOfferedAsTypedAndNothingRememberedIsLost) {
  write("good bios.bin", std::string(16, 'b'));
  const std::string settings = "[bios]\npath = \"" + file("good bios.bin").string() + "\"\n";
  write("settings.toml", settings);
  write("bios.cfg", file("good bios.bin").string() + "\n");
  // Result 1 is quit. The typed path replaces the remembered one in the offer, but neither file
  // may take it over.
  const PlatProcessResult r = run({{"PROBE_RESULT", "1"}}, {"--bios", "/nonexistent/bios.bin"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(std::string(offer().bios_path), "/nonexistent/bios.bin");
  EXPECT_EQ(read_text(file("settings.toml")), settings);
  EXPECT_EQ(read_text(file("bios.cfg")), file("good bios.bin").string() + "\n");
  // The launcher's BIOS check gives the reason.
  CorvaneLauncherCBiosVerify verdict{};
  // The return value 1 means the check gave a verdict, not that the BIOS is good; that is in
  // verdict.ok.
  ASSERT_EQ(qo_bios_verify("/nonexistent/bios.bin", &verdict, nullptr), 1);
  EXPECT_EQ(verdict.ok, 0);
  EXPECT_STREQ(verdict.message, "BIOS file not found.");
}

// A FIFO named as the BIOS is refused without being opened for reading (that
// would wait for a writer for ever).
TEST(LauncherBiosCheck, AFifoIsNotABiosImage) {
  TempDir dir;
  const std::string fifo = dir.file("bios.bin");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  CorvaneLauncherCBiosVerify verdict{};
  ASSERT_EQ(qo_bios_verify(fifo.c_str(), &verdict, nullptr), 1);
  EXPECT_EQ(verdict.ok, 0);
  // rfind with position 0 looks only at the start of the text, so this checks the prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(std::string(verdict.message).rfind("not a BIOS image", 0), 0u) << verdict.message;
}

// The aspect the user wrote stays in the file; the run keeps its clamp.
TEST_F(LauncherHandoff, TheUsersAspectIsNotOverwrittenByTheRunsClamp) {
  write("settings.toml", "[video]\naspect_ratio = \"16:9\"\n");
  // The probe returns the aspect as it was offered. The saved pair must therefore be the user's
  // 16:9 and not the clamped one, while a mode the launcher did change is saved, as
  // A21To9ChoiceIsSaved shows.
  ASSERT_TRUE(run({}).started);
  const KestromV4::UserSettings s = saved();
  EXPECT_EQ(s.aspect_num, 16) << read_text(file("settings.toml"));
  EXPECT_EQ(s.aspect_den, 9);
}

// Every setting the launcher lets a user change, changed at once, PLAY; the
// next start offers each one as it was left.
TEST_F(LauncherHandoff, EverySettingSurvivesPlayAndARestart) {
  write("game.toml", game_toml("SLUS00001"));
  // Result 2 saves nothing; this run serves to learn the values offered before any change.
  ASSERT_TRUE(run({{"PROBE_RESULT", "2"}}).started);
  const CorvaneLauncherCSettings before = offer();
  // The rows keep a pointer into this string, so it has to outlive them.
  const std::string card = file("mine.mcd").string();
  // Each row is one edit and the value expected after the restart. Text, when not null, is used
  // instead of value. Member is null for text fields and for elements of arrays, which a pointer
  // to an int member cannot name; value_of() finds those by the field name.
  const struct {
    const char* field;
    int32_t value;             // an int field
    const char* text;          // or a text field
    int32_t CorvaneLauncherCSettings::*member;
  } rows[] = {
      {"volume", 35, nullptr, &CorvaneLauncherCSettings::volume},
      {"sample_rate", 48000, nullptr, &CorvaneLauncherCSettings::sample_rate},
      {"fullscreen", 1, nullptr, &CorvaneLauncherCSettings::fullscreen},
      {"window_width", 1600, nullptr, &CorvaneLauncherCSettings::window_width},
      {"renderer", 0, nullptr, &CorvaneLauncherCSettings::renderer},
      {"supersampling", 3, nullptr, &CorvaneLauncherCSettings::supersampling},
      {"antialiasing", 0, nullptr, &CorvaneLauncherCSettings::antialiasing},
      {"texture_filter", 1, nullptr, &CorvaneLauncherCSettings::texture_filter},
      {"fmv_filter", 3, nullptr, &CorvaneLauncherCSettings::fmv_filter},
      {"spu_hq", 1, nullptr, &CorvaneLauncherCSettings::spu_hq},
      {"rewind_enabled", 1, nullptr, &CorvaneLauncherCSettings::rewind_enabled},
      {"rewind_depth", 100, nullptr, &CorvaneLauncherCSettings::rewind_depth},
      {"rewind_interval", 4, nullptr, &CorvaneLauncherCSettings::rewind_interval},
      {"multitap", 0, nullptr, &CorvaneLauncherCSettings::multitap},
      {"skip_launcher", 1, nullptr, &CorvaneLauncherCSettings::skip_launcher},
      {"deadzone_pct0", 25, nullptr, nullptr},
      {"source1", 1, nullptr, nullptr},
      {"memcard_enabled0", 0, nullptr, nullptr},
      {"assist_key0", 62, nullptr, nullptr},  // the scancode of F5
      {"assist_key1", 14, nullptr, nullptr},  // the scancode of K
      {"memcard_path0", 0, card.c_str(), nullptr},
  };
  // What each row reads in a record.
  const auto value_of = [](const CorvaneLauncherCSettings& rec, const std::string& field,
                           int32_t CorvaneLauncherCSettings::*member) -> std::string {
    if (member) return std::to_string(rec.*member);
    // 25 % is stored as 8191, and 8191 of 32767 is 24.998 %, which rounds to 25 again, so this row
    // survives the conversion.
    if (field == "deadzone_pct0") return std::to_string(rec.deadzone_pct[0]);
    if (field == "source1") return std::to_string(rec.source[1]);
    if (field == "memcard_enabled0") return std::to_string(rec.memcard_enabled[0]);
    if (field == "assist_key0") return std::to_string(rec.assist_key[0]);
    if (field == "assist_key1") return std::to_string(rec.assist_key[1]);
    if (field == "memcard_path0") return rec.memcard_path[0];
    // A new row without a member and without a line here reads as "?" and fails the comparison
    // after the restart.
    return "?";
  };
  std::string edits;
  for (const auto& r : rows) {
    const std::string want = r.text ? r.text : std::to_string(r.value);
    // A row whose new value equals the one already offered would pass even if nothing were saved,
    // so it stops the test.
    ASSERT_NE(value_of(before, r.field, r.member), want) << r.field << " would not change";
    // Joins the rows in the form the probe reads, "volume=35;sample_rate=48000;...", which is why
    // no value may contain a semicolon.
    edits += std::string(edits.empty() ? "" : ";") + r.field + "=" + want;
  }
  ASSERT_TRUE(run({{"PROBE_EDIT", edits}}).started);
  // The saved settings now include skip_launcher = 1; the launcher still opens because run()
  // passes --launcher. Result 2 again, so this run reads the settings without saving them anew.
  ASSERT_TRUE(run({{"PROBE_RESULT", "2"}}).started);
  const CorvaneLauncherCSettings after = offer();
  std::printf("%-18s %-12s %-12s\n", "setting", "before", "after restart");
  for (const auto& r : rows) {
    const std::string want = r.text ? r.text : std::to_string(r.value);
    const std::string got = value_of(after, r.field, r.member);
    std::printf("%-18s %-12s %-12s\n", r.field, value_of(before, r.field, r.member).c_str(), got.c_str());
    EXPECT_EQ(got, want) << r.field << "\n" << read_text(file("settings.toml")) << read_text(file("config.ini"));
  }
}
