// The mods view's lists drawn headless over a fake provider, and the rules
// they share: the search test, the author line's links, the integer editor,
// the features list's order and visibility, and "Enable all" with its
// roll-back. Expected values are worked out from the rules by hand.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_mods_features.h"
#include "launcher/launcher_imgui_mods_packages.h"
#include "launcher/launcher_imgui_panels.h"
#include "tests/launcher/fake_mod_provider.h"
#include "tests/launcher/fifo_record.h"
#include "tests/launcher/imgui_drawn_text.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/panel_harness.h"
#include "tests/launcher/startup_model.h"
#include "tests/support/fixtures.h"

namespace {

// The fixture for the tests that draw. It joins a start-up model to a fake provider, so a page
// under test reads its packages and features from fake_, and a test checks the provider's log, the
// model's fields or the texts of the last frame.
class ModsView : public PanelHarness {
 protected:
  // The base set-up runs first, so the size assigned here is the one that stands. The model gets a
  // plain pointer to the fake's table, not a copy, so what a test adds to fake_ later is seen by
  // the next draw.
  void SetUp() override {
    PanelHarness::SetUp();
    size_ = ImVec2(1200, 900);
    model_ = launcher_startup_model(2);
    model_->mod_provider = &fake_.table;
  }
  // Runs one frame of a page and returns what that frame drew. A press needs further frames to
  // take effect, which is why tests call this several times in a row and look at the last result.
  std::vector<DrawnText> draw(void (*page)(LauncherModel*, const LauncherTheme&)) {
    frame([&] { page(model_.get(), theme_); });
    return imgui_drawn_texts();
  }
  ImU32 colour(const LauncherColor& c) const { return ImGui::ColorConvertFloat4ToU32(theme_vec4(c)); }

