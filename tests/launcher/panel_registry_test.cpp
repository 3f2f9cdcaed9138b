// The panel registry, its availability tests over a real launcher model, and
// the placement plans of the dashboard and the settings page.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/psx_bios_backend.h"
#include "launcher/launcher_imgui_panels_layout.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_panel_registry.h"
#include "tests/launcher/startup_model.h"

namespace {

// Checks which launcher panels exist, when each is offered and where the two pages put them.
// launcher_panel_find turns an id into a registry row, launcher_panel_available asks that row's
// test about a model, and find_composed also requires the id to be in a profile's list.
// dashboard_plan and settings_plan then arrange the panels that pass. The tests alter fields of a
// model, or point it at a changed copy of its profile, and ask again; the answers follow at once,
// with no new set-up of the model.
std::unique_ptr<LauncherModel> startup_model(int players, int multitap = 0) {
  CorvaneLauncherCSettings settings{};
  settings.multitap = multitap;
  return launcher_startup_model(players, &settings);
}

// A model of another console, made from a test game information record.
std::unique_ptr<LauncherModel> rom_model(const char* console, bool stylus) {
  CorvaneLauncherCGameInfo info{};
  info.console_name = console;
  info.virtual_stylus_offered = stylus ? 1 : 0;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &info, nullptr);
  return m;
}

// Only an answer of exactly 1 counts as available.
bool available(const char* id, const LauncherModel* m) {
  return launcher_panel_available(launcher_panel_find(id), m) == 1;
}

// Copies the ids out so that a plan's panels can be compared in one step, order included, and a
// failure prints names instead of pointers.
std::vector<std::string> ids(const LauncherPanel* const* panels, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.emplace_back(panels[i]->id);
  return out;
}

TEST(PanelRegistry, TwelveRowsInOrderThenTheNullRow) {
  // The expected registry, row by row. Page 0 is the dashboard and page 1 the settings; "tested"
  // says whether the row has an availability function or is always offered.
  const struct {
    const char* id;
    int page;
    int column;
    bool tested;
  } rows[] = {
      {"game", 0, 0, false},    {"controller", 0, 1, false}, {"identity", 0, 1, true},
      {"save", 0, 2, true},     {"tpak", 0, 2, true},        {"video", 1, 0, false},
      {"audio", 1, 1, false},   {"input", 1, 1, true},       {"system", 1, 1, true},
      {"solar", 1, 1, true},    {"hotkeys", 1, 2, false},    {"controller_config", 2, 2, false},
  };
  const LauncherPanel* all = launcher_panels_all();
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].id);
    // Stops the test at the null row if the registry is shorter than this list, before a null id
    // is compared and before the loop runs past the table's end.
    ASSERT_NE(all[i].id, nullptr);
    EXPECT_STREQ(all[i].id, rows[i].id);
    EXPECT_EQ(all[i].page, rows[i].page);
    EXPECT_EQ(all[i].column, rows[i].column);
    EXPECT_EQ(all[i].available != nullptr, rows[i].tested);
    EXPECT_NE(all[i].draw, nullptr);
    // The lookup returns the registry's own row, not a copy, which is what lets the other tests
    // compare panels by address.
    EXPECT_EQ(launcher_panel_find(rows[i].id), &all[i]);
  }
  // The end of the table is a row with a null id. A panel added to the registry fails here until
  // the list above has it too.
  EXPECT_EQ(all[std::size(rows)].id, nullptr);
  EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
}

TEST(PanelRegistry, UnknownAndNullIdsFindNothing) {
  EXPECT_EQ(launcher_panel_find("unknown"), nullptr);
  EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
  EXPECT_EQ(launcher_panel_find(""), nullptr);
  EXPECT_EQ(launcher_panel_find("Hotkeys"), nullptr);  // exact comparison
  EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);
  // A row without a test is available even without a model.
  EXPECT_EQ(launcher_panel_available(launcher_panel_find("game"), nullptr), 1);
  // A row that has a test is refused when there is no model, so the test has to cope with null.
  EXPECT_EQ(launcher_panel_available(launcher_panel_find("save"), nullptr), 0);
}

