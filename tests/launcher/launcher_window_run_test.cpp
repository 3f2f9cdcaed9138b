// The launcher window run: the theme of each system tag, what a quit leaves
// behind, a window that cannot open, the window fitted to the screen as the
// test host's screenshots show it, and idle frames that write nothing.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/launcher_callbacks.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_window_run.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/launcher_files.h"
#include "tests/launcher/launcher_png.h"
#include "tests/support/fixtures.h"

namespace {

// Copies the leading floats of a theme, those stored before `scanlines`, so two themes can be
// compared with one vector comparison. This relies on the fields up to there being floats with no
// gaps between them; `scanlines` is compared separately.
std::vector<float> floats_of(const LauncherTheme& t) {
  std::vector<float> out(offsetof(LauncherTheme, scanlines) / sizeof(float));
  std::memcpy(out.data(), &t, out.size() * sizeof(float));
  return out;
}

TEST(LauncherTheme, PlayStationPaletteInTheRecordsOrder) {
  // 16 colours of four floats, then 15 further floats, 79 in all. Vector equality also compares
  // lengths, so a float added or removed ahead of `scanlines` fails here until this table is
  // updated.
  const std::vector<float> want = {
      0.039f, 0.047f, 0.078f, 1, 0.063f, 0.078f, 0.122f, 1, 0.071f, 0.094f, 0.149f, 1, 0.110f, 0.153f, 0.251f, 1,
      0.086f, 0.114f, 0.180f, 1, 0.129f, 0.176f, 0.271f, 1, 0.157f, 0.196f, 0.282f, 1, 0.180f, 0.490f, 1.000f, 1,
      0.102f, 0.353f, 0.839f, 1, 1,      1,      1,      1, 0.180f, 0.490f, 1.000f, 1, 0.910f, 0.925f, 0.961f, 1,
      0.494f, 0.541f, 0.639f, 1, 0.275f, 0.890f, 0.608f, 1, 0.961f, 0.698f, 0.235f, 1, 0.220f, 0.882f, 0.902f, 1,
      0,      0,      0,      0.18f, 4,  8,      16,     24, 6,     14,     44,     18, 34,     13,     2.5f};
  // Upper and lower case are equivalent, and the two letters "Ps" already select this palette.
  for (const char* tag : {"psx", "PSX", "ps1", "Ps"}) {
    LauncherTheme t;
    // The fill makes a field that the theme function leaves unset show up as a mismatch instead of
    // passing by chance.
    std::memset(&t, 0x55, sizeof t);
    launcher_theme_for_system(tag, &t);
    EXPECT_EQ(floats_of(t), want) << tag;
    EXPECT_EQ(t.scanlines, 0) << tag;
  }
}

TEST(LauncherTheme, OtherTagsChangeOnlyTheirColours) {
  LauncherTheme psx;
  LauncherTheme fallback;
  launcher_theme_for_system("psx", &psx);
  launcher_theme_for_system(nullptr, &fallback);
  EXPECT_NE(fallback.scanlines, 0);  // the default palette draws scanlines
  // The fields from `ok` up to `scanlines` must be the same in every theme; only the colours ahead
  // of `ok` may differ between systems.
  const size_t shared_from = offsetof(LauncherTheme, ok) / sizeof(float);
  const std::vector<float> psx_all = floats_of(psx);
  const std::vector<float> shared(psx_all.begin() + static_cast<long>(shared_from), psx_all.end());
  // Each row's palette, compared by its background and accent.
  const struct {
    const char* tag;
    // These spellings show that case is ignored and only the start of a tag counts: "gbz" selects
    // the "gb" palette. "gba" and "gbc" must still get palettes of their own, so they have to be
    // told apart before "gb" is accepted. Rows with null expect the fallback: "p" is too short,
    // and "snes" does not match through the "nes" inside it.
    const char* same_as;  // a tag that must give the same palette, or null
  } rows[] = {{"gba", "GBA-x"}, {"gbc", "GbC"}, {"gb", "gbz"}, {"genesis", "GE"}, {"n64", "N64"},
              {"nes", "NeS"},   {"nds", "NDS"}, {"p", nullptr}, {"", nullptr},   {"snes", nullptr},
              {"sp", nullptr}};
  // Starts with the PlayStation and fallback palettes and grows with each named system, so every
  // new palette is compared with all earlier ones and no two can be equal.
  std::vector<std::vector<float>> seen = {floats_of(psx), floats_of(fallback)};
  for (const auto& r : rows) {
    LauncherTheme t;
    launcher_theme_for_system(r.tag, &t);
    const std::vector<float> all = floats_of(t);
    EXPECT_EQ(std::vector<float>(all.begin() + static_cast<long>(shared_from), all.end()), shared) << r.tag;
    if (r.same_as) {
      LauncherTheme u;
      launcher_theme_for_system(r.same_as, &u);
      EXPECT_EQ(floats_of(u), all) << r.tag;
      for (const auto& other : seen) EXPECT_NE(other, all) << r.tag;  // a palette of its own
      seen.push_back(all);
      EXPECT_EQ(t.scanlines, 0) << r.tag;
    } else {
      EXPECT_EQ(all, floats_of(fallback)) << "'" << r.tag << "'";
      EXPECT_NE(t.scanlines, 0) << r.tag;
    }
  }
}

TEST(LauncherWindowRun, AWindowThatCannotOpenReturns2AndTouchesNothing) {
  // SDL cannot start its video part with an unknown driver name, which forces the failure even on
  // a machine with a display.
  ScopedEnv driver("SDL_VIDEODRIVER", "no-such-driver");
  CorvaneLauncherCSettings settings;
  std::memset(&settings, 0xA7, sizeof settings);
  const CorvaneLauncherCSettings before = settings;
  char out[16];
  std::memset(out, 0x5A, sizeof out);
  testing::internal::CaptureStderr();
  EXPECT_EQ(corvane_launcher_run_window(nullptr, &settings, nullptr, nullptr, "/x/disc.cue", out, sizeof out), 2);
  // `rfind` with position 0 can match only at the very start, so this checks that the message
  // begins the captured text, whatever reason SDL appends.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[launcher] SDL_Init failed: ", 0), 0u);
  EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 0x5A));
  char relaunch[8] = "keep";
  // With no path remembered the call returns 0 and leaves the buffer alone; a null buffer or a
  // size of 0 gives 0 as well.
  EXPECT_EQ(corvane_launcher_relaunch_exe(relaunch, sizeof relaunch), 0);
  EXPECT_EQ(corvane_launcher_relaunch_exe(nullptr, 8), 0);
  EXPECT_EQ(corvane_launcher_relaunch_exe(relaunch, 0), 0);
  EXPECT_STREQ(relaunch, "keep");
}

