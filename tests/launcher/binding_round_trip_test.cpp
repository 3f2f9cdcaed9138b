// Bindings captured in the launcher, written to the files and read back with
// the game's own readers (keybinds.ini, config.ini [KeyMap], input.ini): the
// game gets the key the launcher showed, and a launcher started again shows
// the same label. Captures go through the launcher's event routing, as a key
// press in the binding screen does.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/frontend_config.h"
#include "host/host_keymap.h"
#include "host/input_map.h"
#include "host/keybinds.h"
#include "launcher/bind_save_report.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_psx_pads.h"
#include "launcher/launcher_imgui_events.h"
#include "launcher/launcher_model_players.h"
#include "launcher/psx_binds.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

class BindingRoundTrip : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // SDL's own key map (scancode to key code), the same on every machine.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }
  void SetUp() override {
    keybinds_ = dir_.file("keybinds.ini");
    config_ = dir_.file("config.ini");
    model_ = fresh_model();
    launcher_bind_save_succeeded();
  }
  std::unique_ptr<LauncherModel> fresh_model() {
    auto m = std::make_unique<LauncherModel>();
    m->profile = &kSystemProfilePsx;
    m->player_count = 8;
    launcher_binds_load(m.get(), config_.c_str(), keybinds_.c_str());
    return m;
  }
  void route(const SDL_Event& e) { launcher_imgui_route_event(&window_, model_.get(), e); }
  void press_key(SDL_Scancode sc, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mod;
    route(e);
  }
  void press_mouse(int button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = static_cast<Uint8>(button);
    e.button.state = SDL_PRESSED;
    route(e);
  }
  // The game's keyboard bindings read from the file as it starts.
  void game_reads_keybinds() {
    testing::internal::CaptureStdout();
    psx_keybinds_init_path(keybinds_.c_str());
    testing::internal::GetCapturedStdout();
  }

  TempDir dir_;
  std::string keybinds_, config_;
  std::unique_ptr<LauncherModel> model_;
  LauncherPlatformWindow window_{};
};

// The game's row of a launcher input, by the input's name in the file.
int game_row(unsigned input) {
  for (int r = 0; r < psx_keybinds_button_count(); ++r)
    if (std::strcmp(psx_keybinds_button_name(r), kPsxKbKeyName[input]) == 0) return r;
  return -1;
}

// Every binding code a key press or a mouse button gives the keyboard table:
// the scancodes SDL names (Escape cancels a capture) and mouse buttons 1..5.
std::vector<uint32_t> capturable_codes() {
  std::vector<uint32_t> codes;
  for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
    if (name && *name && sc != SDL_SCANCODE_ESCAPE) codes.push_back(static_cast<uint32_t>(sc));
  }
  for (uint32_t b = 1; b <= 5; ++b) codes.push_back(512 + b);
  return codes;
}

}  // namespace

TEST_F(BindingRoundTrip, EveryKeyAsMainAndAlternateReachesTheGameAndTheNextLauncher) {
  const std::vector<uint32_t> codes = capturable_codes();
  ASSERT_GT(codes.size(), 200u);
  int checked = 0;
  for (size_t n = 0; n < codes.size(); ++n) {
    const uint32_t code = codes[n];
    const unsigned player = static_cast<unsigned>(n % 5) + 1;
    model_->selected_player = static_cast<int32_t>(player - 1);
    for (int slot = 0; slot < 2; ++slot) {
      // Main and alternate of different inputs, so every input takes keys.
      const unsigned input = static_cast<unsigned>((n + static_cast<size_t>(slot) * 11) % kPsxKbInputs);
      launcher_model_begin_capture_slot(model_.get(), static_cast<int>(input), slot);
      launcher_imgui_set_capture_target(-10, -10, 10, 10);  // a click lands on the capture's button
      if (code > 512)
        press_mouse(static_cast<int>(code - 512));
      else
        press_key(static_cast<SDL_Scancode>(code));
      const std::string shown = (slot ? model_->key_alt_name : model_->key_name)[player - 1][input];
      EXPECT_EQ(shown, launcher_binds_key_display_name(code)) << code;

      game_reads_keybinds();
      const int row = game_row(input);
      ASSERT_GE(row, 0);
      const int32_t got = slot ? psx_keybinds_get_button_alt(static_cast<int>(player), row)
                               : psx_keybinds_get_button(static_cast<int>(player), row);
      EXPECT_EQ(got, static_cast<int32_t>(code)) << "\"" << shown << "\" slot " << slot;

      auto again = fresh_model();
      EXPECT_EQ(std::string((slot ? again->key_alt_name : again->key_name)[player - 1][input]), shown)
          << code << " slot " << slot;
      ++checked;
    }
  }
  EXPECT_EQ(checked, static_cast<int>(codes.size()) * 2);
}