  // Declared before model_, so it is destroyed after it: the provider pointer held by the model
  // stays valid for the model's whole life.
  FakeModProvider fake_;
  std::unique_ptr<LauncherModel> model_;
};

// ---- Search --------------------------------------------------------------------

CorvaneLauncherCModPackage package_named(const char* name) {
  // Value-initialised, so fields not set here are zero or empty and cannot match a query by
  // accident. The fixed id "pkg" is what the "PKG" query finds when the name is "x".
  CorvaneLauncherCModPackage p{};
  std::snprintf(p.name, sizeof p.name, "%s", name);
  std::snprintf(p.id, sizeof p.id, "pkg");
  return p;
}

// É and é are C3 89 and C3 A9 in UTF-8. They differ in a byte outside ASCII, so folding leaves
// them unequal, while the same bytes still match inside a longer name. "mod x" fails against "mod"
// because the query is sought whole, not word by word.
TEST(ModSearch, AsciiLettersFoldAndOthersMatchExactly) {
  const struct {
    const char* query;
    const char* name;
    bool match;
  } kCases[] = {
      {"MOD", "mod", true},         {"mod", "MOD", true},      {"", "anything", true},
      {"\xC3\x89", "\xC3\xA9", false},  // É does not find é
      {"\xC3\xA9", "caf\xC3\xA9", true}, {"PKG", "x", true},  // the id is searched too
      {"mod x", "mod", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(mod_text_matches(c.query, package_named(c.name)), c.match) << c.query;
}

// One feature is searched three times with little changed between the checks: "experimental"
// misses at maturity 0 and hits at 1, so the hit can come from the maturity tag alone. Maturity 2
// is found by "Developer".
TEST(ModSearch, FeaturesSearchTheirEightFieldsAndTheLongTag) {
  CorvaneLauncherCModFeature f{};
  std::snprintf(f.diagnostic, sizeof f.diagnostic, "clash at 0x10");
  EXPECT_TRUE(mod_feature_matches("CLASH", f));
  EXPECT_FALSE(mod_feature_matches("experimental", f));
  f.maturity = 1;
  EXPECT_TRUE(mod_feature_matches("experimental", f));
  f.maturity = 2;
  EXPECT_TRUE(mod_feature_matches("Developer", f));
}

// ---- Author line -----------------------------------------------------------------

TEST_F(ModsView, AuthorLinksAreDrawnInTextOrderWhateverTheirListOrder) {
  g_compat_text_link_color = theme_vec4(theme_.highlight);
  // The list holds Bob before Ann while the text names Ann first, so drawing in list order would
  // swap the expected runs.
  CorvaneLauncherCModAuthorLink links[3] = {};
  std::snprintf(links[0].name, 64, "Bob Ray");
  std::snprintf(links[0].url, 256, "https://b.example/");
  std::snprintf(links[1].name, 64, "Ann Lee");
  std::snprintf(links[1].url, 256, "https://a.example/");
  std::snprintf(links[2].name, 64, "Cy");
  frame([&] { draw_linkified_mod_author("Ann Lee and Bob Ray with Cy", links, 3, theme_); });
  const std::vector<DrawnText> texts = imgui_drawn_texts();
  // Five runs: the prefix, two links, and the plain text between and after them. Cy's entry has no
  // URL, so it does not split "with Cy" into two runs.
  ASSERT_EQ(texts.size(), 5u);
  const ImU32 link = ImGui::ColorConvertFloat4ToU32(g_compat_text_link_color);
  const ImU32 dim = colour(theme_.text_dim);
  EXPECT_EQ(texts[0].text, "by:");
  EXPECT_EQ(texts[0].col, dim);
  EXPECT_EQ(texts[1].text, "Ann Lee");
  EXPECT_EQ(texts[1].col, link);
  EXPECT_EQ(texts[2].text, "and");
  EXPECT_EQ(texts[2].col, dim);
  EXPECT_EQ(texts[3].text, "Bob Ray");
  EXPECT_EQ(texts[3].col, link);
  EXPECT_EQ(texts[4].text, "with Cy");  // "Cy" has no URL: plain text
  EXPECT_EQ(texts[4].col, dim);
}

// A refused URL must leave no trace of a link: prefix and name come out as one dim run, "by: Ann",
// where a working link would draw the name as a run of its own.
TEST_F(ModsView, ALinkWithAnEmptyOrUnsafeUrlIsPlainText) {
  g_compat_text_link_color = theme_vec4(theme_.highlight);
  for (const char* url : {"", "javascript:alert(1)", "file:///etc/passwd"}) {
    CorvaneLauncherCModAuthorLink link{};
    std::snprintf(link.name, 64, "Ann");
    std::snprintf(link.url, 256, "%s", url);
    frame([&] { draw_linkified_mod_author("Ann", &link, 1, theme_); });
    const std::vector<DrawnText> texts = imgui_drawn_texts();
    ASSERT_EQ(texts.size(), 1u) << url;
    EXPECT_EQ(texts[0].text, "by: Ann") << url;
    EXPECT_EQ(texts[0].col, colour(theme_.text_dim)) << url;
  }
}

// ---- Integer editor ----------------------------------------------------------------

TEST(ModIntegerEditor, CommitsClampThenSnapToTheStepGridFromMin) {
  // Worked through for 31 in 10..50 by 4: the clamp leaves 31, which is 21 above min, and 21 mod 4
  // is 1, so 30 is committed. 70 is clamped to 50 first, and 50 lies on the grid. A step of 0 or
  // below skips the snapping, so 31 stays 31.
  const struct {
    int64_t value, min, max, step, committed;
  } kCases[] = {
      {31, 10, 50, 4, 30}, {49, 10, 50, 4, 46}, {70, 10, 50, 4, 50}, {10, 10, 50, 4, 10},
      {3, 10, 50, 4, 10},  {31, 10, 50, 0, 31}, {31, 10, 50, -3, 31}, {6, 8, 5, 1, 8},  // min wins over max
      {23, 0, 100, 5, 20}, {250, 0, 100, 5, 100},
      {INT64_MAX, INT64_MIN, INT64_MAX, 10, INT64_MAX - 5},  // (2^64 - 1) mod 10 = 5, without overflow
  };
  for (const auto& c : kCases)
    EXPECT_EQ(mod_integer_commit(c.value, c.min, c.max, c.step), c.committed) << c.value << " step " << c.step;
}

// Leading space and a plus sign are accepted, but a trailing space makes the text unreadable as a
// number and shows min. A number too large for 64 bits also shows min, 10, whereas a readable 70
// is clamped to max, 50.
TEST(ModIntegerEditor, StoredTextsShowTheirClampedNumberOrMin) {
  const struct {
    const char* text;
    int64_t shown;
  } kCases[] = {
      {"9", 10}, {"abc", 10}, {"31", 31}, {"70", 50}, {"", 10},  // empty parses as 0, clamped to 10
      {" 20", 20}, {"+20", 20}, {"20 ", 10}, {"99999999999999999999", 10},
  };
  for (const auto& c : kCases) EXPECT_EQ(mod_integer_shown(c.text, 10, 50), c.shown) << c.text;
}

// The value is passed as text because options store it that way, which lets a test hand the editor
// something that is not a number, such as "abc".
CorvaneLauncherCModOption integer_option(const char* value, int64_t min, int64_t max, int64_t step) {
  CorvaneLauncherCModOption o{};
  std::snprintf(o.id, sizeof o.id, "speed");
  std::snprintf(o.label, sizeof o.label, "Speed");
  std::snprintf(o.value, sizeof o.value, "%s", value);
  o.type = 2;
  o.min = min;
  o.max = max;
  o.step = step;
  return o;
}

TEST_F(ModsView, TheIntegerFieldShowsTheClampedValueAndItsPlusButtonCommitsOnTheGrid) {
  for (const auto& [text, shown] : {std::pair<const char*, const char*>{"9", "10"}, {"abc", "10"}}) {
    const CorvaneLauncherCModOption opt = integer_option(text, 10, 50, 4);
    char out[128] = "";
    frame([&] {
      // The text serves as an ID scope, so the two cases are different widgets to ImGui and no
      // editing state carries over from one to the next.
      ImGui::PushID(text);
      draw_mod_integer_option(opt, out);
      ImGui::PopID();
    });
    EXPECT_NE(imgui_find_drawn(imgui_drawn_texts(), shown), nullptr) << text;
  }
  // "+" from 31 by 4 gives 35, committed as 34 (10 + 6 x 4); step 0 steps by 1.
  for (const auto& [step, want] : {std::pair<int64_t, const char*>{4, "34"}, {0, "32"}}) {
    const CorvaneLauncherCModOption opt = integer_option("31", 10, 50, step);
    char out[128] = "";
    bool committed = false;
    // Kept as a string because the same characters are hashed again below to find the button's ID.
    const std::string scope = "step" + std::to_string(step);
    const auto body = [&] {
      ImGui::PushID(scope.c_str());
      // The draw call stands on the left of ||, so it runs in every frame even after a commit has
      // been seen; swapped, the short circuit would skip drawing. The flag latches, since the
      // commit is reported in one of several frames.
      committed = draw_mod_integer_option(opt, out) || committed;
      ImGui::PopID();
    };
    // The window "w" must have been drawn once before it can be looked up by name.
    frame(body);
    ImGuiWindow* w = ImGui::FindWindowByName("w");
    // Rebuilds the button's ID from the outside in: window, pushed scope, "##integer", then the
    // label "+". Each hash seeds the next, so a change to the ID nesting in the editor must be
    // repeated here.
    const ImGuiID plus = ImHashStr("+", 0, ImHashStr("##integer", 0, ImHashStr(scope.c_str(), 0, w->ID)));
    press(plus);
    for (int i = 0; i < 4; ++i) frame(body);
    EXPECT_TRUE(committed) << step;
    EXPECT_STREQ(out, want) << step;
  }
}

// ---- Features list -----------------------------------------------------------------

TEST_F(ModsView, EnableAllRollsBackWhatItSwitchedLastFirstWhenOneRefuses) {
  for (const char* id : {"a", "b", "c", "d", "e"}) fake_.add_feature("pkg", id, id);
  fake_.refuse = "d";
  fake_.refusal = "d needs its owner file";
  set_all_mod_features(model_.get(), true);
  // The refused "on d" is logged as an attempt but gets no "off d", since d was never switched.
  // The walk stops there, so e does not appear, and c, b and a are undone in reverse.
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"on a", "on b", "on c", "on d", "off c", "off b", "off a"}));
  // The switch-backs emptied the provider's error; the refusal was taken at once.
  EXPECT_STREQ(model_->mod_status, "d needs its owner file");
  for (const auto& f : fake_.features) EXPECT_EQ(f.enabled, 0) << f.id;
}