// The hand-back after the frame loop, on a model as a run leaves it.
class LauncherHandBack : public testing::Test {
 protected:
  // Also called from inside tests to return the model, the record and the buffer to their starting
  // state. The two fill bytes are nonzero, so both a stray write and a missing terminator can be
  // seen.
  void SetUp() override {
    launcher_model_init(&model_, nullptr, nullptr, nullptr);
    std::memset(&settings_, 0xA7, sizeof settings_);
    std::memset(out_, 0x5A, sizeof out_);
  }
  // The 0x5A fill contains no zero byte, so the marker text means that no terminated string was
  // written. The check also keeps the conversion from reading past the buffer.
  std::string out() const { return std::memchr(out_, 0, sizeof out_) ? out_ : "<unterminated>"; }
  // Gives "none" when no path is remembered. The 600-byte buffer is larger than the 511 characters
  // that are kept, so a cut seen in a test comes from the stored path and not from this helper.
  std::string relaunch() const {
    char buf[600] = "none";
    return corvane_launcher_relaunch_exe(buf, sizeof buf) ? buf : "none";
  }

  LauncherModel model_{};
  CorvaneLauncherCSettings settings_;
  char out_[64];
};

TEST_F(LauncherHandBack, PlayCommitsTheSettingsAndThePathToRun) {
  model_.settings.window_scale = 3;
  const struct {
    const char* image;     // the model's chosen image, or null
    const char* initial;   // the caller's initial path
    int result, code;
    const char* out;
  } rows[] = {
      {nullptr, nullptr, 1, 0, ""},
      {nullptr, "/games/start.cue", 1, 0, "/games/start.cue"},
      {"/games/chosen.cue", "/games/start.cue", 1, 0, "/games/chosen.cue"},
      {"/games/chosen.cue", nullptr, 3, 3, "/games/chosen.cue"},
  };
  for (const auto& r : rows) {
    // Each row needs a fresh start: the previous one has overwritten the record and the buffer,
    // and may have set an image. The reset also covers the model, so the window scale is set again
    // after it.
    SetUp();
    model_.settings.window_scale = 3;
    if (r.image) launcher_model_set_rom(&model_, r.image);
    EXPECT_EQ(launcher_window_run_finish(&model_, r.result, &settings_, r.initial, out_, sizeof out_), r.code);
    EXPECT_EQ(out(), r.out);
    EXPECT_EQ(std::memcmp(&settings_, &model_.settings, sizeof settings_), 0);
  }
  // No buffer, or one of size 0: nothing is written; a short one is cut.
  SetUp();
  launcher_model_set_rom(&model_, "/games/chosen.cue");
  EXPECT_EQ(launcher_window_run_finish(&model_, 1, &settings_, nullptr, nullptr, 64), 0);
  EXPECT_EQ(launcher_window_run_finish(&model_, 1, &settings_, nullptr, out_, 0), 0);
  EXPECT_EQ(out(), "<unterminated>");
  // Size 8 leaves room for seven characters and the terminator, so "/games/chosen.cue" becomes
  // "/games/". A null settings pointer is accepted, and the path is still written.
  EXPECT_EQ(launcher_window_run_finish(&model_, 1, nullptr, nullptr, out_, 8), 0);
  EXPECT_EQ(out(), "/games/");
}

