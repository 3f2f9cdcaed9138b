// The binding tables of the controller configuration view over start-up's
// PlayStation model and the real binding stores (in a temp folder): which
// input each cell shows, the capture captions and status lines, the
// wait for a held pad, the saved-profile note on the UI clock, and the
// generic table's columns.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "launcher/bind_save_report.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_binding_tables.h"
#include "launcher/launcher_imgui_events.h"
#include "launcher/launcher_imgui_hotkeys_panel.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model_players.h"
#include "launcher/launcher_theme.h"
#include "tests/launcher/imgui_probe.h"
#include "tests/launcher/launcher_files.h"
#include "tests/launcher/startup_model.h"
#include "tests/support/fixtures.h"

namespace {

// Clicks cells of the binding tables in headless frames and follows each capture through the
// model's fields, the prompts drawn and the files saved. The usual path is draw, find a cell in
// the table just drawn, click it to begin a capture, then draw again to read its wording. Pad
// tests first attach a virtual SDL controller, whose state changes count only after an SDL update.
// The names below are in input order, so an input number is an index into them.
const char* const kPsxNames[24] = {"Up",           "Down",          "Left",         "Right",         "Triangle",
                                   "Circle",       "Cross",         "Square",       "L1",            "L2",
                                   "R1",           "R2",            "L3",           "R3",            "Start",
                                   "Select",       "L-Stick Up",    "L-Stick Down", "L-Stick Left",  "L-Stick Right",
                                   "R-Stick Up",   "R-Stick Down",  "R-Stick Left", "R-Stick Right"};

class BindingTables : public ProbeImgui {
 protected:
  void SetUp() override {
    ProbeImgui::SetUp();
    launcher_theme_for_system("psx", &th_);
    // The global points into the fixture, so TearDown clears it before the fixture is destroyed.
    g_th = &th_;
    m_ = launcher_startup_model(2);
    config_ = dir_.file("config.ini");
    keybinds_ = dir_.file("keybinds.ini");
    // Points the binding stores at this test's folder, so saves made by clicks land there and can
    // be read back.
    launcher_binds_load(m_.get(), config_.c_str(), keybinds_.c_str());
  }
  void TearDown() override {
    g_th = nullptr;
    // Set only once SDL has started, so keyboard tests skip this. The launcher's input goes first,
    // then the opened joystick, then the virtual devices, and SDL itself last.
    if (sdl_) {
      launcher_input_shutdown();
      if (stick_) SDL_JoystickClose(stick_);
      while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
      SDL_Quit();
    }
    // The pad list is global; a count left above zero would hand the next test a controller that
    // no longer exists.
    g_pad_count = 0;
    ProbeImgui::TearDown();
  }
  std::string draw() {
    return frame([&] { draw_binding_tables(m_.get(), th_); });
  }
  // Returns the drawing itself rather than a drawn frame, because click and find_item run their
  // own frames around it.
  std::function<void()> body() {
    return [&] { draw_binding_tables(m_.get(), th_); };
  }
  // A virtual controller, polled as the frame loop does and made player 1's
  // gamepad.
  void plug_pad() {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // Set straight after SDL starts, so that a failed ASSERT further down still leaves TearDown to
    // shut it down.
    sdl_ = true;
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    stick_ = SDL_JoystickOpen(index);
    ASSERT_NE(stick_, nullptr);
    // A virtual axis starts at 0, the middle of -32768 to 32767, which would read as a half-pulled
    // trigger and count as held input.
    for (int axis : {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT})
      SDL_JoystickSetVirtualAxis(stick_, axis, -32768);  // triggers rest at the bottom of their range
    // SDL takes over the virtual axis values only on an update, so this comes before the poll.
    update();
    g_pad_count = launcher_input_poll(g_pads, 8, 0);
    ASSERT_EQ(g_pad_count, 1);
    // The table shown depends on the player's source and GUID, so the polled pad's own GUID is
    // passed on.
    launcher_model_set_source(m_.get(), 0, LAUNCHER_SOURCE_GAMEPAD, g_pads[0].instance_id, g_pads[0].name,
                              g_pads[0].guid);
  }
  // SDL reports the new button state only after the update, so callers can draw straight away.
  void hold(int button, bool down) {
    SDL_JoystickSetVirtualButton(stick_, button, down ? 1 : 0);
    update();
  }
  static void update() {
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
  }
  // The centre of the button of cell (column, row) of the table drawn last.
  ImVec2 cell(const char* table, int column, int row) {
    ImGuiTable* t = drawn_table(table);
    EXPECT_NE(t, nullptr) << table;
    if (!t) return ImVec2(-1, -1);
    float widest = 0.0f;
    for (const char* n : kPsxNames) widest = std::max(widest, ImGui::CalcTextSize(n).x);
    const float label = std::max(90.0f, widest + 20.0f);
    // The table has eight equal rows: at a height of 160 each is 20, and row 3 has its centre at
    // 3.5 * 20 = 70 below the top.
    const float row_h = (t->OuterRect.Max.y - t->OuterRect.Min.y) / 8.0f;
    return ImVec2(t->Columns[column].MinX + t->CellPaddingX + label + 70.0f, t->OuterRect.Min.y + (row + 0.5f) * row_h);
  }