TEST(PanelRegistry, StartupGameInformationAvailability) {
  auto m = startup_model(2);
  // Stops here on another profile, since the answers below hold for the PlayStation one.
  ASSERT_EQ(m->profile, &kSystemProfilePsx);
  EXPECT_TRUE(available("save", m.get()));
  EXPECT_FALSE(available("tpak", m.get()));
  EXPECT_FALSE(available("solar", m.get()));
  EXPECT_FALSE(available("identity", m.get()));
  // "system" follows the game's BIOS choice: start-up offers one, as any
  // picked image runs.
  EXPECT_EQ(m->bios_selectable, 1);
  EXPECT_TRUE(available("system", m.get()));
  m->bios_selectable = 1;
  EXPECT_TRUE(available("system", m.get()));
  // Changing the field is enough, because the test reads the model on each call.
  m->bios_selectable = 0;
  EXPECT_FALSE(available("system", m.get()));
}

TEST(PanelRegistry, InputPanelOnlyForMoreThanTwoPlayers) {
  // The limit lies between two and three players.
  const struct {
    int players;
    bool input;
  } rows[] = {{1, false}, {2, false}, {3, true}, {4, true}, {8, true}};
  for (const auto& row : rows) {
    auto m = startup_model(row.players);
    EXPECT_EQ(available("input", m.get()), row.input) << row.players << " players";
    // The profile's settings list names "input", so the player count alone decides whether it is
    // found.
    EXPECT_EQ(find_composed(m->profile->panels_settings, "input", m.get()) != nullptr, row.input);
  }
}

TEST(PanelRegistry, OtherTestsReadTheirModelFields) {
  auto m = startup_model(2);
  // These three panels are off in the start-up model, and each field turns on its own.
  m->tpak_count = 2;
  m->solar_offered = 1;
  m->identity_offered = 1;
  EXPECT_TRUE(available("tpak", m.get()));
  EXPECT_TRUE(available("solar", m.get()));
  EXPECT_TRUE(available("identity", m.get()));
  // Battery saves count only when the game has one.
  auto snes = rom_model("SUPER NINTENDO", false);
  EXPECT_FALSE(available("save", snes.get()));
  // The model only points at its profile, so the flag is changed on a local copy and the built-in
  // profile stays as it is for other tests.
  LauncherSystemProfile battery = *snes->profile;
  battery.save_panel = 1;
  snes->profile = &battery;
  // The profile's flag alone is not enough: the panel appears only once the game offers a battery
  // save as well.
  EXPECT_FALSE(available("save", snes.get()));
  snes->battery_save_offered = 1;
  EXPECT_TRUE(available("save", snes.get()));
  // A model without a profile is allowed and simply has no save panel.
  snes->profile = nullptr;
  EXPECT_FALSE(available("save", snes.get()));
}

TEST(PanelRegistry, FindComposedNeedsTheListTheRowAndItsTest) {
  auto m = startup_model(2);
  // Ends with a null pointer, as the profiles' own lists do. One id is in no registry row, and two
  // belong to panels whose tests fail for this model.
  const char* const list[] = {"game", "tpak", "nonexistent", "input", nullptr};
  EXPECT_EQ(find_composed(nullptr, "game", m.get()), nullptr);
  EXPECT_EQ(find_composed(list, "game", m.get()), launcher_panel_find("game"));
  EXPECT_EQ(find_composed(list, "controller", m.get()), nullptr);   // not in the list
  EXPECT_EQ(find_composed(list, "nonexistent", m.get()), nullptr);  // not in the registry
  EXPECT_EQ(find_composed(list, "tpak", m.get()), nullptr);         // test fails
  EXPECT_EQ(find_composed(list, "input", m.get()), nullptr);        // two players only
  m->tpak_count = 1;
  EXPECT_EQ(find_composed(list, "tpak", m.get()), launcher_panel_find("tpak"));
}

TEST(PageLayout, DashboardStacksBelow820Pixels) {
  auto m = startup_model(2);
  const struct {
    // 819 and 820 pin the exact switch to the wide form. The width changes only the arrangement;
    // the same panels are chosen in all four rows.
    int width;
    DashboardArrangement arrangement;
  } rows[] = {{600, kDashStacked}, {819, kDashStacked}, {820, kDashWideSave}, {1100, kDashWideSave}};
  for (const auto& row : rows) {
    DashboardPlan plan;
    ASSERT_TRUE(dashboard_plan(m.get(), row.width, &plan));
    EXPECT_EQ(plan.arrangement, row.arrangement) << row.width;
    EXPECT_EQ(plan.game, launcher_panel_find("game"));
    EXPECT_EQ(plan.controller, launcher_panel_find("controller"));
    EXPECT_EQ(plan.save, launcher_panel_find("save"));
    // These two stay null because the start-up model does not offer them.
    EXPECT_EQ(plan.tpak, nullptr);
    EXPECT_EQ(plan.identity, nullptr);
  }
}