TEST_F(LauncherHandBack, OtherResultsQuitAndChangeNothing) {
  // An image is chosen so that a path is there to be written; the untouched buffer then shows that
  // the result code alone prevents it.
  launcher_model_set_rom(&model_, "/games/chosen.cue");
  CorvaneLauncherCSettings before;
  std::memcpy(&before, &settings_, sizeof before);
  // Results other than 1 and 3 are all reported as 1. Nothing is reset between rounds, so a write
  // in one round would also fail the later ones.
  for (const int result : {0, 2, 4, -1}) {
    EXPECT_EQ(launcher_window_run_finish(&model_, result, &settings_, "/x.cue", out_, sizeof out_), 1) << result;
    EXPECT_EQ(std::memcmp(&settings_, &before, sizeof settings_), 0);
    EXPECT_EQ(out(), "<unterminated>");
  }
}

TEST_F(LauncherHandBack, ARelaunchKeepsTheRebuiltProgramsPath) {
  std::snprintf(model_.relaunch_exe, sizeof model_.relaunch_exe, "%s", "/build/game-rebuilt");
  EXPECT_EQ(launcher_window_run_finish(&model_, 3, &settings_, nullptr, out_, sizeof out_), 3);
  EXPECT_EQ(relaunch(), "/build/game-rebuilt");
  char small[8];
  // A buffer too small for the path still returns 1, with the text cut to seven characters and a
  // terminator.
  EXPECT_EQ(corvane_launcher_relaunch_exe(small, sizeof small), 1);
  EXPECT_STREQ(small, "/build/");
  // PLAY without a relaunch keeps the last one; a relaunch without a path forgets it.
  EXPECT_EQ(launcher_window_run_finish(&model_, 1, &settings_, nullptr, out_, sizeof out_), 0);
  EXPECT_EQ(relaunch(), "/build/game-rebuilt");
  model_.relaunch_exe[0] = '\0';
  EXPECT_EQ(launcher_window_run_finish(&model_, 3, &settings_, nullptr, out_, sizeof out_), 3);
  EXPECT_EQ(relaunch(), "none");
  // At most 511 characters are kept.
  std::memset(model_.relaunch_exe, 'a', sizeof model_.relaunch_exe - 1);
  // The `memset` overwrote the old terminator, so it is put back by hand. The field must hold at
  // least 511 characters for the comparison below to succeed.
  model_.relaunch_exe[sizeof model_.relaunch_exe - 1] = '\0';
  EXPECT_EQ(launcher_window_run_finish(&model_, 3, &settings_, nullptr, out_, sizeof out_), 3);
  EXPECT_EQ(relaunch(), std::string(511, 'a'));
}

