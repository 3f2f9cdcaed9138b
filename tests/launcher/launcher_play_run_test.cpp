// The test host as a separate program driven by a script: the skip checkbox
// and its confirmation, a disc picked through a stand-in zenity, and PLAY,
// its hand-drawn pixels read back from screenshots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_theme.h"
#include "tests/launcher/imgui_drawn_text.h"
#include "tests/launcher/launcher_button_places.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/launcher_files.h"
#include "tests/launcher/launcher_png.h"
#include "tests/launcher/live_launcher.h"
#include "tests/support/fixtures.h"

namespace {

// Positions in the 1100 x 880 window a 1920 x 1080 usable area gives: the
// skip checkbox, the confirmation's "Skip on Boot", the game panel's browse
// button (disc_at, where the launcher draws it) and PLAY.
std::string skip_pick_play_script(const std::string& disc_at) {
  return "wait:2;click:40,818;wait:3;click:547,506;wait:3;click:" + disc_at + ";wait:8;click:970,818;wait:3;quit";
}

struct HostRun {
  std::string output, stderr_text, out, settings;
};

// Runs the host over a settings record naming bios (our own 512 KiB test
// image, which the build's untranslated backend runs; none when null) and the
// script. The stand-in zenity picks the fixture disc, or bios_pick when the
// dialog asks for a BIOS.
// The settings record the host starts over: bios as the BIOS when not null.
CorvaneLauncherCSettings host_record(const char* bios) {
  CorvaneLauncherCSettings record;
  std::memset(&record, 0, sizeof record);
  if (bios) std::snprintf(record.bios_path, sizeof record.bios_path, "%s/%s", KESTROM_FIXTURE_DIR, bios);
  return record;
}

// Where the host's dashboard draws "Browse For Disc" over that record.
std::string disc_button(const char* bios) {
  const CorvaneLauncherCSettings record = host_record(bios);
  return launcher_disc_button_centre(&record);
}

HostRun run_host(const TempDir& dir, const char* bios, const char* script, const std::string& bios_pick = "") {
  const std::string disc = std::string(KESTROM_FIXTURE_DIR) + "/demo_disc.cue";
  std::filesystem::create_directories(dir.path() / "bin");
  const std::string zenity = dir.file("bin/zenity");
  EXPECT_TRUE(kestrom_write_file(zenity, "#!/bin/sh\ncase \"$*\" in\n  *--title=Select\\ BIOS*) echo '" + bios_pick +
                                             "' ;;\n  *) echo '" + disc + "' ;;\nesac\n"));
  std::filesystem::permissions(zenity, std::filesystem::perms::owner_all);
  const CorvaneLauncherCSettings record = host_record(bios);
  kestrom_write_file(dir.file("in.bin"), &record, sizeof record);
  const std::string cmd = "cd '" + dir.path().string() + "' && PATH='" + dir.file("bin") +
                          "':\"$PATH\" ZUR_FORCE_USABLE_BOUNDS=1920x1080 ZUR_FORCE_SCALE= ZUR_SCRIPT='" + script +
                          "' '" + LAUNCHER_TEST_HOST + "' --settings '" + dir.file("in.bin") + "' --config-dir '" +
                          dir.path().string() +
                          "' --dump-settings '" + dir.file("settings.bin") + "' --dump-out '" + dir.file("out.bin") +
                          "' 2>'" + dir.file("stderr") + "'";
  HostRun r;
  r.output = launcher_command_output(cmd);
  r.stderr_text = launcher_read_text(dir.file("stderr"));
  r.out = launcher_read_text(dir.file("out.bin"));
  r.settings = launcher_read_text(dir.file("settings.bin"));
  return r;
}

int32_t skip_flag(const std::string& settings) {
  int32_t skip = -1;
  if (settings.size() == sizeof(CorvaneLauncherCSettings))
    std::memcpy(&skip, settings.data() + offsetof(CorvaneLauncherCSettings, skip_launcher), sizeof skip);
  return skip;
}

TEST(LauncherPlayRun, SkipConfirmedDiscPickedAndPlayHandsBothBack) {
  const std::string disc_at = disc_button("disc_boot.rom");
  if (disc_at.empty()) GTEST_SKIP() << "no launcher window";
  TempDir dir;
  const HostRun r = run_host(dir, "disc_boot.rom", skip_pick_play_script(disc_at).c_str());
  if (r.output == "result 2\nout <unterminated>\n") GTEST_SKIP() << "no launcher window";
  const std::string disc = std::string(KESTROM_FIXTURE_DIR) + "/demo_disc.cue";
  EXPECT_EQ(r.output, "result 0\nout " + disc + "\n") << r.stderr_text;
  EXPECT_EQ(skip_flag(r.settings), 1);
}

TEST(LauncherPlayRun, WithoutADiscPlayDoesNothingAndQuitEndsTheRun) {
  TempDir dir;
  const HostRun r = run_host(dir, "disc_boot.rom", "wait:2;click:970,818;wait:3;quit");
  if (r.output == "result 2\nout <unterminated>\n") GTEST_SKIP() << "no launcher window";
  EXPECT_EQ(r.output, "result 1\nout <unterminated>\n") << r.stderr_text;
  EXPECT_EQ(r.out, std::string(1024, 0x5A));
}

// ---- PLAY's pixels -----------------------------------------------------------

struct Rgb {
  double r, g, b;
};

Rgb mix(const Rgb& under, const LauncherColor& c, double alpha) {
  return {under.r * (1 - alpha) + c.r * 255 * alpha, under.g * (1 - alpha) + c.g * 255 * alpha,
          under.b * (1 - alpha) + c.b * 255 * alpha};
}

LauncherColor lerp(const LauncherColor& a, const LauncherColor& b, double t) {
  return {static_cast<float>(a.r + (b.r - a.r) * t), static_cast<float>(a.g + (b.g - a.g) * t),
          static_cast<float>(a.b + (b.b - a.b) * t), static_cast<float>(a.a + (b.a - a.a) * t)};
}

std::string text(const Rgb& c) {
  char out[64];
  std::snprintf(out, sizeof out, "%.1f %.1f %.1f", c.r, c.g, c.b);
  return out;
}

::testing::AssertionResult near(const Rgb& got, const Rgb& want, double tolerance) {
  if (std::fabs(got.r - want.r) <= tolerance && std::fabs(got.g - want.g) <= tolerance &&
      std::fabs(got.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << text(got) << ", want " << text(want);
}

// The footer in the 1100 x 880 window: its rule's top at y 772, so PLAY's
// 210 x 46 box starts 1.5 + 22.25 lower, at x 1076 - 210. Samples at x 880
// lie left of the label and clear of the rounded corners; x 840 is outside
// the 12-px glow, where only the background shows.
constexpr double kPlayTop = 772 + 1.5 + 22.25;
constexpr int kSampleRows[] = {806, 830};

// The body's vertical gradient from accent (top) to accent_dim (bottom) at a
// pixel row's centre.
LauncherColor body_at(const LauncherTheme& th, int row) {
  return lerp(th.accent, th.accent_dim, (row + 0.5 - kPlayTop) / 46.0);
}

// Disabled, everything is drawn at Dear ImGui's disabled alpha (0.6, which
// the launcher's style keeps) over the background: the six glow layers
// (alpha (7 - n) x 0.1 / 6), the accent_dim body, then the gradient.
Rgb disabled_at(const LauncherTheme& th, int row, const Rgb& background) {
  const double a = 0.6;
  Rgb c = background;
  for (int n = 6; n >= 1; --n) c = mix(c, th.accent, (7 - n) * 0.1 / 6 * th.accent.a * a);
  c = mix(c, th.accent_dim, th.accent_dim.a * a);
  return mix(c, body_at(th, row), a);
}

std::vector<Rgb> probe(const std::string& shot, const std::vector<std::string>& points) {
  std::istringstream in(launcher_png_probe(shot, points));
  int w = 0, h = 0, colours = 0;
  in >> w >> h >> colours;
  std::vector<Rgb> out(points.size());
  for (Rgb& c : out) in >> c.r >> c.g >> c.b;
  EXPECT_TRUE(in && w == 1100 && h == 880) << in.str();
  return out;
}

TEST(LauncherPlayRun, PlayIsDrawnDimUntilADiscMakesItLaunchable) {
  const std::string disc_at = disc_button("disc_boot.rom");
  if (disc_at.empty()) GTEST_SKIP() << "no launcher window";
  TempDir dir;
  const std::string off = dir.file("off.png");
  const std::string on = dir.file("on.png");
  // The first click lands on empty header space: it only puts the pointer
  // away from PLAY, so neither picture shows PLAY hovered.
  const std::string script = "wait:2;click:600,60;wait:2;shot:" + off + ";click:" + disc_at + ";wait:8;shot:" + on + ";quit";
  const HostRun r = run_host(dir, "disc_boot.rom", script.c_str());
  if (r.output == "result 2\nout <unterminated>\n") GTEST_SKIP() << "no launcher window";
  ASSERT_EQ(r.output, "result 1\nout <unterminated>\n") << r.stderr_text;
  LauncherTheme th{};
  launcher_theme_for_system("psx", &th);
  for (int row : kSampleRows) {
    const std::string at = "880," + std::to_string(row);
    const std::string outside = "840," + std::to_string(row);
    const std::vector<Rgb> dim = probe(off, {at, outside});
    const std::vector<Rgb> lit = probe(on, {at});
    const LauncherColor body = body_at(th, row);
    EXPECT_TRUE(near(lit[0], Rgb{body.r * 255, body.g * 255, body.b * 255}, 3)) << "enabled, row " << row;
    EXPECT_TRUE(near(dim[0], disabled_at(th, row, dim[1]), 4)) << "disabled, row " << row;
  }
}

// ---- The system panel --------------------------------------------------------

// Where the settings page puts the system panel's texts over start-up's
// PlayStation game with no BIOS chosen: the launcher's own frame loop on the
// host's window size, read back from the drawn text. Empty without a window.
std::vector<DrawnText> settings_page_texts() {
  ScopedEnv bounds("ZUR_FORCE_USABLE_BOUNDS", "1920x1080");
  ScopedEnv scale("ZUR_FORCE_SCALE", nullptr);
  ScopedEnv smoke("ZUR_SMOKE_FRAMES", nullptr);
  ScopedEnv script("ZUR_SCRIPT", nullptr);
  CorvaneLauncherCSettings record;
  std::memset(&record, 0, sizeof record);
  LiveLauncher live(&record);
  if (!live.open()) return {};
  launcher_model_set_view(live.model.get(), LAUNCHER_VIEW_SETTINGS);
  std::vector<DrawnText> texts;
  for (int i = 0; i < 10 && live.frame(); ++i) texts = imgui_drawn_texts();
  live.finish();
  return texts;
}

TEST(LauncherSystemRun, BrowsedBiosEnablesUseOpenBiosAndGoesBackWithPlay) {
  const std::vector<DrawnText> texts = settings_page_texts();
  if (texts.empty()) GTEST_SKIP() << "no launcher window";
  LauncherTheme th{};
  launcher_theme_for_system("psx", &th);
  // No BIOS chosen and no OpenBIOS image: said so in the dim text colour,
  // "Use OpenBIOS" dimmed.
  const DrawnText* label = imgui_find_drawn(texts, "BIOS");
  ASSERT_NE(label, nullptr);
  const DrawnText* value = imgui_drawn_right_of(texts, *label);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->text, "No OpenBIOS image found");  // none lies beside the test program
  const DrawnText* browse = imgui_drawn_right_of(texts, *value);
  ASSERT_NE(browse, nullptr);
  ASSERT_EQ(browse->text, "Browse");
  const DrawnText* use = imgui_find_drawn(texts, "Use OpenBIOS");
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(use->alpha(), 153u);
  EXPECT_LT(use->max.y, 760.0f) << "the system panel is below the fold";

  TempDir dir;
  const std::string image = dir.file("scph.bin");
  ASSERT_TRUE(kestrom_write_file(image, std::vector<uint8_t>(524288, 0)));
  const std::string off = dir.file("off.png");
  const std::string on = dir.file("on.png");
  // The settings page; a click on empty header space puts the pointer away
  // from the buttons; "Browse" picks the image; back on the dashboard the
  // disc and PLAY hand the choice back.
  const std::string script = "wait:2;view:settings;wait:3;click:600,60;wait:2;shot:" + off + ";click:" + drawn_centre(*browse) +
                             ";wait:3;shot:" + on + ";view:dashboard;wait:3;click:" + disc_button(nullptr) +
                             ";wait:8;click:970,818;wait:3;quit";
  const HostRun r = run_host(dir, nullptr, script.c_str(), image);
  if (r.output == "result 2\nout <unterminated>\n") GTEST_SKIP() << "no launcher window";
  const std::string disc = std::string(KESTROM_FIXTURE_DIR) + "/demo_disc.cue";
  EXPECT_EQ(r.output, "result 0\nout " + disc + "\n") << r.stderr_text;
  CorvaneLauncherCSettings back;
  ASSERT_EQ(r.settings.size(), sizeof back);
  std::memcpy(&back, r.settings.data(), sizeof back);
  EXPECT_STREQ(back.bios_path, image.c_str());

  // "Use OpenBIOS": its frame left of the caption, dimmed over the panel
  // before, in the frame colour after.
  const std::string in_button = std::to_string(static_cast<int>(use->min.x) - 8) + "," +
                                std::to_string(static_cast<int>(use->centre_y()));
  const std::string beside = std::to_string(static_cast<int>(use->min.x) - 30) + "," +
                             std::to_string(static_cast<int>(use->centre_y()));
  const std::vector<Rgb> before = probe(off, {in_button, beside});
  const std::vector<Rgb> after = probe(on, {in_button});
  EXPECT_TRUE(near(before[0], mix(before[1], th.frame, 0.6 * th.frame.a), 3)) << "disabled";
  EXPECT_TRUE(near(after[0], Rgb{th.frame.r * 255, th.frame.g * 255, th.frame.b * 255}, 3)) << "enabled";
}

}  // namespace