  TempDir dir_;
  std::string config_, keybinds_;
  LauncherTheme th_{};
  std::unique_ptr<LauncherModel> m_;
  bool sdl_ = false;
  SDL_Joystick* stick_ = nullptr;
};

TEST(PsxBindGrid, ReadsTheMapAllOrderColumnByColumn) {
  // Cells do not follow the input numbers: column 0 row 7 holds 19, L-Stick Right, where plain
  // counting down the column would give 7. The last two rows are an empty cell and a row past the
  // end, both -1.
  const struct {
    int column, row, input;
  } rows[] = {{0, 0, 0}, {0, 7, 19}, {1, 0, 6}, {1, 3, 4}, {1, 7, 23}, {2, 4, 14}, {2, 7, 13}, {3, 0, -1}, {0, 8, -1}};
  for (const auto& r : rows) EXPECT_EQ(psx_table_input(r.column, r.row), r.input) << r.column << "," << r.row;
}

TEST_F(BindingTables, KeyboardCellsSitWhereTheOrderPutsThem) {
  const std::string text = draw();
  EXPECT_NE(text.find("KEYBOARD BINDINGS - PLAYER 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("GAMEPAD BINDINGS"), std::string::npos);
  const struct {
    int column, row;
    const char* name;
    int input;
  } cells[] = {{1, 3, "Triangle", 4}, {2, 4, "Start", 14}, {0, 0, "Up", 0}};
  for (const auto& c : cells) {
    click(body(), cell("psx_key_binds", c.column, c.row));
    ASSERT_TRUE(m_->capturing) << c.name;
    EXPECT_FALSE(m_->capture_from_pad);
    EXPECT_EQ(m_->capture_index, c.input) << c.name;
    EXPECT_EQ(m_->capture_slot, 0);
    const std::string shown = draw();
    EXPECT_NE(shown.find("[ press a key... ]"), std::string::npos) << shown;
    EXPECT_NE(shown.find(std::string("Map a key to ") + c.name + " (Esc cancels)"), std::string::npos) << shown;
    // Ends the capture, so that the next pass sees one started by its own click.
    launcher_model_cancel_capture(m_.get());
  }
  // Key names are shown whole, '#' included.
  std::snprintf(m_->key_name[0][0], sizeof m_->key_name[0][0], "#");
  // Dear ImGui hides a label from its first "##" on. A name ending in '#' joined straight to such
  // a suffix would lose that character, which the second name checks.
  std::snprintf(m_->key_name[0][4], sizeof m_->key_name[0][4], "Keypad #");
  const std::string named = draw();
  EXPECT_NE(named.find("| Up [ # ] |"), std::string::npos) << named;
  EXPECT_NE(named.find("| Triangle [ Keypad # ] |"), std::string::npos) << named;
  // A right click on the same cell captures its alternate.
  click(body(), cell("psx_key_binds", 1, 3), 1);
  ASSERT_TRUE(m_->capturing);
  // Slot 0 is the main key and slot 1 the alternate; only the mouse button used tells the two
  // captures apart.
  EXPECT_EQ(m_->capture_slot, 1);
  const std::string alt = draw();
  EXPECT_NE(alt.find("[ press an alt... ]"), std::string::npos) << alt;
  EXPECT_NE(alt.find("Map an alternate key / mouse button to Triangle (Esc cancels)"), std::string::npos) << alt;
}

TEST_F(BindingTables, GamepadPlayerWithoutAGuidGetsTheKeyboardTable) {
  launcher_model_set_source(m_.get(), 0, LAUNCHER_SOURCE_GAMEPAD, 0, "Pad", "");
  EXPECT_NE(draw().find("KEYBOARD BINDINGS - PLAYER 1"), std::string::npos);
  // Any GUID that is not empty brings up the gamepad table, even with no such controller
  // connected.
  launcher_model_set_source(m_.get(), 0, LAUNCHER_SOURCE_GAMEPAD, 0, "Pad", "0300aa");
  EXPECT_NE(draw().find("GAMEPAD BINDINGS - PLAYER 1"), std::string::npos);
}

TEST_F(BindingTables, ABindingThatCannotBeSavedShowsWhyInTheBindingAndHotkeyScreens) {
  // The program folder's place is taken by a file: nothing can be written
  // there (for root as well).
  ASSERT_TRUE(kestrom_write_file(dir_.file("blocked"), "x"));
  const std::string keys = dir_.file("blocked") + "/keybinds.ini";
  const std::string config = dir_.file("blocked") + "/config.ini";
  launcher_binds_load(m_.get(), config.c_str(), keys.c_str());
  // The save report is shared by the whole process, so it is cleared here to start without a
  // message and again at the end for later tests.
  launcher_bind_save_succeeded();
  EXPECT_EQ(draw().find("not saved"), std::string::npos);
  testing::internal::CaptureStderr();
  // The failed save is also reported on stderr; the capture drops that text, and the drawn line is
  // what counts.
  launcher_binds_set_button_slot(m_.get(), 1, 6, 0, SDL_SCANCODE_K);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(draw().find("not saved: " + keys + ": Not a directory"), std::string::npos) << draw();
  testing::internal::CaptureStderr();
  // Hotkeys are saved to config.ini and buttons to keybinds.ini, so the message must now name the
  // other file. This call takes a key code, the one above a scancode.
  launcher_binds_set_hotkey(m_.get(), 7, SDLK_k, 0);
  testing::internal::GetCapturedStderr();
  const std::string hotkeys = frame([&] { draw_hotkeys_controls(m_.get(), th_); });
  EXPECT_NE(hotkeys.find("not saved: " + config + ": Not a directory"), std::string::npos) << hotkeys;
  launcher_bind_save_succeeded();
}

TEST_F(BindingTables, HeldPadButtonMakesTheCaptureWaitForRelease) {
  plug_pad();
  std::string text = draw();
  ASSERT_NE(text.find("GAMEPAD BINDINGS - PLAYER 1"), std::string::npos) << text;
  // The button is down before the click. Without the wait, the capture would take this held button
  // as the new binding.
  hold(SDL_CONTROLLER_BUTTON_A, true);
  click(body(), cell("psx_pad_binds", 1, 0));  // Cross
  ASSERT_TRUE(m_->capturing);
  EXPECT_TRUE(m_->capture_from_pad);
  EXPECT_EQ(m_->capture_index, 6);
  EXPECT_EQ(m_->capture_wait_release, 1);
  // The wait must last as long as the button is held, so several frames repeat the check with
  // nothing released.
  for (int i = 0; i < 3; ++i) {
    launcher_imgui_capture_held_dpad(m_.get());  // the frame loop's per-frame check
    text = draw();
    EXPECT_NE(text.find("[ release button... ]"), std::string::npos) << text;
    EXPECT_NE(text.find("Release Button (Esc cancels)"), std::string::npos) << text;
    EXPECT_EQ(text.find("[ press a button... ]"), std::string::npos) << text;
  }
  hold(SDL_CONTROLLER_BUTTON_A, false);
  // This check, not the draw, ends the wait: it finds the pad at rest and clears the flag, and the
  // next draw asks for a button.
  launcher_imgui_capture_held_dpad(m_.get());
  text = draw();
  EXPECT_EQ(m_->capture_wait_release, 0);
  EXPECT_NE(text.find("[ press a button... ]"), std::string::npos) << text;
  EXPECT_NE(text.find("Map an input to Cross (Esc cancels)"), std::string::npos) << text;
  EXPECT_EQ(text.find("Release Button"), std::string::npos) << text;
  // With the pad at rest a press does not wait.
  launcher_model_cancel_capture(m_.get());
  click(body(), cell("psx_pad_binds", 0, 1));  // Down
  EXPECT_EQ(m_->capture_index, 1);
  EXPECT_EQ(m_->capture_wait_release, 0);
}

TEST_F(BindingTables, MapAllStatusLinesEndInMapAll) {
  const std::string suffix = " \xE2\x80\x94 Map All";
  // The sequence starts at input 0, Up, and each advance moves on one, so Down follows.
  launcher_model_begin_map_all(m_.get());
  std::string text = draw();
  EXPECT_NE(text.find("Map a key to Up (Esc cancels)" + suffix), std::string::npos) << text;
  launcher_model_map_all_advance(m_.get());
  text = draw();
  EXPECT_NE(text.find("Map a key to Down (Esc cancels)" + suffix), std::string::npos) << text;
  launcher_model_cancel_capture(m_.get());
  EXPECT_EQ(draw().find(suffix), std::string::npos);

  // Until now player 1 uses the keyboard; plugging in the pad makes the second sequence ask for
  // pad inputs.
  plug_pad();
  hold(SDL_CONTROLLER_BUTTON_B, true);
  launcher_model_begin_map_all(m_.get());
  m_->capture_wait_release = 1;  // as the "Map All Bindings" button's check leaves it
  text = draw();
  EXPECT_NE(text.find("Release Button (Esc cancels)" + suffix), std::string::npos) << text;
  hold(SDL_CONTROLLER_BUTTON_B, false);
  launcher_imgui_capture_held_dpad(m_.get());
  text = draw();
  EXPECT_NE(text.find("Map an input to Up (Esc cancels)" + suffix), std::string::npos) << text;
  // A single cell press ends the map-all sequence.
  click(body(), cell("psx_pad_binds", 2, 0));  // L1
  EXPECT_EQ(m_->capture_index, 8);
  EXPECT_FALSE(m_->map_all_active);
  text = draw();
  // Takes the text after the last line break, the status line. Comparing it whole shows that the
  // map-all suffix is gone.
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), "Map an input to L1 (Esc cancels)") << text;
}

TEST_F(BindingTables, SavedNoteLeavesAfterTwoAndAHalfSecondsOfUiClock) {
  // The keyboard pass comes first, because plugging in the pad changes player 1's source for the
  // rest of the test.
  for (bool pad : {false, true}) {
    if (pad) plug_pad();
    draw();
    const char* table = pad ? "psx_pad_binds" : "psx_key_binds";
    ImGuiTable* t = drawn_table(table);
    ASSERT_NE(t, nullptr);
    const float x = ImGui::FindWindowByName("w")->ContentRegionRect.Max.x - 60.0f;
    // The button sits below the table near the right edge, so the scan runs from the table's
    // bottom edge 80 further down.
    const ImVec2 save = find_item(body(), x, t->OuterRect.Max.y, t->OuterRect.Max.y + 80.0f, window_id("Save Profile"));
    ASSERT_GE(save.y, 0.0f) << "no Save Profile button";
    click(body(), save);
    const double pressed = ImGui::GetTime() - 0.05;  // the release frame saved
    std::string text = draw();
    EXPECT_NE(text.find("Input Profile Saved!"), std::string::npos) << text;
    // Draws as long as the next frame still falls before the limit. With a press at 1.0 and frames
    // of 0.05, a clock of 3.40 draws once more and 3.45 stops, just short of 3.5.
    while (ImGui::GetTime() + 0.05 < pressed + 2.5) {
      text = draw();
      ASSERT_NE(text.find("Input Profile Saved!"), std::string::npos) << ImGui::GetTime() - pressed;
    }
    // Two frames carry the clock past the limit, so rounding in the summed times cannot decide the
    // check on the third.
    draw();
    draw();
    EXPECT_EQ(draw().find("Input Profile Saved!"), std::string::npos) << ImGui::GetTime() - pressed;
    // A pad profile is stored in input.ini under the controller's GUID.
    if (pad) {
      EXPECT_NE(launcher_read_text(dir_.file("input.ini")).find(std::string("[mapping.") + g_pads[0].guid + "]"),
                std::string::npos);
    }
  }
}

TEST_F(BindingTables, GenericTableTakesOneToFourColumns) {
  // A profile other than PlayStation's brings up the generic table instead of the fixed
  // PlayStation grid.
  m_->profile = &kSystemProfileSnes;
  m_->assist_offered = 0;  // start-up's game has host shortcuts
  const struct {
    float width;
    int columns;
  } rows[] = {{200, 1}, {3000, 4}};
  for (const auto& r : rows) {
    size_ = ImVec2(r.width, 600);
    const std::string text = draw();
    EXPECT_NE(text.find("KEYBOARD BINDINGS - PLAYER 1"), std::string::npos) << text;
    ImGuiTable* t = drawn_table("binds");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ColumnsCount, r.columns) << r.width;
    // The shape is asked for with the width inside the window's padding, 8 on each side: a window
    // of 200 leaves 184.
    EXPECT_EQ(generic_bind_shape(m_.get(), r.width - 16.0f).columns, r.columns);
  }
  // Twelve SNES inputs; with assist shortcuts a pad column joins the keys.
  EXPECT_EQ(generic_bind_shape(m_.get(), 800).count, 12);
  m_->assist_offered = 1;
  const GenericBindShape shape = generic_bind_shape(m_.get(), 800);
  EXPECT_TRUE(shape.pad_column);
  EXPECT_TRUE(shape.model_rows);
  // The pad code belongs to player 1's first input, Up, and is drawn as two buttons held together,
  // "a + y".
  m_->settings.pad_codes[0][0] = 1009;
  m_->settings.key_codes[0][0] = SDL_SCANCODE_W;
  const std::string text = draw();
  EXPECT_NE(text.find("INPUT BINDINGS - PLAYER 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Up [ W ] [ a + y ]"), std::string::npos) << text;
}