// A launcher run on the X display with the game described as start-up does;
// skipped without a display.
class LauncherRun : public testing::Test {
 protected:
  // Both binding files are directed into the temporary folder, so a run neither reads nor changes
  // those of the user running the tests.
  void SetUp() override {
    launcher_debug_rewind();
    g_cvn_config_ini_path = dir_.file("config.ini");
    g_cvn_keybinds_path = dir_.file("keybinds.ini");
    qo_fill_psx_launcher_game_info(&info_, "Test Game", "NTSC-U", 2, false, false, false, 0, nullptr, 0);
    corvane_launcher_set_preserve_sdl(0);
  }
  // These settings are global and outlive the test, and the folder they point into is about to go,
  // so they are cleared for whichever test comes next.
  void TearDown() override {
    launcher_debug_rewind();
    corvane_launcher_set_preserve_sdl(0);
    g_cvn_config_ini_path.clear();
    g_cvn_keybinds_path.clear();
  }
  // Runs the launcher once under a script and returns its result: 2 when no window could open, 1
  // after a quit. The environment changes last only for this call. The debug state is rewound
  // first because a test may call this twice with different scripts. What the run printed to
  // standard error is kept in `stderr_` for failure and skip messages.
  int run(const char* script, CorvaneLauncherCSettings* settings, char* out, size_t out_size) {
    ScopedEnv env("ZUR_SCRIPT", script);
    ScopedEnv bounds("ZUR_FORCE_USABLE_BOUNDS", "1920x1080");
    launcher_debug_rewind();
    testing::internal::CaptureStderr();
    const int result = corvane_launcher_run_window("Test Game - Launcher", settings, &info_, nullptr,
                                                   "/games/disc.cue", out, out_size);
    stderr_ = testing::internal::GetCapturedStderr();
    return result;
  }

  TempDir dir_;
  CorvaneLauncherCGameInfo info_{};
  std::string stderr_;
};

TEST_F(LauncherRun, AQuitLeavesTheSettingsAndTheOutputBufferAsTheyWere) {
  CorvaneLauncherCSettings settings;
  auto* bytes = reinterpret_cast<uint8_t*>(&settings);
  // Neighbouring bytes differ (11, 48, 85, and byte 7 wraps from 270 to 14), so shifted or partly
  // cleared data shows up as well as overwritten data.
  for (size_t i = 0; i < sizeof settings; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  const CorvaneLauncherCSettings before = settings;
  char out[1024];
  std::memset(out, 0x5A, sizeof out);
  // The script changes the view and the player before it quits, so there is activity that could
  // have leaked into the caller's record.
  const int result = run("view:settings;player:1;quit", &settings, out, sizeof out);
  if (result == 2) GTEST_SKIP() << "no launcher window: " << stderr_;
  EXPECT_EQ(result, 1) << stderr_;
  EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 0x5A));
  char relaunch[8] = "keep";
  // When the whole suite runs in one process, the hand-back tests above leave a path remembered;
  // after this run it must be gone.
  EXPECT_EQ(corvane_launcher_relaunch_exe(relaunch, sizeof relaunch), 0);
  // A script that runs out quits the same way.
  EXPECT_EQ(run("wait:1", &settings, out, sizeof out), 1);
  EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
}