TEST_F(ModsView, TheEnableAllButtonRunsTheSameWalk) {
  for (const char* id : {"a", "b", "c", "d", "e"}) fake_.add_feature("pkg", id, id);
  fake_.refuse = "d";
  // The button has to exist in a drawn frame before it can be pressed; the two draws after the
  // press let it act.
  draw(draw_mod_features);
  press(window_id("Enable all"));
  draw(draw_mod_features);
  draw(draw_mod_features);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"on a", "on b", "on c", "on d", "off c", "off b", "off a"}));
  const std::vector<DrawnText> texts = draw(draw_mod_features);
  // No refusal text is set in this test, so this is the fake's own default message, drawn on the
  // page in the warning colour.
  const DrawnText* status = imgui_find_drawn(texts, "feature refused");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->col, colour(theme_.warn));
}

// The hidden feature h is switched off with the shown one, and z, already off, is not touched, so
// the log has two entries. Once off, the hidden feature is not drawn either.
TEST_F(ModsView, DisableAllIncludesHiddenFeaturesAndReportsDone) {
  fake_.add_feature("pkg", "a", "Shown", "", true);
  fake_.add_feature("pkg", "h", "Hidden", "", true).hidden = 1;
  fake_.add_feature("pkg", "z", "Off", "", false);
  set_all_mod_features(model_.get(), false);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"off a", "off h"}));
  EXPECT_STREQ(model_->mod_status, "All mod features disabled. Changes apply on PLAY.");
  EXPECT_EQ(imgui_find_drawn(draw(draw_mod_features), "Hidden"), nullptr);
}

