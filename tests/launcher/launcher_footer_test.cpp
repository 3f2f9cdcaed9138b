// The footer's PLAY gate (tooltip, click flow over a fake mod provider), its
// PLAY button drawn headless (clicks and the focus jump), and the lobby dialogs' actions over a fake
// netplay table that logs its calls.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_footer.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_modals.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_netplay_lobby.h"
#include "launcher/launcher_theme.h"
#include "tests/launcher/imgui_drawn_text.h"
#include "tests/launcher/imgui_headless.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Checks the launcher's footer and the netplay dialogs it opens, by calling their action functions
// directly or by drawing the footer in a headless ImGui frame and clicking at fixed positions.
// Tests begin with blank_model, where all is zero except selected_lobby, which is -1 because 0 is
// a real list index, and then set just the fields their case needs. Host callbacks are replaced by
// FakeMods and FakeNetplay, which record calls in static members shared between tests, so those
// have to be reset before use. Outcomes are read from the model, the recorded calls, the drawn
// text or the written files.
std::unique_ptr<LauncherModel> blank_model() {
  auto m = std::make_unique<LauncherModel>();
  m->selected_lobby = -1;
  return m;
}

// A disc the model may launch: verified, size known, no BIOS choice.
void make_launchable(LauncherModel* m) {
  // The profile makes the disc's verdict count, so the verdict of 1 below is needed as well as a
  // size.
  m->profile = &kSystemProfilePsx;
  m->image_set = 1;
  std::strcpy(m->image_path, "/games/disc.cue");
  std::strcpy(m->image_size_text, "700 MB");
  m->disc_verify.verdict = 1;
}

std::string tooltip(const LauncherModel* m) {
  char out[128];
  // The result becomes a std::string before out goes out of scope, so it may point into that
  // buffer.
  return footer_play_tooltip(m, out, sizeof out);
}