TEST_F(LauncherRun, NoGameDescriptionNoSettingsAndNoBuffer) {
  // Set here instead of through `run`, which always passes a title, a game description and an
  // initial path.
  ScopedEnv env("ZUR_SCRIPT", "wait:1;quit");
  ScopedEnv bounds("ZUR_FORCE_USABLE_BOUNDS", "1920x1080");
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());  // the default binding files land here
  testing::internal::CaptureStderr();
  const int result = corvane_launcher_run_window(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  stderr_ = testing::internal::GetCapturedStderr();
  // Restored before the skip check, because a skip returns from the test at once and the temporary
  // folder is then removed.
  std::filesystem::current_path(old_cwd);
  if (result == 2) GTEST_SKIP() << "no launcher window: " << stderr_;
  EXPECT_EQ(result, 1) << stderr_;
  EXPECT_NE(stderr_.find("[dbg] script: 2 commands\n"), std::string::npos) << stderr_;
}

// Every change under a folder tree while it is watched.
class FolderWatch {
 public:
  // An inotify watch covers one folder and not those below it, so every existing subfolder gets
  // its own. A folder created later is reported by its parent, but changes inside it are not. The
  // descriptor is non-blocking so that `changes` can stop once the queue is empty.
  explicit FolderWatch(const std::filesystem::path& root) : fd_(inotify_init1(IN_NONBLOCK)) {
    const uint32_t mask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;
    inotify_add_watch(fd_, root.c_str(), mask);
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_directory()) inotify_add_watch(fd_, e.path().c_str(), mask);
  }
  ~FolderWatch() { close(fd_); }
  bool ok() const { return fd_ >= 0; }
  // Names of the files that changed since the watch began.
  std::vector<std::string> changes() {
    std::vector<std::string> names;
    // One read may return several events, and they are accessed in place through a cast, hence the
    // alignment. Reading also empties the queue, so a second call reports only what happened since
    // the first.
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(p);
        // An event about a watched folder itself carries no name and has length 0.
        names.push_back(ev->len ? ev->name : "<folder>");
        // Events vary in size: `len` counts the name with its padding, so a 16-byte name field
        // after the 16-byte header moves the pointer by 32.
        p += sizeof(inotify_event) + ev->len;
      }
    return names;
  }

 private:
  int fd_;
};

// Timer callback, run on SDL's timer thread. SDL copies the pushed event, so a local one is
// enough. Returning the interval keeps the timer going; returning 0 would stop it.
Uint32 wake_loop(Uint32 interval, void*) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_USEREVENT;
  SDL_PushEvent(&e);
  return interval;
}

TEST_F(LauncherRun, AThousandIdleFramesWithEightControllersWriteNoFile) {
  // SDL is started by the test itself, since the virtual controllers must exist before the
  // launcher runs and the timer and controllers are still used after a run returns. For the same
  // reason the launcher is told to preserve SDL.
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_TIMER), 0) << SDL_GetError();
  corvane_launcher_set_preserve_sdl(1);
  for (int i = 0; i < 8; ++i) ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0), 0);
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  // Files written under the home folder would now land in the watched tree, where they can be
  // seen.
  ScopedEnv home("HOME", dir_.path().c_str());
  CorvaneLauncherCSettings settings{};
  char out[64] = "";
  // The first run leaves whatever a launcher start creates.
  const int first = run("quit", &settings, out, sizeof out);
  // A skip leaves the test immediately, so the folder and SDL are put back here as well as at the
  // end.
  if (first == 2) {
    std::filesystem::current_path(old_cwd);
    SDL_Quit();
    GTEST_SKIP() << "no launcher window: " << stderr_;
  }
  // Must come after the first run; otherwise the files created by a normal start would count as
  // changes.
  FolderWatch watch(dir_.path());
  ASSERT_TRUE(watch.ok());
  // Events every millisecond end each frame's wait for input early.
  const SDL_TimerID timer = SDL_AddTimer(1, wake_loop, nullptr);
  // The script runs out after its thousand frames, which ends the run as a quit, hence 1.
  EXPECT_EQ(run("wait:1000", &settings, out, sizeof out), 1) << stderr_;
  SDL_RemoveTimer(timer);
  EXPECT_EQ(watch.changes(), std::vector<std::string>{});
  // A control for the empty list above: without it, a watch that reports nothing at all would pass
  // too.
  ASSERT_TRUE(kestrom_write_file(dir_.file("probe"), std::string("x")));
  EXPECT_FALSE(watch.changes().empty());  // the watch does see a write
  std::filesystem::current_path(old_cwd);
  while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
  SDL_Quit();
}