TEST_F(BindingRoundTrip, EveryHotkeyWithEveryModifierReachesTheGameAndTheNextLauncher) {
  // The launcher's hotkeys the game acts on, by launcher index.
  const struct {
    unsigned index;
    int action;
  } kGameActions[] = {{0, HK_FULLSCREEN}, {4, HK_TURBO},   {7, HK_VOLUME_UP},        {8, HK_VOLUME_DOWN},
                      {9, HK_DISPLAY_PERF}, {14, HK_REWIND}, {15, HK_SAVE_STATE_MENU}};
  const struct {
    uint16_t mod;
    const char* prefix;
  } kMods[] = {{0, ""}, {KMOD_LCTRL, "Ctrl+"}, {KMOD_RALT, "Alt+"}, {KMOD_LSHIFT, "Shift+"}};
  int pairs = 0, in_game = 0;
  for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
    const char* sc_name = SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
    if (!sc_name || !*sc_name || sc == SDL_SCANCODE_ESCAPE) continue;
    if (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) continue;  // modifiers wait for their key
    const SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc));
    if (key == SDLK_UNKNOWN) continue;  // no key code: nothing to capture
    for (const auto& mod : kMods) {
      const unsigned index = static_cast<unsigned>(pairs % 16);
      ++pairs;
      launcher_model_begin_hk_capture(model_.get(), static_cast<int>(index));
      press_key(static_cast<SDL_Scancode>(sc), mod.mod);
      const std::string shown = model_->hotkey_key_name[index];
      ASSERT_NE(shown, "(unbound)") << sc_name;
      EXPECT_EQ(shown.rfind(mod.prefix, 0), 0u) << shown;

      auto again = fresh_model();
      EXPECT_EQ(std::string(again->hotkey_key_name[index]), shown) << sc;

      for (const auto& a : kGameActions) {
        if (a.index != index) continue;
        host_keymap_load(config_.c_str());
        EXPECT_EQ(host_keymap_binding_count(a.action), 1) << "\"" << shown << "\"";
        EXPECT_EQ(host_keymap_match(a.action, key, mod.mod), 1) << "\"" << shown << "\"";
        ++in_game;
      }
    }
  }
  EXPECT_GT(pairs, 800);
  EXPECT_GT(in_game, 300);
}

TEST_F(BindingRoundTrip, NamesThatHoldTheSeparatorOrTheCommentCharacterReadBack) {
  // The written form itself: quoted where a bare name would split or be cut.
  model_->selected_player = 0;
  launcher_model_begin_capture_slot(model_.get(), 6, 0);  // cross
  press_key(SDL_SCANCODE_COMMA);
  launcher_model_begin_capture_slot(model_.get(), 6, 1);
  press_key(SDL_SCANCODE_KP_COMMA);
  launcher_model_begin_hk_capture(model_.get(), 7);  // VolumeUp
  press_key(SDL_SCANCODE_NONUSHASH, KMOD_LCTRL | KMOD_LSHIFT);
  const std::string keys = launcher_read_text(keybinds_);
  EXPECT_NE(keys.find("cross     = \",\", \"Keypad ,\"\n"), std::string::npos) << keys;
  const std::string config = launcher_read_text(config_);
  EXPECT_NE(config.find("VolumeUp = \"Ctrl+Shift+#\"\n"), std::string::npos) << config;
  EXPECT_STREQ(model_->hotkey_key_name[7], "Ctrl+Shift+#");

  // Files written before keep reading as they did: an empty first item is
  // unbound, the alternate after it stands.
  kestrom_write_file(keybinds_, "[player1]\ncross = , X\ncircle = ,\nsquare = Keypad = (AS400), Z\n");
  game_reads_keybinds();
  EXPECT_EQ(psx_keybinds_get_button(1, game_row(6)), 0);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, game_row(6)), SDL_SCANCODE_X);
  EXPECT_EQ(psx_keybinds_get_button(1, game_row(5)), 0);
  EXPECT_EQ(psx_keybinds_get_button(1, game_row(7)), SDL_SCANCODE_KP_EQUALSAS400);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, game_row(7)), SDL_SCANCODE_Z);
}

namespace {

constexpr const char* kGuid = "03000000de280000ff11000001000000";

// The sources of one source name as the game's pad reader gives them.
std::vector<MapSource> sources(const std::vector<std::pair<int32_t, int32_t>>& kinds_codes) {
  std::vector<MapSource> out;
  for (const auto& kc : kinds_codes) out.push_back({kc.first, kc.second});
  return out;
}

}  // namespace