TEST(FooterTooltip, NamesTheFirstMissingThing) {
  // The rows fix the order of the checks: BIOS, size, verdict, then job. The size row also has
  // verdict 3 and a running job but still names the disc, and the row with verdict 0 and a job
  // asks for a verified disc. Verdicts 1 and 2 pass that check, so the job text shows for 1, and 2
  // without a job falls through to the general text.
  struct Row {
    const char* what;
    bool bios_selectable, bios_ok, has_disc;
    const char* size_text;
    int verdict;
    bool job;
    const char* noun;
    const char* expect;
  } rows[] = {
      {"bios even without disc", true, false, false, "--", 0, false, "Disc",
       "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
      {"bios with disc", true, false, true, "700 MB", 1, false, "Disc",
       "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
      {"size unknown", false, false, true, "--", 3, true, "Disc", "Select a valid Disc first"},
      {"unverified", false, false, true, "700 MB", 3, false, "Disc", "Select a verified Disc first"},
      {"no verdict yet", true, true, true, "700 MB", 0, true, "Disc", "Select a verified Disc first"},
      {"job running", false, false, true, "700 MB", 1, true, "Disc", "Wait for the current setup job to finish"},
      {"verified, no job", false, false, true, "700 MB", 2, false, "Disc", "Select a valid Disc first"},
      {"no disc, no noun", false, false, false, "", 0, false, nullptr, "Select a valid ROM first"},
  };
  for (const Row& r : rows) {
    // A new model for each row keeps one row's fields from deciding the next.
    auto m = blank_model();
    m->profile = &kSystemProfilePsx;
    m->bios_selectable = r.bios_selectable;
    m->bios_ok = r.bios_ok;
    m->image_set = r.has_disc;
    std::strcpy(m->image_size_text, r.size_text);
    m->disc_verify.verdict = r.verdict;
    m->job_running = r.job;
    // A null noun is replaced by ROM in the text, as the last row expects.
    m->media_noun = r.noun;
    EXPECT_EQ(tooltip(m.get()), r.expect) << r.what;
  }
}

TEST(FooterTooltip, WithoutDiscVerificationTheVerdictDoesNotMatter) {
  auto m = blank_model();
  m->image_set = 1;
  std::strcpy(m->image_size_text, "4 MB");
  m->disc_verify.verdict = 3;  // no profile: the medium is not verified
  EXPECT_EQ(tooltip(m.get()), "Select a valid ROM first");
}

struct FakeMods {
  // The callbacks are plain function pointers and their context argument goes unused, so the
  // answers to give and the calls seen are static. A test that relies on them sets them first.
  static inline int commit_ok = 0;
  static inline const char* error_text = nullptr;
  static inline std::vector<std::string> committed;
  static int commit(void*, const char* path) {
    // A null path is recorded as text, since a std::string cannot be built from a null pointer.
    committed.push_back(path ? path : "(null)");
    return commit_ok;
  }
  static const char* error(void*) { return error_text; }
};

TEST(FooterPlay, CommitsTheModsAndEndsTheLauncherOnlyWhenTheyAccept) {
  // A refusal shows the provider's reason, or a fixed sentence when the error slot is missing or
  // returns null or an empty text. Without a commit slot there is nothing to refuse, so PLAY
  // succeeds and the waiting E1 is not shown.
  struct Row {
    const char* what;
    bool has_commit, has_error;
    int commit_ok;
    const char* error_text;
    int result;
    const char* status;
  } rows[] = {
      {"refused with a reason", true, true, 0, "E1", 0, "E1"},
      {"refused, no error slot", true, false, 0, nullptr, 0, "The mod operation failed."},
      {"refused, null reason", true, true, 0, nullptr, 0, "The mod operation failed."},
      {"refused, empty reason", true, true, 0, "", 0, "The mod operation failed."},
      {"accepted", true, true, 1, nullptr, 1, ""},
      {"no commit slot", false, true, 0, "E1", 1, ""},
  };
  for (const Row& r : rows) {
    // The empty braces set the remaining slots to null.
    CorvaneLauncherCModProvider mods{};
    mods.commit = r.has_commit ? FakeMods::commit : nullptr;
    mods.error = r.has_error ? FakeMods::error : nullptr;
    FakeMods::commit_ok = r.commit_ok;
    FakeMods::error_text = r.error_text;
    FakeMods::committed.clear();
    auto m = blank_model();
    make_launchable(m.get());
    m->mod_provider = &mods;
    footer_play_click(m.get());
    EXPECT_EQ(m->result, r.result) << r.what;
    EXPECT_STREQ(m->mod_status, r.status) << r.what;
    // A refused commit leaves the view alone, unlike a patch that cannot be prepared, which
    // switches to the mods view.
    EXPECT_EQ(m->view, LAUNCHER_VIEW_DASHBOARD) << r.what;
    if (r.has_commit) {
      // One click commits once, with the disc's own path.
      ASSERT_EQ(FakeMods::committed.size(), 1u) << r.what;
      EXPECT_EQ(FakeMods::committed[0], "/games/disc.cue") << r.what;
    }
  }
}

TEST(FooterPlay, WithoutAModProviderPlayEndsTheLauncher) {
  auto m = blank_model();
  make_launchable(m.get());
  footer_play_click(m.get());
  EXPECT_EQ(m->result, 1);
}

TEST(FooterPlay, APatchThatCannotBePreparedShowsTheModsView) {
  CorvaneLauncherCModProvider mods{};
  mods.commit = FakeMods::commit;
  FakeMods::committed.clear();
  auto m = blank_model();
  make_launchable(m.get());  // the disc is not checked against hashes, so the patch cannot verify it
  m->mod_provider = &mods;
  // The patch has to be both offered by the build and enabled in the settings, so both are set.
  m->rom_patch_offered = 1;
  m->settings.rom_patch_enabled = 1;
  footer_play_click(m.get());
  EXPECT_EQ(m->result, 0);
  EXPECT_EQ(m->view, LAUNCHER_VIEW_MODS);
  // Preparing the patch comes before the commit, so the provider must not have been called when it
  // fails.
  EXPECT_TRUE(FakeMods::committed.empty());
}

TEST(FooterPlay, ABiosThatBlocksPlayOpensThePromptInstead) {
  auto m = blank_model();
  make_launchable(m.get());
  m->bios_selectable = 1;
  m->bios_ok = 1;
  // The BIOS counts as valid here, so the tooltip's BIOS check would not stop PLAY; the
  // regeneration flag alone leads to the prompt.
  m->bios_needs_regen = 1;
  std::strcpy(m->settings.bios_path, "/bios/retail.bin");
  footer_play_click(m.get());
  EXPECT_EQ(m->result, 0);
  EXPECT_EQ(m->bios_play_prompt_open, 1);
}

// ---- The footer drawn headless ----------------------------------------------

class FooterDrawn : public HeadlessImgui {
 protected:
  void SetUp() override {
    // The base class comes first, since the frames drawn later need the ImGui state it sets up.
    HeadlessImgui::SetUp();
    launcher_theme_for_system("psx", &theme_);
    model_ = blank_model();
  }
  // A left click at p: one frame to move, one pressed, one released.
  void click(ImVec2 p) {
    ImGuiIO& io = ImGui::GetIO();
    // ImGui reads the mouse once per frame and takes a click as a press followed by a release over
    // the same item, so each state needs a frame of its own. The pointer stays at p afterwards.
    for (bool down : {false, true, false}) {
      io.MousePos = p;
      io.MouseDown[0] = down;
      frame([&] { draw_footer(model_.get(), theme_); });
    }
  }
  LauncherTheme theme_{};
  std::unique_ptr<LauncherModel> model_;
};

// PLAY's centre: the window's content is 784 wide from x 8; the button is
// 210 x 46 at the right edge, its top 1.5 + 22.25 below the rule at y 8.
const ImVec2 kPlayCentre(8 + 784 - 105, 8 + 1.5f + 22.25f + 23);

TEST_F(FooterDrawn, AnEnabledPlayClickEndsTheLauncher) {
  make_launchable(model_.get());
  // The centre works out as x 8 + 784 - 105 = 687 and y 8 + 1.5 + 22.25 + 23 = 54.75. A change to
  // the footer's layout moves the button away from this point.
  click(kPlayCentre);
  EXPECT_EQ(model_->result, 1);
}

// Why PLAY cannot start the game stands beside PLAY, in the warning colour,
// whatever the reason: a disabled button's, or a refused click's (printed too).
TEST_F(FooterDrawn, TheReasonPlayCannotStartIsShownBesidePlay) {
  CorvaneLauncherCModProvider mods{};
  mods.commit = FakeMods::commit;
  mods.error = FakeMods::error;
  FakeMods::commit_ok = 0;
  FakeMods::error_text = "cannot create mods directory: Permission denied";
  const struct {
    const char* what;
    bool launchable, click;
    const char* mods_off;
    const char* shown;  // null: nothing beside PLAY
  } rows[] = {
      {"no disc", false, true, "", "Select a valid Disc first"},
      {"ready", true, false, "", nullptr},
      {"mods refused", true, true, "", "cannot create mods directory: Permission denied"},
      {"mods off", true, false, "state.toml: unreadable", "Mods are off: state.toml: unreadable"},
  };
  for (const auto& r : rows) {
    // Each row starts over, so the status a refused click leaves in the model does not show up in
    // the next row.
    model_ = blank_model();
    model_->media_noun = "Disc";
    model_->mod_provider = &mods;
    if (r.launchable) make_launchable(model_.get());
    std::snprintf(model_->mods_off, sizeof model_->mods_off, "%s", r.mods_off);
    testing::internal::CaptureStderr();
    if (r.click) click(kPlayCentre);
    // Draws once more after the click, because the reason it stored has to be on screen in the
    // frame that is read back.
    frame([&] { draw_footer(model_.get(), theme_); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(model_->result, 0) << r.what;
    const std::vector<DrawnText> texts = imgui_drawn_texts();
    char reason[256];
    // The reason is asked for directly as well, so the function and the drawn text are held to the
    // same words.
    const char* why = footer_play_reason(model_.get(), reason, sizeof reason);
    if (!r.shown) {
      EXPECT_EQ(why, nullptr) << r.what;
      continue;
    }
    ASSERT_NE(why, nullptr) << r.what;
    EXPECT_STREQ(why, r.shown) << r.what;
    const DrawnText* line = imgui_find_drawn(texts, r.shown);
    ASSERT_NE(line, nullptr) << r.what;
    EXPECT_EQ(line->col, theme_u32(theme_.warn)) << r.what;
    // 105 is half the button's width, so the text has to end before x 582, where PLAY begins.
    EXPECT_LT(line->max.x, kPlayCentre.x - 105) << r.what;  // left of PLAY
    EXPECT_NEAR(line->centre_y(), kPlayCentre.y, 2.0f) << r.what;
    // The reason goes to stderr just for the rows that click; the mods-off reason is drawn but not
    // printed.
    EXPECT_EQ(err.find(r.shown) != std::string::npos, r.click) << r.what << ": " << err;
  }
}

TEST_F(FooterDrawn, ADisabledPlayDoesNothingButOfferTheWizard) {
  for (int offered : {0, 1}) {
    model_ = blank_model();
    // PLAY is disabled in a blank model, so the click can open the wizard only when it is offered;
    // wizard_open must therefore equal offered.
    model_->setup_wizard = static_cast<uint8_t>(offered);
    click(kPlayCentre);
    EXPECT_EQ(model_->result, 0) << offered;
    EXPECT_EQ(model_->wizard_open, offered) << offered;
  }
}

TEST_F(FooterDrawn, TheSkipCheckboxAsksBeforeSkipping) {
  // The checkbox is vertically centred in the 46-px band at the left.
  click(ImVec2(8 + 8, 8 + 1.5f + 22.25f + 23));
  EXPECT_EQ(model_->skip_confirm_open, 1);
  // The click only opens the question; the setting must still be off until that is answered.
  EXPECT_EQ(model_->settings.skip_launcher, 0);
}

// ---- The focus jump -------------------------------------------------------------

const ImVec2 kSkipCheckbox(8 + 8, 8 + 1.5f + 22.25f + 23);

// PLAY's id in the test window: the footer pushes no id of its own.
ImGuiID play_id() { return ImHashStr("##play", 0, ImGui::FindWindowByName("w")->ID); }

// Adds held pad buttons and Backspace to the drawn footer. A test calls hold before draw, as the
// frame loop would, then reads the focused item from ImGui's NavId.
class FooterFocus : public FooterDrawn {
 protected:
  void SetUp() override {
    FooterDrawn::SetUp();
    // The SDL backend's key map, which the launcher's Backspace test reads.
    ImGui::GetIO().KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    // Two frames with nothing held, so that a button left over from another test is seen neither
    // as held nor as just changed.
    hold(-1, false);
    hold(-1, false);
  }
  void TearDown() override {
    // The inputs are released before the base class shuts down, because hold still needs ImGui's
    // IO.
    hold(-1, false);
    hold(-1, false);
    FooterDrawn::TearDown();
  }
  // What the frame loop hands over before the next frame: the held pad
  // button (-1 none) and whether Backspace is down.
  static void hold(int pad_button, bool backspace) {
    // The mask has one bit per SDL button: B is button 1 and gives 2, START is button 6 and gives
    // 64. A value of -1 has to be caught first, as a shift by a negative count is undefined.
    compat_gamepad_new_frame(pad_button >= 0 ? 1u << pad_button : 0u);
    ImGui::GetIO().KeysDown[SDL_SCANCODE_BACKSPACE] = backspace;
  }
  void draw() {
    frame([&] { draw_footer(model_.get(), theme_); });
  }
  // A click that keeps the held inputs held.
  void click_holding(ImVec2 p, int pad_button, bool backspace) {
    ImGuiIO& io = ImGui::GetIO();
    for (bool down : {false, true, false}) {
      // Repeats the held inputs in all three frames, so the click does not look like a release and
      // a new press.
      hold(pad_button, backspace);
      io.MousePos = p;
      io.MouseDown[0] = down;
      draw();
    }
  }
};

struct JumpKey {
  const char* what;
  int pad_button;
  bool backspace;
} const kJumpKeys[] = {{"GamepadFaceRight", SDL_CONTROLLER_BUTTON_B, false},
                       {"GamepadStart", SDL_CONTROLLER_BUTTON_START, false},
                       {"Backspace", -1, true}};

TEST_F(FooterFocus, FaceRightStartAndBackspaceMoveTheFocusToPlay) {
  // PLAY takes the focus even while it is disabled, so both kinds of model are tried.
  for (bool launchable : {true, false}) {
    for (const JumpKey& k : kJumpKeys) {
      model_ = blank_model();
      if (launchable) make_launchable(model_.get());
      // Puts the focus on another item first; otherwise a jump to PLAY could not be told from a
      // focus that was there already.
      click_holding(kSkipCheckbox, -1, false);
      const ImGuiID checkbox = GImGui->NavId;
      ASSERT_NE(checkbox, 0u) << k.what;
      ASSERT_NE(checkbox, play_id()) << k.what;
      EXPECT_TRUE(GImGui->NavDisableHighlight) << k.what;  // a mouse click shows no focus ring
      hold(k.pad_button, k.backspace);
      draw();
      EXPECT_EQ(GImGui->NavId, play_id()) << k.what << " launchable " << launchable;
      EXPECT_FALSE(GImGui->NavDisableHighlight) << k.what;  // PLAY draws its focus ring
      // Letting go must not move the focus, and it also makes the next key in the table count as a
      // new press.
      hold(-1, false);
      draw();
      EXPECT_EQ(GImGui->NavId, play_id()) << k.what;
    }
  }
}

TEST_F(FooterFocus, AHeldButtonOrKeyJumpsOnlyOnce) {
  make_launchable(model_.get());
  for (const JumpKey& k : kJumpKeys) {
    // The first frame of the press makes the jump. After that the same input stays down for the
    // three click frames and one more, and none of them may jump again.
    hold(k.pad_button, k.backspace);
    draw();
    ASSERT_EQ(GImGui->NavId, play_id()) << k.what;
    // Still held: focus given to the checkbox stays there.
    click_holding(kSkipCheckbox, k.pad_button, k.backspace);
    draw();
    EXPECT_NE(GImGui->NavId, play_id()) << k.what;
    // Without this release the next entry would begin while the previous one is still held.
    hold(-1, false);
    draw();
  }
}

TEST_F(FooterFocus, OnTheNetplayPageBackspaceDoesNothing) {
  model_->netplay_offered = 1;
  model_->view = LAUNCHER_VIEW_NETPLAY;
  // The click gives the focus to a button of the netplay page, so there is something Backspace
  // could wrongly take it from.
  click_holding(ImVec2(8 + 20, 8 + 1.5f + 22.25f + 23), -1, false);  // "Host Lobby"
  const ImGuiID before = GImGui->NavId;
  ASSERT_NE(before, 0u);
  hold(-1, true);
  draw();
  EXPECT_EQ(GImGui->NavId, before);
  EXPECT_NE(GImGui->NavId, play_id());
}

// ---- Lobby dialogs over a fake netplay table ---------------------------------

struct FakeNetplay {
  static inline std::vector<std::string> log;
  static inline int join_rc = 0;
  static inline std::vector<unsigned char> joined_record;
  static inline CorvaneLauncherCNetplayLobby listed{};
  // SetUp does not reset this pointer, so a test that changes it has to put it back.
  static inline const char* url = "http://lobby.example";
  static const char* server_url(void*) { return url; }
  static void set_url(void*, const char* u) { log.push_back(std::string("set_lobby_url ") + u); }
  static void set_name(void*, const char* n) { log.push_back(std::string("set_player_name ") + n); }
  static int lobby_get(void*, int index, CorvaneLauncherCNetplayLobby* out) {
    // Logged before the index is checked, so a failed lookup leaves a trace too; only index 0
    // exists.
    log.push_back("lobby_get " + std::to_string(index));
    if (index != 0) return 0;
    *out = listed;
    return 1;
  }
  static int join(void*, const CorvaneLauncherCNetplayLobby* lobby, const char* password, const char* bind) {
    // Copies the raw bytes of the whole record, so a test also sees unused bytes after a text,
    // which a comparison of fields would miss.
    const auto* bytes = reinterpret_cast<const unsigned char*>(lobby);
    joined_record.assign(bytes, bytes + sizeof *lobby);
    // Notes only whether a bind address was given, since its value can depend on the machine.
    log.push_back(std::string("join ") + lobby->id + " pw=" + password + " bind=" + (bind ? "set" : "null"));
    return join_rc;
  }
  static CorvaneLauncherCNetplayCallbacks table() {
    // Slots not filled in below stay null.
    CorvaneLauncherCNetplayCallbacks t{};
    t.lobby_server_url = server_url;
    t.set_lobby_url = set_url;
    t.set_player_name = set_name;
    t.lobby_get = lobby_get;
    t.join_lobby = join;
    return t;
  }
};

class LobbyDialogs : public testing::Test {
 protected:
  void SetUp() override {
    FakeNetplay::log.clear();
    FakeNetplay::join_rc = 0;
    FakeNetplay::joined_record.clear();
    // memset clears padding bytes as well, which matters because the records are compared byte by
    // byte.
    std::memset(&FakeNetplay::listed, 0, sizeof FakeNetplay::listed);
    table_ = FakeNetplay::table();
    model_ = blank_model();
    model_->netplay_offered = 1;
    // The model keeps a pointer to table_, which is declared before model_ and so is destroyed
    // after it.
    model_->netplay_callbacks = &table_;
    model_->player_count = 4;
  }
  CorvaneLauncherCNetplayCallbacks table_{};
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(LobbyDialogs, JoinDirectTakesOnlyAPortFrom1To65535) {
  // Just digits with a value from 1 to 65535 pass. Leading zeros are fine, so 007 is port 7, while
  // a number too large for an int must be refused and not wrap round to a valid port.
  struct Row {
    const char* port;
    int ok;
  } rows[] = {{"0", 0},     {"65536", 0}, {"", 0},     {"80a", 0}, {"-1", 0}, {"99999999999", 0},
              {"1", 1},     {"7777", 1},  {"65535", 1}, {"007", 1}};
  for (const Row& r : rows) EXPECT_EQ(np_direct_port_ok(r.port), r.ok) << r.port;
}

TEST_F(LobbyDialogs, JoinDirectHandsTheHostAZeroedRecordWithTheLanId) {
  std::strcpy(model_->direct_ip, "10.1.2.3");
  std::strcpy(model_->direct_port, "7000");
  std::strcpy(model_->join_password, "pw");
  model_->join_direct_open = 1;
  ASSERT_EQ(np_join_direct(model_.get()), 0) << model_->netplay_status;
  ASSERT_EQ(FakeNetplay::joined_record.size(), 220u);
  std::vector<unsigned char> expect(220, 0);
  std::memcpy(expect.data(), "lan:10.1.2.3:7000", 17);
  EXPECT_EQ(FakeNetplay::joined_record, expect);
  EXPECT_EQ(FakeNetplay::log.back(), "join lan:10.1.2.3:7000 pw=pw bind=set");
  EXPECT_EQ(model_->joined_lan, 1);
  EXPECT_STREQ(model_->lan_address, "10.1.2.3:7000");
  // The zeroed record names no seat count, so the game's own player count of 4 is used.
  EXPECT_EQ(model_->room_max_players, 4);
  EXPECT_EQ(model_->join_direct_open, 0);
}

TEST_F(LobbyDialogs, JoinDirectRefusesAnAddressTooLongForTheLobbyId) {
  // With lan: in front and :7777 behind, these 33 characters make an id of 42.
  std::strcpy(model_->direct_ip, "a-very-long-host-name.example.org");
  std::strcpy(model_->direct_port, "7777");
  model_->join_direct_open = 1;
  EXPECT_NE(np_join_direct(model_.get()), 0);
  // The refusal comes before any call to the host, so no shortened id that would name another
  // machine is sent.
  EXPECT_TRUE(FakeNetplay::log.empty());
  EXPECT_STREQ(model_->netplay_status, "Could not join (lobby full, already started, or game/version mismatch).");
  EXPECT_EQ(model_->join_direct_open, 1);
}

TEST_F(LobbyDialogs, JoinResultsBecomeTheirTexts) {
  struct Row {
    int rc;
    const char* listed;
    const char* direct;
  } rows[] = {
      {-2, "Incorrect password.", "Incorrect password."},
      {-3, "No LAN/Direct IP lobby at that address.",
       "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the firewall "
       "allows the game port."},
      {-1, "Could not join lobby.", "Could not join (lobby full, already started, or game/version mismatch)."},
  };
  std::strcpy(model_->direct_ip, "10.0.0.1");
  std::strcpy(model_->direct_port, "7777");
  model_->selected_lobby = 0;
  for (const Row& r : rows) {
    // One result code is turned into two texts, one for a lobby from the list and one for a typed
    // address; only the wrong password reads the same in both.
    FakeNetplay::join_rc = r.rc;
    np_join_listed(model_.get());
    EXPECT_STREQ(model_->netplay_status, r.listed) << r.rc;
    np_join_direct(model_.get());
    EXPECT_STREQ(model_->netplay_status, r.direct) << r.rc;
  }
}

TEST_F(LobbyDialogs, JoinLobbyPassesTheListedRecordAndTakesItsSeats) {
  // A lobby's own maximum counts from 2 up: 3 stays 3 although the game has 2 players. With 0 or 1
  // the game's player count is used, held to the range 2 to 8, so 1 gives 2 and 12 gives 8. An id
  // that starts with lan: also marks the room as LAN, and the rest of it becomes the address.
  struct Row {
    const char* id;
    int max_players, player_count;
    int room;
    int lan;
    const char* address;
  } rows[] = {{"srv-1234", 0, 1, 2, 0, ""},
              {"srv-1234", 1, 12, 8, 0, ""},
              {"srv-1234", 3, 2, 3, 0, ""},
              {"lan:192.168.1.5:7777", 0, 4, 4, 1, "192.168.1.5:7777"}};
  for (const Row& r : rows) {
    // Clears the whole record so that the end of a longer id from an earlier row cannot remain
    // behind a shorter one.
    std::memset(&FakeNetplay::listed, 0, sizeof FakeNetplay::listed);
    std::strcpy(FakeNetplay::listed.id, r.id);
    std::strcpy(FakeNetplay::listed.name, "Room");
    FakeNetplay::listed.max_players = r.max_players;
    model_->player_count = r.player_count;
    model_->selected_lobby = 0;
    model_->join_lobby_open = 1;
    ASSERT_EQ(np_join_listed(model_.get()), 0) << r.id;
    const auto* listed = reinterpret_cast<const unsigned char*>(&FakeNetplay::listed);
    // The host gets back the full 220 bytes it listed, not a record rebuilt from the id.
    EXPECT_EQ(FakeNetplay::joined_record, std::vector<unsigned char>(listed, listed + 220)) << r.id;
    EXPECT_EQ(model_->room_max_players, r.room) << r.id;
    EXPECT_EQ(model_->joined_lan, r.lan) << r.id;
    EXPECT_STREQ(model_->lan_address, r.address) << r.id;
    EXPECT_EQ(model_->join_lobby_open, 0) << r.id;
  }
}

TEST_F(LobbyDialogs, AJoinOfALobbyTheHostCannotListDoesNothing) {
  model_->selected_lobby = 5;
  model_->join_lobby_open = 1;
  EXPECT_NE(np_join_listed(model_.get()), 0);
  // The log holds the lookup alone, so no join was tried; the dialog stays open and no error text
  // appears.
  EXPECT_EQ(FakeNetplay::log, std::vector<std::string>{"lobby_get 5"});
  EXPECT_STREQ(model_->netplay_status, "");
  EXPECT_EQ(model_->join_lobby_open, 1);
}

TEST_F(LobbyDialogs, ALobbyNameDerivedFromThePlayerFollowsARename) {
  // A lobby name counts as derived when it is empty or equals the old player name followed by 's
  // Lobby, which for an empty old name is just 's Lobby. Any other name was typed by the player
  // and is kept.
  struct Row {
    const char* old_name;
    const char* lobby;
    const char* expect;
  } rows[] = {{"Ann", "Ann's Lobby", "Bob's Lobby"},
              {"Ann", "", "Bob's Lobby"},
              {"Ann", "Friday games", "Friday games"},
              {"", "'s Lobby", "Bob's Lobby"}};
  for (const Row& r : rows) {
    FakeNetplay::log.clear();
    std::strcpy(model_->settings.player_name, r.old_name);
    std::strcpy(model_->lobby_name, r.lobby);
    std::strcpy(model_->player_name_copy, "Bob");
    model_->player_name_modal_open = 1;
    np_save_player_name(model_.get());
    EXPECT_STREQ(model_->settings.player_name, "Bob") << r.lobby;
    EXPECT_STREQ(model_->lobby_name, r.expect) << r.lobby;
    // The host hears of the new name exactly once; the changed lobby name is not sent.
    EXPECT_EQ(FakeNetplay::log, std::vector<std::string>{"set_player_name Bob"}) << r.lobby;
    EXPECT_EQ(model_->player_name_modal_open, 0) << r.lobby;
  }
}

// Runs body with the working folder set to a fresh temporary folder.
template <typename Body>
void in_temp_folder(const TempDir& dir, Body body) {
  // The settings are saved under a relative path, so the working folder decides where they go. It
  // belongs to the whole process and is put back for the tests that follow.
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  body();
  fs::current_path(old);
}

TEST_F(LobbyDialogs, NetworkSettingsAreWrittenAsThreeLines) {
  TempDir dir;
  std::strcpy(model_->lobby_address, "http://lobby.example:8080");
  // No preferred address is set yet, so the detected one is written as preferred_ip; once
  // preferred_ip is filled in below, it wins.
  std::strcpy(model_->detected_ip, "10.0.0.5");
  std::strcpy(model_->lobby_port, "7777");
  std::strcpy(model_->join_password, "secret");
  // Both passwords are filled in to show that neither reaches the file.
  std::strcpy(model_->host_password, "hidden");
  model_->network_settings_open = 1;
  in_temp_folder(dir, [&] { np_save_network_settings(model_.get()); });
  // The temporary folder starts out empty, so saving also has to create saves and netplay.
  EXPECT_EQ(launcher_read_text(dir.file("saves/netplay/network settings")),
            "lobby_url=http://lobby.example:8080\npreferred_ip=10.0.0.5\npreferred_port=7777\n");
  EXPECT_EQ(FakeNetplay::log, std::vector<std::string>{"set_lobby_url http://lobby.example:8080"});
  EXPECT_EQ(model_->network_settings_open, 0);
  // Saved, it reconnects to the lobby server it now names.
  EXPECT_STREQ(model_->netplay_status, "Connecting to lobby server\xE2\x80\xA6");

  std::strcpy(model_->preferred_ip, "192.168.1.20");
  // Calls the writer on its own to check its result of 0, without closing a dialog or
  // reconnecting.
  in_temp_folder(dir, [&] { EXPECT_EQ(np_write_network_settings(model_.get()), 0); });
  EXPECT_EQ(launcher_read_text(dir.file("saves/netplay/network settings")),
            "lobby_url=http://lobby.example:8080\npreferred_ip=192.168.1.20\npreferred_port=7777\n");
}

TEST_F(LobbyDialogs, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  TempDir dir;
  fs::create_directories(dir.path() / "saves" / "netplay");
  const std::string file = dir.file("saves/netplay/network settings");
  kestrom_write_file(file, "lobby_url=old\n");
  // The replacement cannot be written whole (the file-size limit is below
  // it), which fails even for a user who may write anywhere.
  std::strcpy(model_->lobby_address, "http://new");
  // The new text needs far more than 5 bytes, so the write breaks off. The call has to run in this
  // process, because the status text is read from the model afterwards and a child's changes would
  // be lost.
  ASSERT_TRUE(with_file_size_limit(
      5, [&] { in_temp_folder(dir, [&] { EXPECT_EQ(np_write_network_settings(model_.get()), -1); }); }));
  // The old line survives whole, so the new text must not be written straight over the file.
  EXPECT_EQ(launcher_read_text(file), "lobby_url=old\n");
  // rfind with position 0 tests for a prefix; what follows is left open, since the reason's
  // wording can differ between systems.
  EXPECT_EQ(std::string(model_->netplay_status).rfind("Network settings not saved: network settings", 0), 0u)
      << model_->netplay_status;
}

TEST_F(LobbyDialogs, AFileWhereTheSavesFolderBelongsIsReported) {
  TempDir dir;
  // With a plain file named saves, the folder below it cannot be created. The write must fail,
  // leave that file as it was and put some message in the status.
  kestrom_write_file(dir.file("saves"), "not a folder");
  std::strcpy(model_->lobby_address, "http://new");
  in_temp_folder(dir, [&] { EXPECT_EQ(np_write_network_settings(model_.get()), -1); });
  EXPECT_EQ(launcher_read_text(dir.file("saves")), "not a folder");
  EXPECT_NE(model_->netplay_status[0], '\0');
}

TEST_F(LobbyDialogs, NetworkSettingsTakeTheUrlFromTheHost) {
  footer_network_settings(model_.get());
  EXPECT_STREQ(model_->lobby_address, "http://lobby.example");
  EXPECT_EQ(model_->network_settings_open, 1);
  // Without a URL from the host the address field has to become empty, not keep the one loaded
  // before.
  FakeNetplay::url = nullptr;
  footer_reload_lobby_url(model_.get());
  EXPECT_STREQ(model_->lobby_address, "");
  // Put back by hand, as the fixture's SetUp leaves the URL alone.
  FakeNetplay::url = "http://lobby.example";
}

TEST_F(LobbyDialogs, HostLobbyChecksTheDiscAndThePlayerName) {
  // The checks run in order: first the disc, then the player name, and only then does the host
  // dialog open. A message about the disc, when there is one, replaces the general hint to mount
  // it.
  model_->profile = &kSystemProfilePsx;  // a disc the host verifies, not mounted
  std::strcpy(model_->netplay_disc_message, "");
  footer_host_lobby(model_.get());
  EXPECT_STREQ(model_->netplay_status, "Mount the supported .cue dump before hosting.");
  std::strcpy(model_->netplay_disc_message, "Track 2 is missing.");
  footer_host_lobby(model_.get());
  EXPECT_STREQ(model_->netplay_status, "Track 2 is missing.");
  EXPECT_EQ(model_->host_modal_open, 0);

  model_->profile = nullptr;  // nothing to verify
  footer_host_lobby(model_.get());
  // The empty player name opens the name dialog in place of the host dialog.
  EXPECT_EQ(model_->player_name_modal_open, 1);
  EXPECT_EQ(model_->host_modal_open, 0);

  std::strcpy(model_->settings.player_name, "Ann");
  // The leftovers of an earlier lobby must not carry over: opening the dialog clears the password
  // and the LAN choice and fills in a name made from the player's.
  std::strcpy(model_->host_password, "old");
  model_->host_lan_only = 1;
  footer_host_lobby(model_.get());
  EXPECT_EQ(model_->host_modal_open, 1);
  EXPECT_STREQ(model_->lobby_name, "Ann's Lobby");
  EXPECT_STREQ(model_->host_password, "");
  EXPECT_EQ(model_->host_lan_only, 0);
}

}  // namespace