TEST_F(ModsView, ErrorTextFallsBackWhenTheProviderGivesNone) {
  fake_.add_feature("pkg", "a", "a");
  fake_.refuse = "a";
  fake_.refusal = "";
  set_all_mod_features(model_.get(), true);
  EXPECT_STREQ(model_->mod_status, "The mod operation failed.");
}

TEST_F(ModsView, RowsAreGroupedAndSortedByGroupNamePackageAndId) {
  // The first three rows share group and name, so package and then id decide between them, and
  // they are added in an order the sort has to change.
  fake_.add_feature("zeta", "f2", "Same", "Video");
  fake_.add_feature("alpha", "f9", "Same", "Video");
  fake_.add_feature("alpha", "f1", "Same", "Video");
  fake_.add_feature("pkg", "g", "Audio thing", "");
  fake_.add_feature("pkg", "h", "Hidden off", "").hidden = 1;
  fake_.add_feature("pkg", "k", "Hidden on", "", true).hidden = 1;
  std::vector<ModFeatureListItem> items;
  // Takes the first four features and leaves out the two hidden ones, which are checked through
  // the drawn page further down.
  for (int i = 0; i < 4; ++i) items.push_back({i, fake_.features[static_cast<size_t>(i)]});
  std::stable_sort(items.begin(), items.end(), mod_feature_less);
  std::vector<std::string> order;
  for (const auto& it : items) order.push_back(std::string(it.feature.package_id) + "/" + it.feature.id);
  // The feature without a group comes first. Within Video the names tie, so alpha goes before
  // zeta, and inside alpha f1 goes before f9.
  EXPECT_EQ(order, (std::vector<std::string>{"pkg/g", "alpha/f1", "alpha/f9", "zeta/f2"}));

  const std::vector<DrawnText> texts = draw(draw_mod_features);
  const DrawnText* general = imgui_find_drawn(texts, "General");
  const DrawnText* video = imgui_find_drawn(texts, "Video");
  ASSERT_NE(general, nullptr);
  ASSERT_NE(video, nullptr);
  EXPECT_LT(general->min.y, video->min.y);
  // Both of these are hidden; the difference is that the second is enabled, and a hidden feature
  // that is on still gets its row.
  EXPECT_EQ(imgui_find_drawn(texts, "Hidden off"), nullptr);
  EXPECT_NE(imgui_find_drawn(texts, "Hidden on"), nullptr);
}