TEST_F(BindingRoundTrip, LongSourceListsSurvivePlayCaptureAndNameRecording) {
  std::string two_hundred;
  std::vector<std::pair<int32_t, int32_t>> two_hundred_sources;
  while (two_hundred.size() < 196) {
    two_hundred += "leftshoulder, ";
    two_hundred_sources.push_back({1, 9});
  }
  two_hundred += "dpup";
  two_hundred_sources.push_back({1, 11});
  ASSERT_EQ(two_hundred.size(), 200u);
  const struct {
    const char* what;
    std::string list;
    std::vector<MapSource> expected;  // SDL's button and axis numbers for the names
  } rows[] = {
      {"six", "a, b, leftshoulder, rightshoulder, lefttrigger+, righttrigger+",
       sources({{1, 0}, {1, 1}, {1, 9}, {1, 10}, {2, 4}, {2, 5}})},
      {"twelve", "a, b, x, y, back, start, leftshoulder, rightshoulder, lefttrigger+, righttrigger+, dpup, dpdown",
       sources({{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 6}, {1, 9}, {1, 10}, {2, 4}, {2, 5}, {1, 11}, {1, 12}})},
      {"200 characters", two_hundred, sources(two_hundred_sources)},
  };
  const fs::path input_ini = dir_.path() / "input.ini";
  for (const auto& row : rows) {
    kestrom_write_file(input_ini.string(), std::string("[controller]\nenabled = true\n\n[mapping.") + kGuid +
                                               "]\nls_up = lefty-\ncross = " + row.list + "\n");
    model_ = fresh_model();
    launcher_model_set_source(model_.get(), 0, LAUNCHER_SOURCE_GAMEPAD, 0, "Pad", kGuid);
    auto game_cross = [&] {
      frontend_config_reset_defaults();
      testing::internal::CaptureStdout();
      load_input_config_from(input_ini, keybinds_);
      testing::internal::GetCapturedStdout();
      return controller_map_for_guid(kGuid)[4].sources;  // cross
    };
    EXPECT_EQ(game_cross(), row.expected) << row.what;

    launcher_binds_prepare_psx_launch(model_.get(), nullptr, 0);  // PLAY
    EXPECT_EQ(game_cross(), row.expected) << row.what << " after PLAY";

    launcher_binds_set_pad_button(model_.get(), 1, 5, 1, SDL_CONTROLLER_BUTTON_Y, 0);  // circle captured
    EXPECT_EQ(game_cross(), row.expected) << row.what << " after a capture";

    LauncherGamepadInfo pad{};
    pad.instance_id = 7;
    std::snprintf(pad.name, sizeof pad.name, "%s", "Named Pad");
    std::snprintf(pad.guid, sizeof pad.guid, "%s", kGuid);
    launcher_binds_sync_psx_pad_sources(model_.get(), &pad, 1);  // its name is recorded
    EXPECT_NE(launcher_read_text(input_ini.string()).find("= Named Pad"), std::string::npos) << row.what;
    EXPECT_EQ(game_cross(), row.expected) << row.what << " after the name was recorded";
  }
}

TEST_F(BindingRoundTrip, ABindingThatCannotBeSavedSaysSo) {
  // A program folder the launcher cannot write into: the folder's place is
  // taken by a file, which fails for root as well.
  kestrom_write_file(dir_.file("blocked"), "x");
  keybinds_ = dir_.file("blocked") + "/keybinds.ini";
  config_ = dir_.file("blocked") + "/config.ini";
  model_ = fresh_model();
  model_->selected_player = 0;
  launcher_bind_save_succeeded();
  testing::internal::CaptureStderr();
  launcher_model_begin_capture_slot(model_.get(), 6, 0);
  press_key(SDL_SCANCODE_K);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string expected = "not saved: " + keybinds_ + ": Not a directory";
  EXPECT_EQ(launcher_bind_save_message(), expected);
  EXPECT_NE(err.find(expected + "\n"), std::string::npos) << err;

  testing::internal::CaptureStderr();
  launcher_model_begin_hk_capture(model_.get(), 7);
  press_key(SDL_SCANCODE_K);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(launcher_bind_save_message(), "not saved: " + config_ + ": Not a directory");

  // An existing file that cannot be read is not replaced, and says why.
  keybinds_ = dir_.file("keybinds.ini");
  fs::remove(keybinds_);
  fs::create_directory(keybinds_);
  launcher_bind_save_succeeded();
  testing::internal::CaptureStderr();
  model_ = fresh_model();
  launcher_model_begin_capture_slot(model_.get(), 6, 0);
  press_key(SDL_SCANCODE_K);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(launcher_bind_save_message(), "not saved: " + keybinds_ + ": is a directory");
  EXPECT_TRUE(fs::is_directory(keybinds_));

  // A later write that works clears the message.
  config_ = dir_.file("config.ini");
  model_ = fresh_model();
  launcher_model_begin_hk_capture(model_.get(), 7);
  press_key(SDL_SCANCODE_K);
  EXPECT_EQ(launcher_bind_save_message(), "");
}
