// The game panel over start-up's PlayStation model: the cover height rule,
// the browse button's texts, the verdict line and the checklist's rows.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "launcher/launcher_imgui_game_panel.h"
#include "launcher/launcher_theme.h"
#include "tests/launcher/imgui_headless.h"
#include "tests/launcher/startup_model.h"

namespace {

// Checks the panel's pure helpers against tables of cases, then draws the verdict block in a
// headless Dear ImGui frame to count its rows. The tests share the shape of starting from a fresh
// start-up model, overwriting the fields a rule reads and comparing the result. Because one model
// serves a whole table, the loops reset the disc fields before each row. kTwoDiscs is static, so
// the model can point at it without owning it.
const disc_entry kTwoDiscs[] = {{1, nullptr, nullptr}, {2, nullptr, nullptr}};

void give_two_discs(LauncherModel* m, int selected) {
  m->disc_entries = kTwoDiscs;
  m->disc_count = 2;
  m->disc_selected = selected;
}

TEST(GamePanel, CoverHeightTakesOffWhatTheRowsNeedAndIsClamped) {
  auto m = launcher_startup_model(1);
  ASSERT_EQ(m->profile->disc_media, 1);  // the verdict style reserves 318
  struct Row {
    int discs;
    bool battery, password, msu1;
    float avail, want;
  };
  // The expected height is avail less the reserves, held between 120 and 368. Two discs take 62,
  // the battery save 96, the password 96 and MSU-1 198, so with everything on the reserve is 318 +
  // 62 + 96 + 96 + 198 = 770.
  const Row rows[] = {
      {1, false, false, false, 700.0f, 368.0f},                                           // 382 clamped
      {2, false, false, false, 700.0f, 320.0f},                                           // 700 - 318 - 62
      {1, false, false, false, 500.0f, 182.0f},                                           // 500 - 318
      {1, false, false, false, 400.0f, 120.0f},                                           // 82 clamped
      {1, false, false, false, 600.0f, 282.0f}, {1, true, false, false, 800.0f, 368.0f},  // 386 clamped
      {1, true, true, false, 800.0f, 290.0f},                                             // 800 - 318 - 96 - 96
      {2, true, true, true, 1200.0f, 368.0f},                                             // 1200 - 770 = 430 clamped
      {2, true, true, true, 1000.0f, 230.0f},                                             // 1000 - 770
  };
  for (const Row& r : rows) {
    // Rows marked as one disc run with a count of 0; this also undoes the two discs of an earlier
    // row.
    m->disc_count = 0;
    if (r.discs == 2) give_two_discs(m.get(), 0);
    m->battery_save_offered = r.battery;
    m->password_text_path = r.password ? "/p.txt" : nullptr;
    m->msu1_offer = r.msu1;
    EXPECT_EQ(game_cover_height(m.get(), r.avail), r.want) << r.avail << " " << r.discs;
  }
  // Other systems reserve 198.
  m->battery_save_offered = 0;
  // The last row left every offer switched on; they are cleared so that only the system's own
  // reserve is left: 500 - 198 = 302.
  m->password_text_path = nullptr;
  m->msu1_offer = 0;
  m->disc_count = 0;
  m->profile = &kSystemProfileSnes;
  EXPECT_EQ(game_cover_height(m.get(), 500.0f), 302.0f);
}

TEST(GamePanel, BrowseTextsNameTheSelectedDisc) {
  auto m = launcher_startup_model(1);
  char label[48], title[64];
  struct Row {
    int discs, selected;
    const char* label;
    const char* title;
  };
  const Row rows[] = {
      {0, -1, "Browse For Disc", "Select Disc"},
      {2, 1, "Browse For Disc 2", "Select Disc 2"},
      {2, 0, "Browse For Disc 1", "Select Disc 1"},
      {2, -1, "Browse For Disc", "Select Disc"},  // no entry table: disc number 0
  };
  for (const Row& r : rows) {
    m->disc_count = 0;
    m->disc_selected = -1;
    if (r.discs) give_two_discs(m.get(), r.selected);
    // A selection of -1 must not index the table, so the entries go too; with a count of 2 and no
    // table the texts carry no number.
    if (r.selected < 0) m->disc_entries = nullptr;
    game_browse_texts(m.get(), label, sizeof label, title, sizeof title);
    EXPECT_STREQ(label, r.label);
    EXPECT_STREQ(title, r.title);
  }
  // Without a media noun the label falls back to "ROM".
  m->media_noun = nullptr;
  m->disc_count = 0;
  game_browse_texts(m.get(), label, sizeof label, title, sizeof title);
  EXPECT_STREQ(label, "Browse For ROM");
}

TEST(GamePanel, VerdictLineFollowsTheImageAndVerdict) {
  auto m = launcher_startup_model(1);
  LauncherTheme th{};
  launcher_theme_for_system("psx", &th);
  struct Row {
    bool image;
    int verdict;
    const char* text;
    GameVerdictIcon icon;
    LauncherColor colour;
  };
  // The first row keeps verdict 1 but has no image, so the missing image must win over the
  // verdict. Verdict 9 is outside the known values and has to read like 0.
  const Row rows[] = {
      {false, 1, "No disc selected", kVerdictIconNone, th.text_dim},
      {true, 0, "Disc not recognized", kVerdictIconNone, th.warn},
      {true, 1, "Disc verified", kVerdictIconOk, th.ok},
      {true, 2, "Disc verified (warnings)", kVerdictIconWarn, th.warn},
      {true, 3, "Disc verification failed", kVerdictIconBad, {0.945f, 0.322f, 0.322f, 1.0f}},
      {true, 9, "Disc not recognized", kVerdictIconNone, th.warn},
  };
  for (const Row& r : rows) {
    m->image_set = r.image;
    m->disc_verify.verdict = r.verdict;
    const GameVerdictLine line = game_verdict_line(m.get(), th);
    EXPECT_STREQ(line.text, r.text);
    EXPECT_EQ(line.icon, r.icon);
    EXPECT_EQ(line.colour.r, r.colour.r);
    EXPECT_EQ(line.colour.g, r.colour.g);
    EXPECT_EQ(line.colour.b, r.colour.b);
  }
}

class GamePanelDrawn : public HeadlessImgui {
 protected:
  std::unique_ptr<LauncherModel> m = launcher_startup_model(1);
  LauncherTheme th{};

