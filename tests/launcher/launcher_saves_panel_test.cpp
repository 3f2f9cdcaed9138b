// The saves panel drawn headless over start-up's PlayStation model and over a
// test game record with a battery save and a password: the mask a strip
// shows, how the tiles share a row, a disabled slot's buttons, and the save
// row's texts, buttons and password editor.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_game_panel.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_imgui_saves_panel.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_model_peripherals.h"
#include "tests/launcher/card_fixture.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/launcher_files.h"
#include "tests/launcher/panel_harness.h"
#include "tests/launcher/startup_model.h"
#include "tests/support/fixtures.h"

namespace {

// The UTF-8 bytes of the single character U+2026, not three full stops.
constexpr const char kEllipsis[] = "\xE2\x80\xA6";

std::unique_ptr<LauncherModel> startup_with_cards(const std::string& card0, const std::string& card1) {
  // Zeroing the record first leaves each setting not named here at 0 or empty. Both slots are
  // enabled, and an empty card path means that no card is chosen.
  CorvaneLauncherCSettings s{};
  s.memcard_enabled[0] = s.memcard_enabled[1] = 1;
  std::snprintf(s.memcard_path[0], sizeof s.memcard_path[0], "%s", card0.c_str());
  std::snprintf(s.memcard_path[1], sizeof s.memcard_path[1], "%s", card1.c_str());
  return launcher_startup_model(1, &s);
}

// A game of another console that keeps a battery save and a text password.
std::unique_ptr<LauncherModel> battery_game(const char* save_path, const char* password_path) {
  // Either path may be null, which leaves that part of the save row without a file.
  CorvaneLauncherCGameInfo info{};
  info.title = "Battery Game";
  info.system_tag = "nes";
  info.battery_save_path = save_path;
  info.password_text_path = password_path;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &info, nullptr);
  return m;
}

TEST(SavesMask, SampleOnlyForAnUnknownCardAndNoneAfterNew) {
  TempDir dir;
  // Empty paths: nothing is known, so the sample of 3 and 2 blocks.
  auto m = startup_with_cards("", "");
  // One bit stands for one block: 37 is 32 + 4 + 1, three blocks, and 9 is 8 + 1, two blocks.
  EXPECT_EQ(memcard_shown_mask(m.get(), 0), 37);
  EXPECT_EQ(memcard_shown_mask(m.get(), 1), 9);
  EXPECT_EQ(memcard_used_count(memcard_shown_mask(m.get(), 0)), 3);
  EXPECT_EQ(memcard_used_count(memcard_shown_mask(m.get(), 1)), 2);
  char name[64];
  // Without a path the name falls back to the slot's number counted from 1, so index 1 reads
  // "Memory Card 2"; with a path it is the file name without its directory.
  memcard_display_name(m.get(), 1, name, sizeof name);
  EXPECT_STREQ(name, "Memory Card 2");
  // Start-up hands over card paths; a missing file inspects as an empty card.
  auto handed = startup_with_cards(dir.file("none0.mcd"), dir.file("none1.mcd"));
  EXPECT_EQ(memcard_shown_mask(handed.get(), 0), 0);
  EXPECT_EQ(memcard_shown_mask(handed.get(), 1), 0);
  memcard_display_name(handed.get(), 1, name, sizeof name);
  EXPECT_STREQ(name, "none1.mcd");
  // A card made without an inspector is known empty.
  m->inspect_memcard = nullptr;
  launcher_model_new_memcard(m.get(), 0, dir.file("made.mcd").c_str());
  EXPECT_EQ(memcard_shown_mask(m.get(), 0), 0);
  // All 16 bits are set here, yet the count is 15: a bit above the 15 blocks is ignored.
  EXPECT_EQ(memcard_used_count(0x7FFF | 0x8000), 15);
}