TEST_F(ModsView, ASearchMatchingOnlyAGroupOpensItsClosedHeader) {
  fake_.add_feature("pkg", "a", "Widescreen", "Video");
  model_->mod_selected_feature = -1;  // no detail pane repeating the name
  draw(draw_mod_features);
  // Close the header by storage, as a click on it does.
  ImGuiWindow* list = nullptr;
  // A child window's full name also carries its parent's name, so the list is found by a part of
  // it.
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::string(w->Name).find("##mod_feature_list") != std::string::npos) list = w;
  ASSERT_NE(list, nullptr);
  // The group name is hashed twice, once as the ID scope around the group and once as the header's
  // own label.
  const ImGuiID header = ImHashStr("Video", 0, ImHashStr("Video", 0, list->ID));
  list->DC.StateStorage->SetInt(header, 0);
  EXPECT_EQ(imgui_find_drawn(draw(draw_mod_features), "Widescreen"), nullptr);
  // The query matches the group in another case but not the name "Widescreen". The stored state
  // still says closed, so the row can appear only because the search overrides it.
  std::snprintf(model_->mod_search, sizeof model_->mod_search, "VIDEO");
  EXPECT_NE(imgui_find_drawn(draw(draw_mod_features), "Widescreen"), nullptr);
}

TEST_F(ModsView, EmptyStoreTexts) {
  const std::vector<DrawnText> features = draw(draw_mod_features);
  EXPECT_NE(imgui_find_drawn(features, "No mod features installed."), nullptr);
  EXPECT_NE(imgui_find_drawn(features, "Install or select a feature to configure it."), nullptr);
  // With a package present, the text must report that nothing matches the search, and the install
  // button stays available.
  fake_.add_package("p", "Pack", "1.0.0");
  std::snprintf(model_->mod_search, sizeof model_->mod_search, "nothing like it");
  const std::vector<DrawnText> packages = draw(draw_mod_packages);
  EXPECT_NE(imgui_find_drawn(packages, "No matching packages."), nullptr);
  EXPECT_NE(imgui_find_drawn(packages, "Install .dorove"), nullptr);
}

// ---- Packages list -----------------------------------------------------------------

// The child window whose name holds part; null when none was drawn.
ImGuiWindow* drawn_child(const char* part) {
  // ImGui keeps windows that are no longer drawn in this list, so the Active test is needed to
  // avoid returning one left from an earlier frame.
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && std::string(w->Name).find(part) != std::string::npos) return w;
  return nullptr;
}

int count_drawn(const std::vector<DrawnText>& texts, const std::string& text) {
  int n = 0;
  // Counts whole-text matches only, so a version drawn inside a longer text is not counted.
  for (const DrawnText& t : texts) n += t.text == text;
  return n;
}

