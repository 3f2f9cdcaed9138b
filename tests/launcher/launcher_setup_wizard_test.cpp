// The first-run setup wizard drawn headless over start-up's PlayStation game
// information with the wizard switched on: console kinds, step numbers and
// headers, the finish button's blockers, the track-image warning, the disc
// list with its per-disc picker and sibling search, a job that replaces the
// wizard by the progress modal, and "Quit".
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_imgui_picker.h"
#include "launcher/launcher_imgui_setup_wizard.h"
#include "launcher/launcher_model_media.h"
#include "tests/launcher/imgui_drawn_text.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/panel_harness.h"
#include "tests/launcher/setup_wizard_fixture.h"

namespace fs = std::filesystem;

namespace {

// Drives the setup wizard through headless ImGui frames and judges it by what was drawn and by
// what the model holds afterwards. A test makes a model from a SetupRecord, draws, and then looks
// up texts and colours or presses a button by its ID; lookups read the texts of the latest draw,
// so a changed model has to be drawn again first. Jobs are held back until setup_run_worker, which
// lets a test see the screen both during and after a job. The picker, the targeted disc and the
// log of BIOS requests are globals, reset by the fixture before each test.
const char* const kWizard = "First-run setup";

class SetupWizard : public PanelHarness {
 protected:
  void SetUp() override {
    PanelHarness::SetUp();
    size_ = ImVec2(1280, 1000);
    cwd_ = fs::current_path();
    fs::current_path(dir_.path());  // setup sidecars land here
    // no_zenity_ has named this folder in PATH since the fixture was constructed; it only has to
    // exist by the time something searches there.
    fs::create_directories(dir_.path() / "empty");
    g_setup_bios_asked.clear();
    g_rom_picker = BuiltinRomPicker{};
    // Disc slots count from 0, so -1 is the value for no disc being targeted.
    g_disc_slot_target = -1;
    // A job started through this hook waits for setup_run_worker, so frames can be drawn with the
    // job still marked as running.
    launcher_jobs_set_thread_start(setup_deferred_start);
  }
  void TearDown() override {
    // A test may end with a job started but not yet run. It is run and its result collected here,
    // while the model, the thread hook and the temporary folder are all still in place.
    setup_run_worker();
    // Some tests in this fixture could stop before make, so the model may be null.
    if (model_) launcher_model_poll_prepare_disc(model_.get());
    launcher_jobs_set_thread_start(nullptr);
    g_rom_picker = BuiltinRomPicker{};
    // The process leaves the temporary folder before dir_ is destroyed with the other members.
    fs::current_path(cwd_);
    PanelHarness::TearDown();
  }
  // Each call replaces the fixture's model, so a pointer returned earlier must not be used after
  // the next one.
  LauncherModel* make(const SetupRecord& r) {
    model_ = models_.make(r);
    return model_.get();
  }
  // Two frames are the default because a popup opened or resized in one frame settles in the next.
  // The texts are gathered once, after the last frame.
  void draw(int n = 2) {
    for (int i = 0; i < n; ++i) frame([&] { draw_setup_wizard_modal(model_.get(), theme_); }, mouse_);
    texts_ = imgui_drawn_texts();
  }
  // ImGui keeps a window's record after it has closed, so finding the name is not enough; Active
  // tells whether the window was drawn in the latest frame.
  ImGuiWindow* wizard() const {
    ImGuiWindow* w = ImGui::FindWindowByName(kWizard);
    return w && w->Active ? w : nullptr;
  }
  bool shows(const std::string& text) const { return imgui_find_drawn(texts_, text) != nullptr; }
  ImU32 colour_of(const std::string& text) const {
    const DrawnText* t = imgui_find_drawn(texts_, text);
    // A text that was not drawn gives 0, a fully transparent colour, so it cannot pass for an
    // opaque theme colour.
    return t ? t->col : 0;
  }
  // Presses a button of the wizard's window (scopes: PushID(int) levels).
  void press_in(ImGuiWindow* w, std::initializer_list<int> scopes, const char* label) {
    ASSERT_NE(w, nullptr) << label;
    // The ID is built from the window, the scopes and the full label, including any part after
    // "##" that is not drawn. The draw that follows lets the wizard react before the test looks.
    press(item_id(w, scopes, label));
    draw();
  }
  std::string file(const std::string& name, size_t size) {
    const std::string path = dir_.file(name);
    // EXPECT is used because an ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(kestrom_write_file(path, std::string(size, 'x')));
    return path;
  }
  // Converts with ImGui's own rounding, so that a theme colour can be compared exactly with the
  // packed colour of a drawn text.
  ImU32 u32(const LauncherColor& c) const { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }

  // Members are initialised in this order: models_ and no_zenity_ take paths inside dir_, so it
  // has to stay above them, and it is destroyed after them.
  TempDir dir_;
  fs::path cwd_;
  SetupModels models_{dir_.path()};
  std::unique_ptr<LauncherModel> model_;
  std::vector<DrawnText> texts_;
  // ImGui reads this position as no mouse at all, so nothing is hovered until a test moves it.
  ImVec2 mouse_{-FLT_MAX, -FLT_MAX};
  // An empty PATH folder: no desktop picker, so the built-in browser opens.
  ScopedEnv no_zenity_{"PATH", dir_.file("empty").c_str()};
  // With neither display variable set there is no desktop for a dialog. The test that wants the
  // desktop picker overrides PATH and DISPLAY with its own ScopedEnv objects.
  ScopedEnv no_display_{"DISPLAY", nullptr};
  ScopedEnv no_wayland_{"WAYLAND_DISPLAY", nullptr};
};

// A kind is found by a piece of the name in any case: "xPS1y" matches inside a word. "Saturnine",
// an empty name and a null one match nothing and give 0.
TEST(SetupConsoleKind, NamesMapToKindsIgnoringCase) {
  const struct {
    const char* name;
    int kind;
  } rows[] = {
      {"xPS1y", 1},         {"my psx build", 1}, {"PlayStation", 1}, {"GBA dev", 2}, {"game boy advance", 2},
      {"the SNES one", 3},  {"Super Nintendo", 3}, {"", 0},          {"Saturnine", 0}, {nullptr, 0},
  };
  for (const auto& r : rows) EXPECT_EQ(setup_console_kind(r.name), r.kind) << (r.name ? r.name : "(null)");
}

// With no BIOS to choose, the image step moves up to number 1 and the job to 2, so the numbers
// have no gap.
TEST_F(SetupWizard, WithoutBiosChoiceTheImageStepIsOneAndNoBiosBlockShows) {
  make({.bios = false, .job = true, .files_step = true});
  draw();
  ASSERT_NE(wizard(), nullptr);
  EXPECT_TRUE(shows("Setup required"));
  EXPECT_TRUE(shows("1. Disc image"));
  EXPECT_TRUE(shows("2. Generate from disc"));
  EXPECT_FALSE(shows("1. PlayStation BIOS (optional)"));
  EXPECT_FALSE(shows("Browse BIOS"));
}

TEST_F(SetupWizard, StepNumbersFollowTheBiosChoiceAndTheOfferedJob) {
  // The three step numbers stand for BIOS, images and job, with 0 for a step that is not shown.
  // The second row numbers all of them 1, 2, 3; the third drops the BIOS and gives 0, 1, 2.
  const struct {
    SetupRecord record;
    SetupSteps steps;
    const char* title;
  } rows[] = {
      {{.bios = true, .job = false}, {1, 2, 0}, "Setup required"},
      {{.bios = true, .job = true, .files_step = true}, {1, 2, 3}, "Setup required"},
      {{.bios = false, .job = true, .files_step = true}, {0, 1, 2}, "Setup required"},
      {{.bios = true, .job = true}, {1, 2, 0}, "Confirm BIOS and disc"},  // confirm form offers no job step
      {{.bios = false, .job = true}, {0, 1, 0}, "Confirm disc"},
  };
  for (const auto& r : rows) {
    make(r.record);
    const SetupSteps s = setup_media_steps(model_.get());
    EXPECT_EQ(s.bios, r.steps.bios);
    EXPECT_EQ(s.images, r.steps.images);
    EXPECT_EQ(s.job, r.steps.job);
    draw();
    EXPECT_TRUE(shows(r.title)) << r.title;
    EXPECT_EQ(shows("1. PlayStation BIOS (optional)"), r.record.bios);
    EXPECT_TRUE(shows(std::to_string(r.steps.images) + ". Disc image"));
    // When the job step is 0 the text looked for is "0. Generate from disc", which must not
    // appear, so a hidden step drawn with its zero would fail here.
    EXPECT_EQ(shows(std::to_string(r.steps.job) + ". Generate from disc"), r.steps.job != 0);
  }
}

// The texts are taken from setup_media_header itself rather than from the screen, so the long
// sentences are compared whole, without line wrapping or characters the font lacks getting in the
// way.
TEST_F(SetupWizard, HeadersFollowTheMatrix) {
  make({.bios = true, .job = true});
  EXPECT_EQ(setup_media_header(model_.get()).text,
            "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a Redump-style .cue "
            "with sibling .bin tracks so Test Game can launch. Your previous disc/BIOS picks were cleared from "
            "settings.");
  make({.bios = false, .job = true});
  // The escaped bytes are the UTF-8 form of a long dash.
  EXPECT_EQ(setup_media_header(model_.get()).text,
            "This build is already ready. Confirm a playable Disc below \xE2\x80\x94 the previous pick was cleared "
            "from settings.");
  make({.bios = true, .job = false});
  EXPECT_STREQ(setup_media_header(model_.get()).title, "Setup required");
  EXPECT_EQ(setup_media_header(model_.get()).text, "Test Game needs a Disc to launch. You must legally own the dumps.");
  make({.bios = false, .job = false});
  EXPECT_EQ(setup_media_header(model_.get()).text,
            "Test Game needs a playable Disc before you can launch. Pick your file below (you must legally own this "
            "dump).");
  make({.bios = true, .job = true});
  // This flag outranks the form: the same record gave the "already generated" text above, and now
  // the title asks for a rebuild.
  model_->bios_needs_regen = 1;
  EXPECT_STREQ(setup_media_header(model_.get()).title, "Rebuild required for this BIOS");
  draw();
  EXPECT_TRUE(shows("Rebuild required for this BIOS"));
  // Confirm form with a BIOS needing a rebuild: its own row replaces the confirm button.
  EXPECT_TRUE(shows("Generate & rebuild"));
  EXPECT_TRUE(shows("Use OpenBIOS"));
  EXPECT_FALSE(shows("Confirm BIOS and disc"));
}

TEST_F(SetupWizard, FinishBlockersComeInPriorityOrder) {
  make({.bios = true});
  EXPECT_EQ(setup_finish_blocker(model_.get()), "Select a Disc first");
  launcher_model_set_rom(model_.get(), file("game.cue", 4096).c_str());
  // Three blockers are set at once and then removed one by one, so each answer shows which of the
  // remaining ones comes first: the job, then the rebuild, then the BIOS check.
  model_->job_running = 1;
  model_->bios_needs_regen = 1;
  model_->bios_ok = 0;
  EXPECT_EQ(setup_finish_blocker(model_.get()), "Wait for the current job to finish");
  model_->job_running = 0;
  EXPECT_EQ(setup_finish_blocker(model_.get()), "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
  model_->bios_needs_regen = 0;
  EXPECT_EQ(setup_finish_blocker(model_.get()), "BIOS check required");
  model_->bios_ok = 1;
  // An accepted verdict is not enough on its own. While netplay is offered, netplay_ok at 0 still
  // blocks; once it is 1 the blocker is empty, which means the wizard may finish.
  model_->disc_verify.verdict = 1;
  model_->netplay_offered = 1;
  model_->disc_verify.netplay_ok = 0;
  EXPECT_EQ(setup_finish_blocker(model_.get()), "Disc mount / track layout not accepted");
  model_->disc_verify.netplay_ok = 1;
  EXPECT_EQ(setup_finish_blocker(model_.get()), "");
}

TEST_F(SetupWizard, HoveringTheDisabledFinishButtonShowsItsBlocker) {
  make({.bios = true});
  draw();
  const DrawnText* button = imgui_find_drawn(texts_, "Continue to launcher");
  ASSERT_NE(button, nullptr);
  // The position comes from where the label was really drawn, so the test does not depend on the
  // layout.
  mouse_ = ImVec2((button->min.x + button->max.x) / 2, button->centre_y());
  // The extra frame gives ImGui time to register the hover before the tooltip is due. Disabled
  // items ignore hovering by default, so the wizard has to ask for it.
  draw(3);
  EXPECT_TRUE(shows("Select a Disc first"));
}

TEST_F(SetupWizard, TrackImagesWarnWithTheirOwnExtension) {
  // The extension is given back as the user's file spells it, ".IMG" or ".Bin", and a .cue gives
  // an empty one, which stands for no warning.
  const struct {
    const char* name;
    const char* ext;
  } rows[] = {{"game.IMG", ".IMG"}, {"game.Bin", ".Bin"}, {"game.cue", ""}};
  for (const auto& r : rows) {
    make({.bios = false});
    launcher_model_set_rom(model_.get(), file(r.name, 2048).c_str());
    EXPECT_EQ(setup_track_image_ext(model_->image_path), r.ext);
    draw();
    bool warned = false;
    for (const DrawnText& t : texts_)
      if (t.text.rfind("You picked a track image (", 0) == 0) {
        warned = true;
        // The text before the extension, up to and including the bracket, is 26 characters long,
        // so the extension is expected right there.
        EXPECT_EQ(t.text.substr(26, std::string(r.ext).size()), r.ext);
        EXPECT_EQ(t.col, u32(theme_.warn));
      }
    EXPECT_EQ(warned, *r.ext != '\0') << r.name;
  }
}

TEST_F(SetupWizard, OneOfThreeDiscsLocatedWarnsAndEnablesTheSiblingSearch) {
  make({.bios = false, .discs = 3});
  const std::string first = file(SetupModels::disc_file(0), 64);
  launcher_model_set_disc_path(model_.get(), 0, first.c_str());
  // Only the second disc is put beside the first. The third has no file, so the search can raise
  // the count from 1 to 2 but not to 3.
  file(SetupModels::disc_file(1), 64);  // its sibling, for the search to find
  draw();
  EXPECT_TRUE(shows("1. Disc images (3)"));
  EXPECT_EQ(colour_of("1 of 3 located"), u32(theme_.warn));
  EXPECT_TRUE(shows("- all discs are required."));
  const DrawnText* button = imgui_find_drawn(texts_, "Find other discs");
  ASSERT_NE(button, nullptr);
  // ImGui fades disabled items, so a full alpha of 255 shows that the button is enabled.
  EXPECT_EQ(button->alpha(), 255u);
  press_in(wizard(), {}, "Find other discs");
  EXPECT_EQ(launcher_model_discs_ready_count(model_.get()), 2);
  EXPECT_EQ(std::string(model_->job_status), "Located 1 more disc image(s).");
  // Two of three is still incomplete, so the count keeps its warning colour.
  EXPECT_EQ(colour_of("2 of 3 located"), u32(theme_.warn));
}

TEST_F(SetupWizard, NoDiscLocatedDisablesTheSearchWithItsTooltip) {
  make({.bios = false, .discs = 3});
  draw();
  EXPECT_EQ(colour_of("0 of 3 located"), u32(theme_.warn));
  // Each missing disc names the file to look for, dimmed.
  const char* suggested = launcher_model_disc_suggested_name(model_.get(), 1);
  ASSERT_TRUE(suggested && *suggested);
  EXPECT_EQ(colour_of(suggested), u32(theme_.text_dim)) << suggested;
  const DrawnText* button = imgui_find_drawn(texts_, "Find other discs");
  ASSERT_NE(button, nullptr);
  EXPECT_LT(button->alpha(), 255u);  // drawn disabled
  press_in(wizard(), {}, "Find other discs");
  // Pressing the disabled button must not start a search: a search would have left a status text,
  // as it does when one disc is located.
  EXPECT_EQ(std::string(model_->job_status), "");
  mouse_ = ImVec2((button->min.x + button->max.x) / 2, button->centre_y());
  draw(3);
  EXPECT_TRUE(shows("Pick one disc first, then this looks for the rest."));
}

TEST_F(SetupWizard, ADiscPickFillsTheTargetedDiscAndResetsTheTarget) {
  make({.bios = false, .discs = 3});
  const std::string third = file("third.cue", 64);
  draw();
  // The disc rows live in a child window, and button IDs depend on their window, so the press has
  // to name this child rather than the wizard.
  ImGuiWindow* list = launcher_drawn_child("##setup_discs");
  ASSERT_NE(list, nullptr);
  // Each row has its number as an ID scope, counted from 0, so 2 is the third disc; the title
  // further down calls it Disc 3.
  press(item_id(list, {2}, "Browse"));
  draw();
  ASSERT_TRUE(g_rom_picker.open);
  EXPECT_TRUE(g_rom_picker.embedded);
  EXPECT_EQ(g_rom_picker.kind, kPickDisc);
  EXPECT_EQ(g_disc_slot_target, 2);
  EXPECT_STREQ(g_rom_picker.title, "Select Disc 3 (.cue/.bin/.car)");
  // The wizard widens to 720 while it holds the embedded picker and returns to 640 afterwards.
  EXPECT_FLOAT_EQ(wizard()->Size.x, 720.0f);
  // The user leaves the File field and picks the file from the folder's list.
  ImGui::ClearActiveID();
  std::snprintf(g_rom_picker.folder, sizeof g_rom_picker.folder, "%s", dir_.path().c_str());
  draw();
  ImGuiWindow* entries = launcher_drawn_child("##builtin_picker_entries");
  ASSERT_NE(entries, nullptr);
  // The entry shows only the file name; the full path after "##" is part of its ID, so both are
  // needed to find it.
  press(entries->GetID(("third.cue##" + third).c_str()));
  draw();
  EXPECT_EQ(std::string(g_rom_picker.selected), third);
  press_in(wizard(), {}, "Use selected file");
  EXPECT_FALSE(g_rom_picker.open) << g_rom_picker.message;
  // If the target stayed at 2, a later pick could land in the third disc again.
  EXPECT_EQ(g_disc_slot_target, -1);
  EXPECT_EQ(std::string(launcher_model_disc_path(model_.get(), 2)), third);
  // The first disc keeps the missing path it started with, which shows that the pick changed only
  // the targeted slot.
  EXPECT_EQ(std::string(launcher_model_disc_path(model_.get(), 0)), (dir_.path() / "missing" / SetupModels::disc_file(0)).string());
  ASSERT_NE(wizard(), nullptr);
  EXPECT_FLOAT_EQ(wizard()->Size.x, 640.0f);
  EXPECT_EQ(colour_of("1 of 3 located"), u32(theme_.warn));
}

TEST_F(SetupWizard, AJobReplacesTheWizardUntilItEndsAndItsErrorShowsInWarn) {
  make({.bios = false, .job = true, .files_step = true, .uses_rom = true});
  launcher_model_set_rom(model_.get(), file("game.cue", 4096).c_str());
  draw();
  ASSERT_NE(wizard(), nullptr);
  // The last three bytes are the UTF-8 ellipsis. The ID is a hash of the label's bytes, so three
  // plain dots would not find the button.
  press(item_id(wizard(), {}, "Prepare disc\xE2\x80\xA6"));
  // A single frame is drawn here because the default of two would hide a modal that comes one
  // frame late.
  draw(1);
  ASSERT_TRUE(model_->job_running);
  ImGuiWindow* at_once = ImGui::FindWindowByName("Setup progress");
  EXPECT_TRUE(at_once && at_once->Active);  // in the frame the job started
  draw();
  EXPECT_EQ(wizard(), nullptr);
  ImGuiWindow* progress = ImGui::FindWindowByName("Setup progress");
  ASSERT_TRUE(progress && progress->Active);
  setup_run_worker();  // the job reports, then fails
  // The model learns of the job's end while frames are drawn, so job_running cannot be checked
  // straight after the worker.
  draw();
  EXPECT_FALSE(model_->job_running);
  ASSERT_NE(wizard(), nullptr);
  // The record of the closed modal still exists, so it can be asked whether it is active without a
  // null check.
  EXPECT_FALSE(ImGui::FindWindowByName("Setup progress")->Active);
  EXPECT_EQ(colour_of("Track 2 could not be read."), u32(theme_.warn));
}

// A result of 2 in the model is how the launcher's caller can tell quitting from the other
// outcomes, such as the 0 and 3 used further down.
TEST_F(SetupWizard, QuitClosesTheLauncher) {
  make({.bios = true});
  draw();
  press_in(wizard(), {}, "Quit");
  EXPECT_EQ(model_->result, 2);
}

TEST_F(SetupWizard, TheWizardOpensAgainWhenSomethingElseClosedIt) {
  make({.bios = true});
  draw();
  ASSERT_NE(wizard(), nullptr);
  // Level 0 closes the whole popup stack, the wizard included, behind the model's back. The model
  // still wants the wizard, so the next draws have to open it again.
  frame([&] { ImGui::ClosePopupToLevel(0, false); });
  draw();
  EXPECT_NE(wizard(), nullptr);
}

// The label is what follows the host, without a trailing slash. An address with no path, or none
// at all, falls back to the bare repository name.
TEST(SetupToolchainLinks, TheRepositoryLinkIsLabelledWithTheAddressPath) {
  const struct {
    const char* url;
    const char* label;
  } rows[] = {
      {"https://example.org/tavrel/tavrel-toolchains", "tavrel/tavrel-toolchains"},
      {"http://example.org/tavrel/tavrel-toolchains/", "tavrel/tavrel-toolchains"},
      {"https://example.org", "tavrel-toolchains"},
      {"", "tavrel-toolchains"},
  };
  for (const auto& r : rows) EXPECT_EQ(setup_toolchain_repo_label(r.url), r.label) << r.url;
}

TEST_F(SetupWizard, TheToolchainPageComesFirstAndItsJobAdvancesToTheMediaPage) {
  make({.bios = true, .toolchain = true});
  // The first page appears only while the toolchain is not ready, so the test stops here if the
  // model starts out otherwise.
  ASSERT_EQ(model_->toolchain_ok, 0);
  draw();
  EXPECT_TRUE(shows("Build tools"));
  EXPECT_TRUE(shows("1. Portable toolchain"));
  EXPECT_FALSE(shows("Setup required"));
  for (const DrawnText& t : texts_) EXPECT_EQ(t.text.rfind("Installed:", 0), std::string::npos);  // no versions known
  // No address set in this build: the releases link is plain text.
  model_->toolchain_auto_download = 0;
  draw();
  EXPECT_EQ(colour_of("Open tavrel-toolchains releases"), u32(theme_.text_dim));
  EXPECT_EQ(colour_of("Needed"), u32(theme_.warn));
  model_->toolchain_auto_download = 1;
  draw();
  // The part after "##" keeps the ID apart and is not drawn, so presses use the full label while
  // text lookups use just "Next".
  press_in(wizard(), {}, "Next##tc_next");
  ASSERT_TRUE(model_->job_running);
  draw();
  EXPECT_EQ(wizard(), nullptr);
  // Until this call the job is only queued. The draw after it takes over the result, sets
  // toolchain_ok and so moves on to the media page.
  setup_run_worker();
  draw();
  EXPECT_EQ(model_->toolchain_ok, 1);
  ASSERT_NE(wizard(), nullptr);
  EXPECT_TRUE(shows("Setup required"));
  EXPECT_TRUE(shows("Back"));
  press_in(wizard(), {}, "Back");
  // Back works by clearing toolchain_ok, which is what selects the page. The status is emptied as
  // well, so the finished job's text does not linger on the toolchain page.
  EXPECT_EQ(model_->toolchain_ok, 0);
  EXPECT_STREQ(model_->job_status, "");
  EXPECT_TRUE(shows("Build tools"));
}

TEST_F(SetupWizard, WithoutAutomaticDownloadAZipIsNeeded) {
  make({.bios = true, .toolchain = true});
  draw();
  // An error is planted to see which change clears it: unticking the box leaves it, and ticking it
  // again at the end removes it.
  std::snprintf(model_->job_error, sizeof model_->job_error, "%s", "Download failed.");
  press_in(wizard(), {}, "Download latest portable toolchain##tc");  // untick
  EXPECT_EQ(model_->toolchain_auto_download, 0);
  EXPECT_STREQ(model_->job_error, "Download failed.");
  EXPECT_TRUE(shows("Toolchain zip"));
  EXPECT_TRUE(shows("(none selected)"));
  const DrawnText* next = imgui_find_drawn(texts_, "Next");
  ASSERT_NE(next, nullptr);
  EXPECT_LT(next->alpha(), 255u);
  // Pressing the disabled button must not start a job, since there is neither a download nor a zip
  // to work from.
  press_in(wizard(), {}, "Next##tc_next");
  EXPECT_FALSE(model_->job_running);
  mouse_ = ImVec2((next->min.x + next->max.x) / 2, next->centre_y());
  draw(3);
  EXPECT_TRUE(shows("Enable automatic download or select a toolchain zip"));
  // The mouse is moved away so that the hover and its tooltip do not carry over into the next
  // press.
  mouse_ = ImVec2(-FLT_MAX, -FLT_MAX);
  press_in(wizard(), {}, "Browse zip\xE2\x80\xA6##tc");
  ASSERT_TRUE(g_rom_picker.open);
  EXPECT_TRUE(g_rom_picker.embedded);
  EXPECT_EQ(g_rom_picker.kind, kPickToolchainZip);
  EXPECT_STREQ(g_rom_picker.title, "Select cmake-clang-v1 toolchain zip");
  ASSERT_EQ(g_rom_picker.patterns.size(), 1u);
  EXPECT_EQ(g_rom_picker.patterns[0], "*.zip");
  EXPECT_FLOAT_EQ(wizard()->Size.x, 720.0f);
  // Resetting the picker ends it without a choice, and the following draw brings back the page
  // with its checkbox.
  g_rom_picker = BuiltinRomPicker{};
  draw();
  press_in(wizard(), {}, "Download latest portable toolchain##tc");  // tick again
  EXPECT_EQ(model_->toolchain_auto_download, 1);
  EXPECT_STREQ(model_->job_error, "");
}

TEST_F(SetupWizard, UpdateModeOffersUpdateAndSkip) {
  make({.bios = true, .toolchain = true});
  // Update mode takes both flags: a toolchain is installed and a newer one is available.
  model_->toolchain_installed = 1;
  model_->toolchain_update_available = 1;
  std::snprintf(model_->toolchain_installed_version, 64, "%s", "v3");
  draw();
  EXPECT_TRUE(shows("Toolchain update"));
  // The default font has no dash glyph; the line's start and colour tell.
  const DrawnText* versions = nullptr;
  for (const DrawnText& t : texts_)
    if (t.text.rfind("Installed: v3   Latest: ", 0) == 0) versions = &t;
  ASSERT_NE(versions, nullptr);
  // The latest version is not known, so exactly one character follows the label: whatever the font
  // draws for the missing dash.
  EXPECT_EQ(versions->text.size(), std::string("Installed: v3   Latest: ").size() + 1);
  EXPECT_EQ(versions->col, u32(theme_.warn));
  EXPECT_TRUE(shows("Update"));
  EXPECT_TRUE(shows("Skip for now"));
  press_in(wizard(), {}, "Skip for now##tc_skip");
  // Skipping records that the current toolchain is kept and counts it as ready, which leads to the
  // media page. Back undoes the choice, so the update is offered again.
  EXPECT_EQ(model_->toolchain_keep_current, 1);
  EXPECT_EQ(model_->toolchain_ok, 1);
  EXPECT_TRUE(shows("Setup required"));
  press_in(wizard(), {}, "Back");
  EXPECT_EQ(model_->toolchain_keep_current, 0);
  EXPECT_TRUE(shows("Toolchain update"));
  // Outside update mode a known version reads in ok.
  model_->toolchain_update_available = 0;
  std::snprintf(model_->toolchain_available_version, 64, "%s", "v3");
  draw();
  EXPECT_TRUE(shows("Build tools"));
  EXPECT_EQ(colour_of("Installed: v3   Latest: v3"), u32(theme_.ok));
  EXPECT_FALSE(shows("Skip for now"));
}

TEST_F(SetupWizard, TheWizardFinishesByItselfOnceItMayUnlessTheGameRelaunches) {
  // The two rounds differ only in the result: 0 lets the wizard close once the files are ready,
  // while 3 keeps it open.
  for (const int result : {0, 3}) {
    make({.bios = false, .job = true, .files_step = true});
    launcher_model_set_rom(model_.get(), file("game.cue", 4096).c_str());
    model_->disc_verify.verdict = 1;
    draw();
    ASSERT_NE(wizard(), nullptr);
    EXPECT_FALSE(shows("Continue to launcher"));  // no finish button in this form
    // An accepted disc alone does not close this form; it stays open until the generated files are
    // ready too.
    EXPECT_TRUE(model_->wizard_open);
    model_->wizard_files_ready = 1;  // what the generate job leaves behind
    model_->result = result;
    draw();
    EXPECT_EQ(model_->wizard_open, result == 3 ? 1 : 0) << result;
    EXPECT_EQ(wizard() != nullptr, result == 3) << result;
  }
}

TEST_F(SetupWizard, TheRegenRowSwitchesBackToOpenBios) {
  make({.bios = true, .job = true});
  const std::string bios = file("SCPH1001.BIN", 524288);
  std::snprintf(model_->settings.bios_path, sizeof model_->settings.bios_path, "%s", bios.c_str());
  model_->bios_needs_regen = 1;
  draw();
  const DrawnText* generate = imgui_find_drawn(texts_, "Generate & rebuild");
  ASSERT_NE(generate, nullptr);
  EXPECT_LT(generate->alpha(), 255u);  // no disc image yet
  mouse_ = ImVec2((generate->min.x + generate->max.x) / 2, generate->centre_y());
  draw(3);
  EXPECT_TRUE(shows("Select a disc image first"));
  // Taking the mouse off the disabled button keeps its tooltip out of the frames that follow.
  mouse_ = ImVec2(-FLT_MAX, -FLT_MAX);
  // Earlier steps may have logged BIOS requests, so the log is emptied to make sure that what is
  // found below comes from this press.
  g_setup_bios_asked.clear();
  press_in(wizard(), {}, "Use OpenBIOS");
  ASSERT_FALSE(g_setup_bios_asked.empty());
  EXPECT_EQ(g_setup_bios_asked.back(), "");
  EXPECT_STREQ(model_->settings.bios_path, "");
}

TEST_F(SetupWizard, TheGenerateStepAsksTheDesktopPickerWithAnArgumentVector) {
  make({.bios = false, .job = true, .files_step = true});
  // The space in the name is deliberate: the path has to come back from the dialog in one piece.
  const std::string chosen = file("my disc.cue", 4096);
  fs::create_directories(dir_.path() / "bin");
  const std::string exe = dir_.file("bin/zenity");
  // The script writes each argument on a line of its own and then prints the chosen path, as the
  // real dialog does.
  ASSERT_TRUE(kestrom_write_file(exe, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                          dir_.file("argv.log") + "'\necho '" + chosen + "'\n"));
  fs::permissions(exe, fs::perms::owner_all);
  // These override the fixture's empty PATH and missing display until the end of the test, so that
  // the desktop picker is used instead of the built-in one.
  ScopedEnv path("PATH", (dir_.file("bin") + ":/usr/bin:/bin").c_str());
  ScopedEnv display("DISPLAY", ":99");
  draw();
  press_in(wizard(), {}, "Prepare disc\xE2\x80\xA6");
  std::string argv;
  {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kestrom_read_file(dir_.file("argv.log"), &bytes));
    argv.assign(bytes.begin(), bytes.end());
  }
  // The title contains spaces, yet it is found on one line right up to the line break, so it
  // arrived as a single argument and was not split by a shell.
  EXPECT_NE(argv.find("--title=Select disc (.cue/.bin/.car)\n"), std::string::npos) << argv;
  EXPECT_NE(argv.find("PlayStation disc (.cue/.bin/.car)"), std::string::npos) << argv;
  // The pick leads straight to the job with no further press. It is still held back at this point,
  // and TearDown runs it.
  ASSERT_TRUE(model_->job_running);
  EXPECT_EQ(std::string(model_->image_path), chosen);
}

}  // namespace