TEST(SavesLayout, TilesShareARowFrom608Pixels) {
  // Two tiles of 300 and a gap of 8 need exactly 608 pixels, so 607 stacks them. A panel narrower
  // than one tile shrinks it, as 250 shows, extra width does not stretch it, and a single slot
  // gives one per row however wide the panel is.
  const struct {
    float width;
    int slots;
    float tile_w;
    int per_row;
  } rows[] = {{607, 2, 300, 1}, {608, 2, 300, 2}, {2000, 2, 300, 2}, {250, 2, 250, 1}, {800, 1, 300, 1}};
  for (const auto& r : rows) {
    const MemcardTileLayout l = memcard_tile_layout(r.width, r.slots, 8.0f);
    EXPECT_EQ(l.tile_w, r.tile_w) << r.width;
    EXPECT_EQ(l.per_row, r.per_row) << r.width;
  }
}

class SavesPanel : public PanelHarness {
 protected:
  // A zenity that logs its arguments one a line and answers `answer`.
  void fake_zenity(const std::string& answer) {
    const std::string exe = dir_.file("zenity");
    // The log is appended to, so it gathers the arguments of successive dialogs within a test. The
    // answer is placed between single quotes and so must not contain one.
    ASSERT_TRUE(kestrom_write_file(exe, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                            dir_.file("argv.log") + "'\necho '" + answer + "'\n"));
    chmod(exe.c_str(), 0755);
  }
  std::string draw_panel(LauncherModel* m, float width) {
    return frame([&] {
      // The child fixes the width the panel sees, is tall enough for stacked tiles, and has no
      // scrollbar that could take some of that width.
      ImGui::BeginChild("host", ImVec2(width, 1200), false, ImGuiWindowFlags_NoScrollbar);
      panel_save_draw(m, &theme_);
      ImGui::EndChild();
    });
  }

  // Must stay declared before path_, whose initialiser asks it for the directory; members are
  // initialised in declaration order.
  TempDir dir_;
  ScopedEnv path_{"PATH", (dir_.path().string() + ":/usr/bin:/bin").c_str()};
};

TEST_F(SavesPanel, NarrowPanelStacksTheTilesAndWideOnePutsThemSideBySide) {
  auto m = startup_with_cards("", "");
  // The two widths lie on either side of the 608-pixel limit, so this checks that the drawing
  // follows the computed layout.
  for (float width : {607.0f, 608.0f}) {
    draw_panel(m.get(), width);
    ImGuiWindow* a = launcher_drawn_child("mcc0");
    ImGuiWindow* b = launcher_drawn_child("mcc1");
    ASSERT_TRUE(a && b) << width;
    EXPECT_EQ(a->Size.x, 300.0f) << width;
    EXPECT_EQ(b->Size.x, 300.0f) << width;
    if (width < 608.0f) {
      EXPECT_EQ(b->Pos.x, a->Pos.x);
      EXPECT_GT(b->Pos.y, a->Pos.y + a->Size.y);
    } else {
      EXPECT_EQ(b->Pos.y, a->Pos.y);
      EXPECT_EQ(b->Pos.x, a->Pos.x + 300.0f + theme_.space_sm);
    }
  }
}

TEST_F(SavesPanel, FillModeOnlyWithRoomAndClearedAfterDrawing) {
  auto m = startup_with_cards("", "");
  const struct {
    float height;
    bool fill;
  } rows[] = {{400.0f, true}, {170.0f, false}};
  for (const auto& r : rows) {
    // Several frames are drawn because ImGui sizes some content from what it measured in the frame
    // before.
    for (int i = 0; i < 3; ++i)
      frame([&] {
        ImGui::BeginChild("host", ImVec2(700, r.height), false, ImGuiWindowFlags_NoScrollbar);
        // Drawing the panel clears the flag, so it has to be set again in each frame that wants
        // the tiles to fill the height.
        g_save_fill_h = true;
        panel_save_draw(m.get(), &theme_);
        EXPECT_FALSE(g_save_fill_h);
        ImGui::EndChild();
      });
    ImGuiWindow* outer = launcher_drawn_child("mcc0");
    ASSERT_NE(outer, nullptr);
    // With 400 pixels the tile takes the host's full height; with 170 there is too little room,
    // and its height must differ from the host's although the flag was set.
    EXPECT_EQ(outer->Size.y == r.height, r.fill) << r.height << " " << outer->Size.y;
  }
}

