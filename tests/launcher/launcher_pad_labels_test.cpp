// The text of stored gamepad input codes: buttons by SDL's names with the
// launcher's five renames, axes with their sign, chords joined by " + ".
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/launcher_imgui_pad_labels.h"
#include "launcher/launcher_imgui_panels.h"

namespace {

// SDL 2's game-controller button names, buttons 0..20, with the launcher's
// renames applied by hand.
const char* const kShownButtons[21] = {"a",      "b",       "x",       "y",       "select",  "guide",   "start",
                                       "l3",     "r3",      "l1",      "r1",      "dpup",    "dpdown",  "dpleft",
                                       "dpright", "misc1",  "paddle1", "paddle2", "paddle3", "paddle4", "touchpad"};

std::string label(int code, size_t size = 48) {
  char out[96];
  std::memset(out, 'Z', sizeof out);
  settings_pad_label(code, out, size);
  return out;
}

TEST(PadLabels, CodesReadByTheirRange) {
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {12, "dpup"},           {10, "l1"},           {8, "l3"},        {99, "button"},        {1, "a"},
      {7, "start"},           {5, "select"},        {102, "lefty-"},  {105, "rightx+"},      {100, "leftx-"},
      {101, "leftx+"},        {108, "lefttrigger-"}, {111, "righttrigger+"}, {140, "axis-"}, {999, "axis+"},
      {1009, "a + y"},        {1003, "a + b"},      {1000, "(unbound)"}, {0, "(unbound)"},   {-4, "(unbound)"},
  };
  for (const auto& r : rows) EXPECT_EQ(label(r.code), r.text) << r.code;
}

TEST(PadLabels, ChordOfEveryButtonIsCutTo47Characters) {
  std::string all;
  for (const char* name : kShownButtons) all += (all.empty() ? "" : " + ") + std::string(name);
  ASSERT_GT(all.size(), 47u);
  EXPECT_EQ(label(1000 + (1 << 21) - 1), all.substr(0, 47));
  EXPECT_EQ(label(1000 + (1 << 21) - 1, 8), all.substr(0, 7));  // a smaller buffer holds less
  // Bits above SDL's buttons read "button": the text stays bounded.
  const std::string high = label(1000 + 0x7FC00000);
  EXPECT_EQ(high, std::string("button + button + button + button + button + bu"));
}

TEST(PadLabels, ButtonNamesTakeTheFiveRenames) {
  for (int b = 0; b < 21; ++b) EXPECT_STREQ(settings_pad_button_label(b), kShownButtons[b]) << b;
  EXPECT_STREQ(settings_pad_button_label(-1), "button");
  EXPECT_STREQ(settings_pad_button_label(21), "button");
}

}  // namespace