TEST_F(ModsView, RemovingAPackageSelectsTheRowBeforeItButNeverBelowZero) {
  for (const char* id : {"p0", "p1", "p2", "p3", "p4"}) fake_.add_package(id, id, "1.0.0").inactive = 1;
  // The second pass works on the list left by the first. Removing row 3 selects row 2; removing
  // row 0 has no row before it and stays at 0.
  for (const auto& [selected, after] : {std::pair<int, int>{3, 2}, {0, 0}}) {
    model_->mod_selected_package = selected;
    draw(draw_mod_packages);
    ImGuiWindow* detail = drawn_child("##mod_detail");
    ASSERT_NE(detail, nullptr);
    // Opens the confirmation. The button in the dialog has the same label, and the two are told
    // apart by the window ID that seeds the hash.
    press(ImHashStr("Remove", 0, detail->ID));
    draw(draw_mod_packages);
    draw(draw_mod_packages);
    ImGuiWindow* modal = ImGui::FindWindowByName("Remove mod package?");
    ASSERT_NE(modal, nullptr);
    ASSERT_TRUE(modal->Active);
    // Copied before the removal is confirmed, while the index still refers to the package being
    // removed.
    const std::string id = fake_.packages[static_cast<size_t>(selected)].id;
    EXPECT_NE(imgui_find_drawn(imgui_drawn_texts(), "Remove " + id + " 1.0.0 from this installation?"), nullptr);
    press(ImHashStr("Remove", 0, modal->ID));
    draw(draw_mod_packages);
    draw(draw_mod_packages);
    EXPECT_EQ(fake_.log.back(), "remove " + id + " 1.0.0");
    EXPECT_EQ(model_->mod_selected_package, after) << selected;
  }
}

// Counts how often the version is drawn: twice without a combo, and a third time once a second
// version makes the combo appear.
TEST_F(ModsView, TheVersionComboShowsOnlyForMoreThanOneVersion) {
  fake_.add_package("p", "Pack", "2.0.0");
  fake_.versions["p"] = {"2.0.0"};
  EXPECT_EQ(count_drawn(draw(draw_mod_packages), "2.0.0"), 2);  // the row and the detail
  fake_.versions["p"] = {"2.0.0", "1.0.0"};
  EXPECT_EQ(count_drawn(draw(draw_mod_packages), "2.0.0"), 3);  // and the combo's preview
}

CorvaneLauncherCModOption package_option(const char* id, const char* label, const char* group, int type,
                                         const char* value) {
  CorvaneLauncherCModOption o{};
  std::snprintf(o.id, sizeof o.id, "%s", id);
  std::snprintf(o.label, sizeof o.label, "%s", label);
  std::snprintf(o.group, sizeof o.group, "%s", group);
  std::snprintf(o.value, sizeof o.value, "%s", value);
  o.type = type;
  return o;
}

TEST_F(ModsView, PackageOptionsShowOutsideFeatureModeUnderTheirGroupsAndFollowTheSearch) {
  CorvaneLauncherCModPackage& pkg = fake_.add_package("p", "Pack", "1.0.0");
  pkg.enabled = 1;
  // Set by hand to match the three options stored below; nothing here derives it from the vector.
  pkg.option_count = 3;
  fake_.options["p"] = {package_option("a", "Loose flag", "", 0, "true"),
                        package_option("b", "Volume", "Sound", 2, "5"),
                        package_option("c", "Title", "Sound", 3, "hello")};
  std::vector<DrawnText> texts = draw(draw_mod_packages);
  EXPECT_EQ(imgui_find_drawn(texts, "Loose flag"), nullptr) << "feature mode shows no package options";
  EXPECT_EQ(imgui_find_drawn(texts, "[enabled]"), nullptr);

  // Without the feature slots the provider is no longer in feature mode, and the same package now
  // shows its options and its enabled state.
  fake_.drop_feature_slots();
  texts = draw(draw_mod_packages);
  const DrawnText* loose = imgui_find_drawn(texts, "Loose flag");
  const DrawnText* sound = imgui_find_drawn(texts, "Sound");
  ASSERT_NE(loose, nullptr);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->col, colour(theme_.accent));
  EXPECT_LT(loose->min.y, sound->min.y) << "options before the first group get no heading";
  EXPECT_EQ(imgui_find_drawn(texts, "General"), nullptr);
  EXPECT_NE(imgui_find_drawn(texts, "1.0.0  [enabled]"), nullptr);
  EXPECT_NE(imgui_find_drawn(texts, "Enabled"), nullptr);

  // "sound" finds the package by its name and the options of that group by
  // their group text; an option is matched with the package's id, so the id
  // holds nothing the query finds.
  std::snprintf(fake_.packages[0].name, sizeof fake_.packages[0].name, "Sound Pack");
  std::snprintf(model_->mod_search, sizeof model_->mod_search, "SOUND");
  texts = draw(draw_mod_packages);
  // This option has no group and its own texts do not contain "sound". It stays out although its
  // package matches by name, so a package match does not carry its options along.
  EXPECT_EQ(imgui_find_drawn(texts, "Loose flag"), nullptr);
  EXPECT_NE(imgui_find_drawn(texts, "Volume"), nullptr);
  EXPECT_NE(imgui_find_drawn(texts, "Title"), nullptr);
}