// The test host as a separate program: the window fitted to a forced usable
// area, seen through a screenshot two frames in.
TEST(LauncherTestHost, ScreenshotsShowTheFittedWindowClearedToTheBackground) {
  // In these rows the height is the usable height less 64: 720 gives 656, 600 gives 536, 768 gives
  // 704. The width is 5/4 of the height in the first and last (656 gives 820, 704 gives 880); in
  // the middle row that would be 670, but 820 is expected.
  const struct {
    const char* bounds;
    int w, h;
  } rows[] = {{"1280x720", 820, 656}, {"1024x600", 820, 536}, {"1366x768", 880, 704}};
  for (const auto& r : rows) {
    TempDir dir;
    const std::string shot = dir.file("shot.png");
    // Runs from the temporary folder so that relative files stay there. Standard error goes to a
    // file, which leaves only the host's two result lines to compare.
    const std::string cmd = "cd '" + dir.path().string() + "' && ZUR_FORCE_USABLE_BOUNDS=" + r.bounds +
                            " ZUR_FORCE_SCALE= ZUR_SCRIPT='wait:2;shot:" + shot + ";quit' '" + LAUNCHER_TEST_HOST +
                            "' --config-dir '" + dir.path().string() + "' --dump-out '" + dir.file("out.bin") +
                            "' 2>'" + dir.file("stderr") + "'";
    const std::string output = launcher_command_output(cmd);
    if (output == "result 2\nout <unterminated>\n") GTEST_SKIP() << "no launcher window";
    EXPECT_EQ(output, "result 1\nout <unterminated>\n") << launcher_read_text(dir.file("stderr"));
    // The host fills its buffer with 0x5A before the run, so a quit must leave all 1,024 bytes at
    // that value.
    EXPECT_EQ(launcher_read_text(dir.file("out.bin")), std::string(1024, 0x5A));
    // The picture has the fitted size; its bottom row, in the window padding,
    // is the background colour (0.039, 0.047, 0.078), (10, 12, 20) in 8 bits,
    // within the one step the views' gradient leaves there.
    const std::string bottom = std::to_string(r.h - 1);
    // Asks for the pixel at column 2 of the last row, "2,655" for the first size. The reply is
    // read as width, height, number of colours, then red, green and blue.
    std::istringstream probe(launcher_png_probe(shot, {"2," + bottom}));
    int w = 0, h = 0, colours = 0, red = 0, green = 0, blue = 0;
    probe >> w >> h >> colours >> red >> green >> blue;
    // Reading fails if a number is missing, so an absent or unreadable picture stops here instead
    // of being compared as zeros.
    ASSERT_TRUE(probe) << r.bounds << ": " << probe.str();
    EXPECT_EQ(w, r.w) << r.bounds;
    EXPECT_EQ(h, r.h) << r.bounds;
    EXPECT_LE(std::abs(red - 10), 1) << r.bounds << ": " << red;
    EXPECT_LE(std::abs(green - 12), 1) << r.bounds << ": " << green;
    EXPECT_LE(std::abs(blue - 20), 1) << r.bounds << ": " << blue;
    const std::string err = launcher_read_text(dir.file("stderr"));
    // The three commands are the wait, the shot and the quit; the count shows that the whole
    // script was understood, including the path inside it.
    EXPECT_NE(err.find("[dbg] script: 3 commands\n"), std::string::npos) << err;
  }
}

}  // namespace