TEST_F(BindingTables, GenericTwoSlotRowsCaptureBySlot) {
  LauncherSystemProfile two = kSystemProfileSnes;
  // The shared profile is constant, so a local copy gets the second slot. The model keeps a
  // pointer to it, so it must not be drawn once this test has returned.
  two.key_slots = 2;
  m_->profile = &two;
  m_->assist_offered = 0;
  ASSERT_EQ(launcher_model_begin_capture_slot(m_.get(), 4, 1), 1);  // A, second slot
  const std::string text = draw();
  const GenericBindShape shape = generic_bind_shape(m_.get(), 800);  // after a frame: it measures with the font
  EXPECT_EQ(shape.slots, 2);
  EXPECT_FALSE(shape.pad_column);
  EXPECT_NE(text.find("KEYBOARD BINDINGS - PLAYER 1"), std::string::npos) << text;
  // A's second button (the row reads "| A [ key ] [ alt ] | B ...").
  const size_t a = text.find("| A [ ");
  ASSERT_NE(a, std::string::npos) << text;
  // The first " ] [ " after A's row start is where its first button ends. The longer text must
  // begin at that same place, so the prompt is in the second button and not the first.
  const size_t second = text.find(" ] [ ", a);
  EXPECT_EQ(text.find(" ] [ [ press a key... ] ] | B [ ", a), second) << text;
  EXPECT_NE(text.find("Listening... (Esc cancels)"), std::string::npos) << text;
}

}  // namespace