TEST(PageLayout, DashboardArrangementFollowsSaveAndTransferPak) {
  auto m = startup_model(2);
  LauncherSystemProfile profile = kSystemProfilePsx;
  // This list leaves out "save", so the wide arrangement depends on the Transfer Pak alone: with
  // no port there is neither panel and the plan is kDashWideFill, with one port it is
  // kDashWideTpak.
  const char* const with_tpak[] = {"game", "controller", "tpak", nullptr};
  profile.panels_dashboard = with_tpak;
  m->profile = &profile;
  DashboardPlan plan;
  ASSERT_TRUE(dashboard_plan(m.get(), 1100, &plan));
  EXPECT_EQ(plan.arrangement, kDashWideFill);  // no Transfer Pak ports
  m->tpak_count = 1;
  ASSERT_TRUE(dashboard_plan(m.get(), 1100, &plan));
  EXPECT_EQ(plan.arrangement, kDashWideTpak);
  profile.panels_dashboard = nullptr;
  // A profile without a dashboard list gives no plan at all, so callers have to check the result
  // before using it.
  EXPECT_FALSE(dashboard_plan(m.get(), 1100, &plan));
}

TEST(PageLayout, ControllerChildOnlyForThreeOrMoreVisiblePlayers) {
  // Four players without a multitap get no child, and neither do two players with one: it takes
  // both the multitap and at least three players.
  const struct {
    int players;
    int multitap;
    bool child;
  } rows[] = {{2, 0, false}, {2, 1, false}, {4, 0, false}, {4, 1, true}, {3, 1, true}};
  for (const auto& row : rows) {
    auto m = startup_model(row.players, row.multitap);
    DashboardPlan plan;
    ASSERT_TRUE(dashboard_plan(m.get(), 1100, &plan));
    EXPECT_EQ(plan.controller_child, row.child) << row.players << " players, multitap " << row.multitap;
    // One pixel below the wide form the child is never used, even for the rows that had it at
    // 1100.
    ASSERT_TRUE(dashboard_plan(m.get(), 819, &plan));
    EXPECT_FALSE(plan.controller_child);
  }
}

TEST(PageLayout, PsxStacksHotkeysInTheRightColumn) {
  auto m = startup_model(4);
  m->bios_selectable = 1;
  SettingsPlan plan;
  settings_plan(m.get(), &plan);
  EXPECT_EQ(plan.video, launcher_panel_find("video"));
  EXPECT_EQ(plan.audio, launcher_panel_find("audio"));
  EXPECT_TRUE(plan.video_content_h);
  EXPECT_TRUE(plan.audio_content_h);
  // Input is here because there are more than two players and system because of the BIOS choice,
  // with hotkeys last. Solar is left out as it is not offered.
  EXPECT_EQ(ids(plan.right, plan.right_count), (std::vector<std::string>{"input", "system", "hotkeys"}));
  // Hotkeys are placed once, either in the right column or across the full width.
  EXPECT_EQ(plan.full_width, nullptr);
  // Two players and no BIOS choice: hotkeys alone under audio.
  auto two = startup_model(2);
  two->bios_selectable = 0;
  // The plan from the four-player model is used again, so settings_plan has to bring the count
  // down from three to one and not add to what is there.
  settings_plan(two.get(), &plan);
  EXPECT_EQ(ids(plan.right, plan.right_count), (std::vector<std::string>{"hotkeys"}));
  EXPECT_EQ(plan.full_width, nullptr);
}

TEST(PageLayout, OtherProfilesDrawHotkeysFullWidth) {
  auto plain = rom_model("SUPER NINTENDO", false);
  SettingsPlan plan;
  settings_plan(plain.get(), &plan);
  // With no optional panel offered the right column is empty, and hotkeys move to the full-width
  // place.
  EXPECT_EQ(plan.right_count, 0);
  EXPECT_EQ(plan.full_width, launcher_panel_find("hotkeys"));
  // Nothing optional offered: both columns keep the fixed height.
  EXPECT_FALSE(plan.video_content_h);
  EXPECT_FALSE(plan.audio_content_h);
  auto stylus = rom_model("NINTENDO DS", true);
  settings_plan(stylus.get(), &plan);
  // The game record gives no player count, so here it is the stylus offer that brings in the input
  // panel. Hotkeys still keep the full width below.
  EXPECT_EQ(ids(plan.right, plan.right_count), (std::vector<std::string>{"input"}));
  EXPECT_EQ(plan.full_width, launcher_panel_find("hotkeys"));
}

}  // namespace