TEST_F(SavesPanel, DisabledSlotKeepsItsButtonsWorkingAndShowsItsCount) {
  auto m = startup_with_cards("", "");
  m->settings.memcard_enabled[1] = 0;
  const std::string card = dir_.file("chosen.mcd");
  ASSERT_TRUE(kestrom_write_file(card, std::string(131072, '\0')));
  fake_zenity(card);
  const std::string drawn = draw_panel(m.get(), 700.0f);
  EXPECT_NE(drawn.find("Memory Card 2"), std::string::npos) << drawn;
  // Both slots have no card path, so they show the sample counts: 3 for the first and 2 for the
  // disabled second.
  EXPECT_NE(drawn.find("3 / 15"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("2 / 15"), std::string::npos) << drawn;
  ImGuiWindow* tile = launcher_drawn_child("mcp1");
  ASSERT_NE(tile, nullptr);
  // The slot index is part of the button's ID, which keeps the two "Browse" buttons apart. The
  // press takes effect when the panel is next drawn.
  press(item_id(tile, {1}, "Browse"));
  draw_panel(m.get(), 700.0f);
  EXPECT_EQ(std::string(m->settings.memcard_path[1]), card);
  // Choosing a card sets the path but does not switch the slot on.
  EXPECT_EQ(m->settings.memcard_enabled[1], 0);
  EXPECT_EQ(launcher_read_text(dir_.file("argv.log")).find("--title=Select memory card image\n") != std::string::npos,
            true);
}

TEST_F(SavesPanel, NewCardCountsNoBlocksAndABrowsedCardItsOwn) {
  auto m = startup_with_cards("", "");
  const std::string made = dir_.file("made.mcd");
  fake_zenity(made);
  draw_panel(m.get(), 700.0f);
  press(item_id(launcher_drawn_child("mcp1"), {1}, "New"));
  // The first draw carries out the press, and the second shows the card it created.
  draw_panel(m.get(), 700.0f);
  std::string drawn = draw_panel(m.get(), 700.0f);
  EXPECT_EQ(std::filesystem::file_size(made), 131072u);
  EXPECT_NE(drawn.find("made.mcd"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("0 / 15"), std::string::npos) << drawn;
  const std::string argv = launcher_read_text(dir_.file("argv.log"));
  // The log has one argument a line, so the newlines make this match whole arguments that directly
  // follow each other.
  EXPECT_NE(argv.find("--save\n--confirm-overwrite\n"), std::string::npos) << argv;
  EXPECT_NE(argv.find("\n--title=Create new memory card\n"), std::string::npos) << argv;

  const std::string fixture = dir_.file("two.mcd");
  ASSERT_TRUE(write_card_fixture(fixture, {2, 5}));
  // This replaces the earlier script, so the next dialog answers with the fixture.
  fake_zenity(fixture);
  press(item_id(launcher_drawn_child("mcp0"), {0}, "Browse"));
  draw_panel(m.get(), 700.0f);
  drawn = draw_panel(m.get(), 700.0f);
  // Blocks are numbered from 1 and bits from 0, so blocks 2 and 5 set bits 1 and 4.
  EXPECT_EQ(memcard_shown_mask(m.get(), 0), (1u << 1) | (1u << 4));
  EXPECT_NE(drawn.find("two.mcd"), std::string::npos) << drawn;
  // Slot 1 now holds the empty new card, so this count can come just from the browsed card in slot
  // 0.
  EXPECT_NE(drawn.find("2 / 15"), std::string::npos) << drawn;
}

// A file that is not a card image says so instead of passing for an empty
// card; a missing file is an empty card still to be made.
TEST_F(SavesPanel, AFileThatIsNotACardSaysSo) {
  const std::string junk = dir_.file("junk.mcd");
  // The file has the size of a real card, 131072 bytes, but holds zeros: the size alone does not
  // make it a card.
  ASSERT_TRUE(kestrom_write_file(junk, std::string(131072, '\0')));
  const std::string good = dir_.file("good.mcd");
  ASSERT_TRUE(write_card_fixture(good, {2, 5}));
  const struct {
    std::string card0, card1;
    bool warned0;
  } rows[] = {{junk, good, true}, {dir_.file("missing.mcd"), good, false}, {good, good, false}};
  for (const auto& r : rows) {
    auto m = startup_with_cards(r.card0, r.card1);
    EXPECT_EQ(memcard_not_a_card(m.get(), 0), r.warned0) << r.card0;
    EXPECT_FALSE(memcard_not_a_card(m.get(), 1));
    const std::string drawn = draw_panel(m.get(), 700.0f);
    EXPECT_EQ(drawn.find("not a memory card image") != std::string::npos, r.warned0) << r.card0 << ": " << drawn;
    // Just the missing file reads as zero blocks used. The junk file shows the warning instead of
    // a count, and the good card shows its own 2.
    EXPECT_EQ(drawn.find("0 / 15") != std::string::npos, !r.warned0 && r.card0 != good) << drawn;
  }
}

TEST_F(SavesPanel, MissingSaveShowsNoSaveYetAndADisabledClear) {
  // A file that does not exist, no path at all, and a directory in the file's place all count as
  // no save.
  for (const char* path : {"missing.srm", "", "folder"}) {
    std::filesystem::create_directories(dir_.path() / "folder");
    const std::string full = *path ? dir_.file(path) : "";
    auto m = battery_game(full.c_str(), nullptr);
    EXPECT_FALSE(save_row_battery_present(m.get())) << path;
    bool clear_disabled = false;
    const std::string drawn = frame([&] {
      draw_save_row(m.get(), theme_);
      // Read inside the frame callback, right after the row, because LastItemData describes the
      // latest item and any later one would replace it.
      clear_disabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;  // "Clear" came last
    });
    EXPECT_NE(drawn.find("no save yet"), std::string::npos) << path << ": " << drawn;
    EXPECT_TRUE(clear_disabled) << path;
  }
}

TEST_F(SavesPanel, LongSaveNameEndsInAnEllipsisAndTheButtonsStayOnTheRow) {
  // 196 letters and the 4 of ".srm" make 200, far too wide for the row yet still a legal file
  // name.
  const std::string name = std::string(196, 'n') + ".srm";
  ASSERT_EQ(name.size(), 200u);
  const std::string full = dir_.file(name);
  ASSERT_TRUE(kestrom_write_file(full, "sram"));
  auto m = battery_game(full.c_str(), nullptr);
  ASSERT_TRUE(save_row_battery_present(m.get()));
  ImRect clear, window;
  bool clear_disabled = true;
  // A narrow display leaves the name less room than it needs, which forces the cut.
  size_ = ImVec2(500, 400);
  const std::string drawn = frame([&] {
    draw_save_row(m.get(), theme_);
    clear = GImGui->LastItemData.Rect;
    clear_disabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
    window = GImGui->CurrentWindow->ContentRegionRect;
  });
  const size_t at = drawn.find(kEllipsis);
  ASSERT_NE(at, std::string::npos) << drawn;
  EXPECT_EQ(drawn.find(name), std::string::npos);
  // The ellipsis directly follows letters of the name, so the name was shortened rather than
  // dropped.
  EXPECT_EQ(drawn.substr(at - 3, 3), "nnn");
  EXPECT_FALSE(clear_disabled);
  EXPECT_LE(clear.Max.x, window.Max.x);
  EXPECT_EQ(clear.Max.x, window.Max.x);  // the pair ends at the right edge
  EXPECT_LT(clear.Min.y, 48.0f);         // on the first row
  // The cut name leaves the buttons their room.
  char fitted[512];
  // Measuring text needs the current font, which ImGui sets up in NewFrame, so the direct calls
  // below run inside a frame of their own.
  ImGui::NewFrame();
  save_row_fit_name(name.c_str(), 120.0f, fitted, sizeof fitted);
  EXPECT_LE(ImGui::CalcTextSize(fitted).x, 120.0f);
  // The lower limit guards against cutting too early: with one more letter the text would have to
  // pass 113 of the 120 pixels.
  EXPECT_GT(ImGui::CalcTextSize((std::string(fitted) + "n").c_str()).x, 120.0f - 7.0f);
  // Each of these characters takes two bytes, so a cut at an arbitrary byte could leave half of
  // one behind.
  save_row_fit_name("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 20.0f, fitted, sizeof fitted);
  EXPECT_EQ(std::string(fitted).substr(0, 2), "\xC3\xA9");  // cut between characters
  // Not even one letter fits in a pixel, and the result is still the ellipsis, though it is wider
  // than the room given.
  save_row_fit_name("abc", 1.0f, fitted, sizeof fitted);
  EXPECT_STREQ(fitted, kEllipsis);
  ImGui::EndFrame();
}

TEST_F(SavesPanel, CancellingThePasswordEditorKeepsTheStoredPassword) {
  const std::string pw = dir_.file("password.txt");
  ASSERT_TRUE(kestrom_write_file(pw, "1234-5678-1234\n"));
  auto m = battery_game(nullptr, pw.c_str());
  // Loading drops the file's closing newline; saving, further down, writes one again.
  ASSERT_STREQ(m->password_text, "1234-5678-1234");
  const auto row = [&] { return frame([&] { draw_save_row(m.get(), theme_); }); };
  std::string drawn = row();
  EXPECT_NE(drawn.find("1234-5678-1234"), std::string::npos) << drawn;
  // The window exists once the first frame has drawn it, so it is looked up after row().
  ImGuiWindow* w = ImGui::FindWindowByName("w");
  // Opens the editor and types a 9 into its field (a click, then the key).
  const auto edit_and_type = [&] {
    press(item_id(w, {}, "Edit"));
    row();
    // The point has to lie inside the password field, so moving the field in the row means
    // changing it too.
    click([&] { draw_save_row(m.get(), theme_); }, ImVec2(200.0f, 16.0f));
    ImGui::GetIO().AddInputCharactersUTF8("9");
    row();
  };
  edit_and_type();
  drawn = row();
  // While the editor is open its own buttons replace "Edit", which makes the missing word the sign
  // that it opened.
  EXPECT_EQ(drawn.find("Edit"), std::string::npos) << "the editor is open: " << drawn;
  // The 9 is in the field by now; cancelling must drop it from the editor, the model and the file
  // alike.
  press(item_id(w, {}, "Cancel"));
  row();
  drawn = row();
  EXPECT_NE(drawn.find("1234-5678-1234"), std::string::npos) << drawn;
  EXPECT_STREQ(m->password_text, "1234-5678-1234");
  EXPECT_EQ(launcher_read_text(pw), "1234-5678-1234\n");
  // Reopened, the editor starts from the stored password again.
  press(item_id(w, {}, "Edit"));
  row();
  // Saving without typing writes the old password, which shows that the cancelled 9 did not linger
  // in the editor's buffer.
  press(item_id(w, {}, "Save"));
  row();
  EXPECT_EQ(launcher_read_text(pw), "1234-5678-1234\n");
  // And the typed digit does reach the file when saved.
  edit_and_type();
  press(item_id(w, {}, "Save"));
  row();
  // The digit lands behind the last character, and the model takes the new text together with the
  // file.
  EXPECT_EQ(launcher_read_text(pw), "1234-5678-12349\n");
  EXPECT_STREQ(m->password_text, "1234-5678-12349");
}

}  // namespace