// "True" and "true " must both read as off: case and trailing space count.
TEST_F(ModsView, ABooleanIsTickedOnlyForExactlyTrue) {
  for (const auto& [value, ticked] : {std::pair<const char*, bool>{"true", true}, {"True", false}, {"true ", false}}) {
    const CorvaneLauncherCModOption opt = package_option("b", "Flag", "", 0, value);
    char work[128];
    std::snprintf(work, sizeof work, "%s", value);
    frame([&] {
      ImGui::PushID(value);
      draw_mod_option_editor(opt, work, ModChoiceSource{&fake_.table, "p", nullptr});
      ImGui::PopID();
    });
    // A ticked box draws its check mark in the check-mark colour.
    ImGuiWindow* w = ImGui::FindWindowByName("w");
    const ImU32 mark = ImGui::GetColorU32(ImGuiCol_CheckMark);
    // The tick is not text, so it is detected by counting vertices in its colour; none means the
    // box is empty.
    EXPECT_EQ(harness_vertices(w, mark) > 0, ticked) << value;
  }
}

// ---- Links open through the opener ---------------------------------------------------

TEST_F(ModsView, ClickingASourceLinkRunsXdgOpenWithItsAddress) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "bin");
  const std::string log = dir.file("log");
  // Stands in for the real opener: it appends each argument it receives to the log on a line of
  // its own.
  ASSERT_TRUE(kestrom_write_file(dir.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\n"));
  std::filesystem::permissions(dir.file("bin/xdg-open"), std::filesystem::perms::owner_all);
  ASSERT_TRUE(fifo_record_make(log));
  // The temporary bin directory comes first, so the stub is found ahead of an installed xdg-open;
  // the system directories stay for what else is run.
  ScopedEnv path("PATH", (dir.file("bin") + ":/usr/bin:/bin").c_str());
  const auto body = [&] { draw_mod_link("Project page", "https://example.org/mod", theme_.text); };
  frame(body);
  ImGuiWindow* w = ImGui::FindWindowByName("w");
  // The link's address is the ID scope and its label the item, so the hash takes them in that
  // order.
  press(ImHashStr("Project page", 0, ImHashStr("https://example.org/mod", 0, w->ID)));
  frame(body);
  frame(body);
  // One line in the log shows both that a single click opened the link once and that the address
  // was the sole argument.
  EXPECT_EQ(fifo_record_read(log), "https://example.org/mod\n");
}

// The empty piece between two commas and the one after a trailing comma are not counted, but a
// space after a comma stays part of its pattern: " *.b". An empty text gives 0 pieces.
TEST(ModPatterns, CommasSplitWithoutTrimmingAndEmptyPiecesDrop) {
  char out[8][128];
  ASSERT_EQ(mod_split_patterns("*.bin,,*.img", out, 8), 2);
  EXPECT_STREQ(out[0], "*.bin");
  EXPECT_STREQ(out[1], "*.img");
  ASSERT_EQ(mod_split_patterns("*.a, *.b,", out, 8), 2);
  EXPECT_STREQ(out[1], " *.b");
  EXPECT_EQ(mod_split_patterns("", out, 8), 0);
}

}  // namespace
