// The dashboard's memory-card tiles on a real launcher window (run under
// xvfb-run) over start-up's PlayStation model, with a stand-in zenity first on
// PATH that logs its argument vector: "New" writes a blank card through a
// save request that confirms overwrites, "Browse" picks a card whose used
// blocks the strip then draws in the accent colour.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_loop.h"
#include "launcher/launcher_imgui_saves_panel.h"
#include "tests/launcher/card_fixture.h"
#include "tests/launcher/imgui_drawn_text.h"
#include "tests/launcher/imgui_windows.h"
#include "tests/launcher/launcher_env.h"
#include "tests/launcher/launcher_files.h"
#include "tests/launcher/startup_model.h"
#include "tests/support/fixtures.h"

namespace {

// The colours of the strip's 15 squares in a tile's draw list, left to right.
// Each filled shape is one connected mesh of the list's triangles; a square
// of the strip is a shape at most 20 pixels wide and as tall as it is wide
// whose opaque vertices are all the accent or all the frame colour, and the
// strip is the row of 15 of them. Empty when no such row is found.
std::vector<ImU32> strip_colours(ImGuiWindow* tile, ImU32 accent, ImU32 frame) {
  const ImDrawList* dl = tile->DrawList;
  std::vector<int> parent(static_cast<size_t>(dl->VtxBuffer.Size));
  for (size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<int>(i);
  const auto root = [&](int v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (const ImDrawCmd& cmd : dl->CmdBuffer)
    for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
      const int a = root(static_cast<int>(cmd.VtxOffset + dl->IdxBuffer[cmd.IdxOffset + i]));
      for (unsigned k = 1; k < 3; ++k) {
        const unsigned v = cmd.VtxOffset + dl->IdxBuffer[cmd.IdxOffset + i + k];
        parent[root(static_cast<int>(v))] = a;
      }
    }
  struct Shape {
    ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
    ImU32 colour = 0;
    bool mixed = false;
  };
  std::map<int, Shape> shapes;
  for (int v = 0; v < dl->VtxBuffer.Size; ++v) {
    const ImDrawVert& vert = dl->VtxBuffer[v];
    Shape& s = shapes[root(v)];
    s.min = ImVec2(std::min(s.min.x, vert.pos.x), std::min(s.min.y, vert.pos.y));
    s.max = ImVec2(std::max(s.max.x, vert.pos.x), std::max(s.max.y, vert.pos.y));
    if ((vert.col >> IM_COL32_A_SHIFT) == 0) continue;  // the anti-aliased fringe
    if (s.colour && s.colour != vert.col) s.mixed = true;
    s.colour = vert.col;
  }
  std::map<int, std::vector<std::pair<float, ImU32>>> rows;  // top y -> (x, colour)
  for (const auto& [r, s] : shapes) {
    const float w = s.max.x - s.min.x, h = s.max.y - s.min.y;
    if (s.mixed || (s.colour != accent && s.colour != frame) || w > 20.0f || std::fabs(w - h) > 1.5f) continue;
    rows[static_cast<int>(std::lround(s.min.y))].push_back({s.min.x, s.colour});
  }
  for (auto& [top, row] : rows) {
    if (row.size() != 15) continue;
    std::sort(row.begin(), row.end());
    std::vector<ImU32> out;
    for (const auto& [x, c] : row) out.push_back(c);
    return out;
  }
  return {};
}

std::string python_card_head(const std::string& path) {
  const std::string cmd =
      "python3 -c 'import sys; d = open(sys.argv[1], \"rb\").read(); print(len(d), d[:2].decode())' '" + path +
      "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[128];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class MemcardWindow : public testing::Test {
 protected:
  TempDir dir;
  ScopedEnv bounds{"ZUR_FORCE_USABLE_BOUNDS", "1920x1080"};
  ScopedEnv scale{"ZUR_FORCE_SCALE", nullptr};
  ScopedEnv smoke{"ZUR_SMOKE_FRAMES", nullptr};
  ScopedEnv script{"ZUR_SCRIPT", nullptr};
  LauncherPlatformWindow window{};
  std::unique_ptr<LauncherModel> model;
  LauncherTheme theme{};
  LauncherImguiRun run;
  bool opened = false;

  void TearDown() override {
    if (!opened) return;
    model->result = 2;
    launcher_imgui_frame(&window, model.get(), &theme, &run);
    launcher_imgui_finish(&window, model.get(), &run);
    launcher_platform_close(&window);
  }
  // Start-up hands over both card paths (files that do not exist yet).
  bool open() {
    CorvaneLauncherCSettings s{};
    s.memcard_enabled[0] = s.memcard_enabled[1] = 1;
    std::snprintf(s.memcard_path[0], sizeof s.memcard_path[0], "%s", dir.file("card1.mcd").c_str());
    std::snprintf(s.memcard_path[1], sizeof s.memcard_path[1], "%s", dir.file("card2.mcd").c_str());
    model = launcher_startup_model(1, &s);
    if (!launcher_platform_open(&window, "Launcher memory cards", 1100, 880)) return false;
    opened = true;
    launcher_theme_for_system("psx", &theme);
    launcher_imgui_start(&window, model.get(), &theme, &run);
    return true;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(launcher_imgui_frame(&window, model.get(), &theme, &run));
  }
  // Scrolls the page down to the save tiles (they sit below the controller
  // cards) as the user would.
  void scroll_to_tiles() {
    frames(2);
    ImGuiWindow* tile = launcher_drawn_child("mcp0");
    ASSERT_NE(tile, nullptr);
    for (ImGuiWindow* w = tile; w; w = w->ParentWindow) {
      if (w->ScrollMax.y > 0.0f) ImGui::SetScrollY(w, w->ScrollMax.y);
    }
    frames(2);
  }
  // Presses a tile's button (activated by id, as a click does).
  void press(int slot, const char* label) {
    scroll_to_tiles();
    char name[8];
    std::snprintf(name, sizeof name, "mcp%d", slot);
    ImGuiWindow* tile = launcher_drawn_child(name);
    ASSERT_NE(tile, nullptr) << name;
    ImGui::ActivateItem(ImHashStr(label, 0, ImHashData(&slot, sizeof slot, tile->ID)));
    frames(2);
  }
  // Whether the last frame drew text inside the slot's tile.
  bool tile_shows(int slot, const std::string& text) {
    char name[8];
    std::snprintf(name, sizeof name, "mcp%d", slot);
    ImGuiWindow* tile = launcher_drawn_child(name);
    if (!tile) return false;
    for (const DrawnText& t : imgui_drawn_texts())
      if (t.text == text && tile->Rect().Contains(t.min)) return true;
    return false;
  }
  std::vector<ImU32> strip(int slot) {
    char name[8];
    std::snprintf(name, sizeof name, "mcp%d", slot);
    ImGuiWindow* tile = launcher_drawn_child(name);
    if (!tile) return {};
    return strip_colours(tile, IM_COL32(46, 125, 255, 255), IM_COL32(22, 29, 46, 255));
  }
  // A zenity that logs its arguments one a line and answers `answer`.
  std::string fake_zenity(const std::string& answer) {
    const std::string exe = dir.file("bin/zenity");
    std::filesystem::create_directories(dir.path() / "bin");
    EXPECT_TRUE(kestrom_write_file(exe, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                            dir.file("argv.log") + "'\necho '" + answer + "'\n"));
    chmod(exe.c_str(), 0755);
    return dir.file("bin") + ":" + std::getenv("PATH");
  }
};

TEST_F(MemcardWindow, NewWritesABlankCardAfterAnOverwriteConfirmingRequest) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string made = dir.file("fresh.mcd");
  ScopedEnv path("PATH", fake_zenity(made).c_str());
  if (!open()) GTEST_SKIP() << "no launcher window";
  press(1, "New");
  EXPECT_EQ(python_card_head(made), "131072 MC");
  EXPECT_EQ(std::string(model->settings.memcard_path[1]), made);
  const std::string argv = launcher_read_text(dir.file("argv.log"));
  EXPECT_NE(argv.find("\n--title=Create new memory card\n"), std::string::npos) << argv;
  EXPECT_NE(argv.find("\n--confirm-overwrite\n"), std::string::npos) << argv;
  frames(1);
  const std::vector<ImU32> squares = strip(1);
  ASSERT_EQ(squares.size(), 15u);
  for (ImU32 c : squares) EXPECT_EQ(c, IM_COL32(22, 29, 46, 255));
  EXPECT_TRUE(tile_shows(1, "0 / 15"));
  EXPECT_TRUE(tile_shows(1, "fresh.mcd"));
}

TEST_F(MemcardWindow, BrowsedCardDrawsItsUsedBlocksInTheAccentColour) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string fixture = dir.file("fixture.mcd");
  ASSERT_TRUE(write_card_fixture(fixture, {2, 5}));
  ScopedEnv path("PATH", fake_zenity(fixture).c_str());
  if (!open()) GTEST_SKIP() << "no launcher window";
  scroll_to_tiles();
  const std::vector<ImU32> before = strip(0);
  ASSERT_EQ(before.size(), 15u);
  for (ImU32 c : before) EXPECT_EQ(c, IM_COL32(22, 29, 46, 255));  // a handed-over path that is missing: empty
  press(0, "Browse");
  EXPECT_EQ(std::string(model->settings.memcard_path[0]), fixture);
  EXPECT_NE(launcher_read_text(dir.file("argv.log")).find("\n--title=Select memory card image\n"), std::string::npos);
  frames(1);
  const std::vector<ImU32> squares = strip(0);
  ASSERT_EQ(squares.size(), 15u);
  for (int b = 0; b < 15; ++b)
    EXPECT_EQ(squares[b], b == 1 || b == 4 ? IM_COL32(46, 125, 255, 255) : IM_COL32(22, 29, 46, 255)) << b;
  EXPECT_TRUE(tile_shows(0, "2 / 15"));
  EXPECT_TRUE(tile_shows(0, "fixture.mcd"));
}

}  // namespace