  // Rows of the checklist table in the last frame.
  int checklist_rows() {
    // -1 means that no checklist table was found, which no expected count can match.
    int rows = -1;
    frame([&] {
      draw_verdict_block(m.get(), th, 380.0f);
      // The id depends on the current window's id stack, so the lookup has to happen inside the
      // frame, right after the block is drawn. CurrentRow counts from 0 and keeps its last value
      // once the table has ended, hence the + 1.
      ImGuiTable* t = ImGui::TableFindByID(ImGui::GetID("verdict_checklist"));
      rows = t ? t->CurrentRow + 1 : -1;
    });
    return rows;
  }
};

TEST_F(GamePanelDrawn, TracksRowOnlyWithNetplay) {
  launcher_theme_for_system("psx", &th);
  m->image_set = 1;
  m->disc_verify.verdict = 1;
  m->disc_verify.toc_info = 3;
  std::snprintf(m->disc_verify.detail, sizeof m->disc_verify.detail, "audio tracks");
  m->netplay_offered = 0;
  EXPECT_EQ(checklist_rows(), 3);
  m->netplay_offered = 1;
  EXPECT_EQ(checklist_rows(), 4);
  m->disc_verify.toc_info = 0;
  EXPECT_EQ(checklist_rows(), 4);  // "—" because of the detail text
  m->disc_verify.detail[0] = '\0';
  EXPECT_EQ(checklist_rows(), 3);
  // Netplay is still offered and the track information is back, so only the missing image can hold
  // the row back.
  m->image_set = 0;
  m->disc_verify.toc_info = 3;
  EXPECT_EQ(checklist_rows(), 3);
}

}  // namespace
