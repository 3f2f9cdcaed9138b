// The launcher's shared widgets, asset paths, fonts and style, drawn into a
// Dear ImGui context without a window (the default font, 7 pixels a glyph).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/launcher_imgui_setup.h"
#include "launcher/launcher_imgui_widgets.h"
#include "tests/launcher/imgui_headless.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Runs the launcher's drawing helpers inside headless frames and reads back what ImGui recorded:
// text buffers, item rectangles, vertex counts, font atlas entries and style colours. Many tests
// walk a table of rows in a loop and add the row's input to the failure message. The font tests
// extend the widget fixture with a scratch folder and a broken font file, while the asset path and
// pad image tests need no ImGui context. Pixel expectations are built from glyph() or from the
// 8-pixel start of the window's content, so they depend on a fixed-width font.
class ImguiWidgets : public HeadlessImgui {
 protected:
  // Needs a current font, which ImGui sets when a frame starts, so the tests call it from inside a
  // frame body.
  static float glyph() { return ImGui::CalcTextSize("a").x; }
};

TEST(LauncherAsset, NamesResolveAgainstTheProgramFolder) {
  // Backslashes come out as forward slashes in both the folder and the name. A name replaces the
  // folder when it starts with a slash, or with a letter, a colon and a slash; otherwise it is
  // appended.
  struct Row {
    const char* base;
    const char* name;
    const char* want;
  } rows[] = {
      {"C:\\Games\\", "assets/img/pad.tga", "C:/Games/assets/img/pad.tga"},
      {"/opt/kestrom/", "assets\\img\\pad.tga", "/opt/kestrom/assets/img/pad.tga"},
      {"/opt/kestrom", "assets/img/pad.tga", "/opt/kestrom/assets/img/pad.tga"},  // a separator is added
      {"/opt/kestrom/", "/abs/pad.tga", "/abs/pad.tga"},
      {"/opt/kestrom/", "\\abs\\pad.tga", "/abs/pad.tga"},
      {"/opt/kestrom/", "D:\\x\\y.tga", "D:/x/y.tga"},
      {"/opt/kestrom/", "c:/x/y.tga", "c:/x/y.tga"},
      {"/opt/kestrom/", "C:", "/opt/kestrom/C:"},  // two characters: relative
      {"/opt/kestrom/", "1:/x", "/opt/kestrom/1:/x"},  // no drive letter
      {"C:\\Games", "", "C:/Games"},               // the folder alone, nothing added
      {"/opt/kestrom/", nullptr, "/opt/kestrom/"},
      {nullptr, "assets/x.tga", "assets/x.tga"},  // no folder known
  };
  for (const Row& r : rows)
    EXPECT_EQ(asset_in(r.base, r.name), r.want) << (r.base ? r.base : "null") << " + " << (r.name ? r.name : "null");
}

TEST(LauncherAsset, UsesTheFolderOfTheRunningProgram) {
  // On Linux this link names the running test binary whatever the working directory is.
  // parent_path() drops the trailing slash, so it is put back for the comparison.
  const std::string folder = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
  EXPECT_EQ(asset("assets/img/pad.tga"), folder + "assets/img/pad.tga");
  EXPECT_EQ(asset("/x/y.tga"), "/x/y.tga");
}

TEST_F(ImguiWidgets, ElideLeftKeepsTheTailBehindAnEllipsis) {
  frame([] {
    // A fatal assertion returns from the enclosing function, here only the lambda, so with a
    // proportional font the cell arithmetic below is not reached.
    ASSERT_EQ(ImGui::CalcTextSize("W").x, ImGui::CalcTextSize("i").x);  // a fixed-width font
    const float g = glyph();
    const char* path = "/home/user/games/disc.cue";  // 25 glyphs
    char out[64];
    elide_left(path, 25 * g, out, sizeof out);
    EXPECT_STREQ(out, path);  // fits exactly
    // The ellipsis takes one glyph cell: 14 cells leave the last 13 bytes.
    elide_left(path, 14 * g, out, sizeof out);
    // The literal is split because a hex escape takes in every hex digit that follows, and the "a"
    // of "ames" would become part of the last byte.
    EXPECT_STREQ(out, "\xE2\x80\xA6" "ames/disc.cue");
    // One pixel short of 14 cells leaves 13 whole ones: the ellipsis and the last 12 bytes.
    elide_left(path, 14 * g - 1, out, sizeof out);
    EXPECT_STREQ(out, "\xE2\x80\xA6" "mes/disc.cue");
    elide_left(path, 1 * g, out, sizeof out);
    EXPECT_STREQ(out, "\xE2\x80\xA6");  // nothing but the ellipsis fits
    // "é" is one glyph of two bytes.
    elide_left("ab\xC3\xA9" "cd", 4 * g, out, sizeof out);
    // The five glyphs need five cells and only four are given, so the ellipsis, é, c and d remain.
    // Counting bytes instead of glyphs would drop é or cut it in half.
    EXPECT_STREQ(out, "\xE2\x80\xA6\xC3\xA9" "cd");
    elide_left(nullptr, 10 * g, out, sizeof out);
    EXPECT_STREQ(out, "");
    // Five bytes hold the three-byte ellipsis, one letter and the terminator, so here the buffer
    // is the limit and not the width.
    char small[5];
    elide_left(path, 14 * g, small, sizeof small);
    EXPECT_STREQ(small, "\xE2\x80\xA6" "a");  // cut to the buffer
  });
}

TEST_F(ImguiWidgets, StepperWritesOnlyOnAClick) {
  // "-" at (8, 8) and "+" at 8 + 32 + 6 + 58 + 6 = 110, both 32 x 30.
  struct Step {
    // The targets are the middles of the three parts: 8 + 16 = 24 for minus, 110 + 16 = 126 for
    // plus and 46 + 29 = 75 for the value between them, all at y = 8 + 15 = 23.
    ImVec2 mouse;
    bool down;
  };
  struct Row {
    const char* what;
    std::vector<Step> steps;
    int want;
  } rows[] = {
      {"hover only", {{{24, 23}, false}, {{24, 23}, false}}, 123},
      {"click minus", {{{24, 23}, false}, {{24, 23}, true}, {{24, 23}, false}}, -5},
      {"click plus", {{{126, 23}, false}, {{126, 23}, true}, {{126, 23}, false}}, 5},
      {"press, leave, release", {{{24, 23}, false}, {{24, 23}, true}, {{300, 300}, true}, {{300, 300}, false}}, 123},
      {"click the value", {{{75, 23}, false}, {{75, 23}, true}, {{75, 23}, false}}, 123},
  };
  for (const Row& r : rows) {
    // No click produces 123, so finding it afterwards means nothing was written. It is set once
    // per row and not per frame, so a 0 written on an idle frame would show as well.
    int delta = 123;
    // Each step is a frame of its own because ImGui detects presses and releases by comparing with
    // the frame before. The rows start with a plain hover, since the window under the mouse is
    // found from the windows of the previous frame.
    for (const Step& s : r.steps) {
      ImGuiIO& io = ImGui::GetIO();
      io.MousePos = s.mouse;
      io.MouseDown[0] = s.down;
      frame([&] { stepper("volume", 40, "%", &delta); });
    }
    // An empty frame with the button up ends any interaction, so the next row starts with no item
    // held.
    ImGui::GetIO().MouseDown[0] = false;
    frame([] {});
    EXPECT_EQ(delta, r.want) << r.what;
  }
}

TEST_F(ImguiWidgets, ImageFitCenteredKeepsTheBoxOfAnUnloadedTexture) {
  // The drawn size uses the smaller of the two ratios: 200 x 100 in a 100 x 50 box gives 0.5 both
  // ways, while 100 x 100 gives min(1, 0.5) and so 50 x 50. The offset centres that width in 300
  // pixels: (300 - 100) / 2 = 100 or (300 - 50) / 2 = 125, after the 8 pixels of padding.
  struct Row {
    LauncherTexture texture;
    float want_x, want_w, want_h;
  } rows[] = {
      {{7, 200, 100}, 8 + 100, 100, 50},  // scaled by 0.5 to fill the box
      {{0, 0, 0}, 8 + 100, 100, 50},      // not loaded: the same box
      {{0, 200, 100}, 8 + 100, 100, 50},  // freed (id 0, size kept)
      {{7, 100, 100}, 8 + 125, 50, 50},   // the height limits
      {{7, 100, 0}, 8 + 100, 100, 50},    // no height: box-wide offset, placeholder
  };
  for (const Row& r : rows) {
    ImVec2 min, max;
    frame([&] {
      image_fit_centered(r.texture, 100, 50, 300);
      // The item rectangle belongs to the last item submitted, so it is copied out before the
      // frame ends.
      min = ImGui::GetItemRectMin();
      max = ImGui::GetItemRectMax();
    });
    EXPECT_FLOAT_EQ(min.x, r.want_x) << r.texture.id << " " << r.texture.width << "x" << r.texture.height;
    EXPECT_FLOAT_EQ(max.x - min.x, r.want_w);
    EXPECT_FLOAT_EQ(max.y - min.y, r.want_h);
  }
}

TEST_F(ImguiWidgets, StateMarkAndEyebrowTakeTheirRoom) {
  LauncherTheme theme{};
  theme.ok = {0.275f, 0.890f, 0.608f, 1};
  theme.warn = {0.961f, 0.698f, 0.235f, 1};
  frame([&] {
    const float h = ImGui::GetTextLineHeight();
    state_mark(true, theme);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, h);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, h);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // An item can take up room without drawing anything, so the growing vertex buffer is what
    // proves that the false state has a visible mark too.
    const int before = dl->VtxBuffer.Size;
    state_mark(false, theme);
    EXPECT_GT(dl->VtxBuffer.Size, before);
    // 10 pixels, then each of the 5 letters and 2.2 pixels.
    eyebrow_tracked("INPUT");
    // With 7-pixel glyphs this is 10 + 5 * 9.2 = 56 pixels; the tolerance allows for float
    // rounding.
    EXPECT_NEAR(ImGui::GetItemRectSize().x, 10 + 5 * (glyph() + 2.2f), 1e-3);
  });
}

// ---- Fonts and style ------------------------------------------------------

std::string font_name(int i) { return ImGui::GetIO().Fonts->ConfigData[i].Name; }

class ImguiFonts : public ImguiWidgets {
 protected:
  // The base fixture goes first so that the ImGui context exists. The process id in the folder
  // name keeps test processes running side by side out of each other's files.
  void SetUp() override {
    ImguiWidgets::SetUp();
    dir_ = fs::temp_directory_path() / ("launcher_fonts_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    garbage_ = (dir_ / "broken.ttf").string();
    FILE* f = std::fopen(garbage_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is not a TrueType font, only some text standing in for one", f);
    std::fclose(f);
    lato_ = std::string(KESTROM_BUILD_ASSETS) + "/fonts/LatoLatin-Regular.ttf";
    symbols_ = std::string(KESTROM_BUILD_ASSETS) + "/fonts/NotoSansSymbols2-Regular.ttf";
  }
  void TearDown() override {
    ImguiWidgets::TearDown();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::string garbage_, lato_, symbols_;
};

TEST_F(ImguiFonts, MissingOrBrokenMainFontFallsBackToTheDefault) {
  const std::string missing = (dir_ / "missing.ttf").string();
  // Three ways to have no main font: no path given, a path without a file, and a file that opens
  // but does not parse.
  for (const std::string& main : {std::string(), missing, garbage_}) {
    const int merged = launcher_imgui_add_fonts({main, "", missing, garbage_}, 18.0f);
    EXPECT_EQ(merged, 0) << main;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // A hard assertion because the lines below index this vector. Finding one entry on every pass
    // also shows that each call starts the atlas afresh instead of adding to the fonts of the pass
    // before.
    ASSERT_EQ(atlas->ConfigData.Size, 1) << main;
    // rfind with position 0 can only match at the very start, which makes it a prefix test.
    EXPECT_EQ(font_name(0).rfind("ProggyClean.ttf, 18px", 0), 0u) << font_name(0);
    EXPECT_EQ(atlas->ConfigData[0].OversampleH, 2);
    EXPECT_EQ(atlas->ConfigData[0].OversampleV, 2);
    EXPECT_TRUE(atlas->IsBuilt());
  }
}

TEST_F(ImguiFonts, OptionalFontsThatDoNotOpenAreLeftOut) {
  if (!fs::exists(lato_) || !fs::exists(symbols_)) GTEST_SKIP() << "fonts-lato / fonts-noto-core not installed";
  const std::string missing = (dir_ / "missing.ttf").string();
  // Japanese missing, symbols present, emoji present but above U+FFFF.
  EXPECT_EQ(launcher_imgui_add_fonts({lato_, missing, symbols_, symbols_}, 18.0f), 1);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // The main font and one merged symbol font. The same file passed again in the emoji place adds
  // no third entry.
  ASSERT_EQ(atlas->ConfigData.Size, 2);
  EXPECT_EQ(font_name(0).rfind("LatoLatin-Regular.ttf", 0), std::string::npos);  // loaded from memory
  EXPECT_FALSE(atlas->ConfigData[0].MergeMode);
  EXPECT_TRUE(atlas->ConfigData[1].MergeMode);
  EXPECT_TRUE(atlas->ConfigData[1].PixelSnapH);
  EXPECT_FLOAT_EQ(atlas->ConfigData[1].SizePixels, 18.0f);
  // Merging puts the symbol glyphs into the main font's own ImFont, so this one object is asked
  // for the characters of both files.
  ImFont* font = atlas->Fonts[0];
  // The NoFallback lookup returns null for an absent character, where the ordinary one would hand
  // back the replacement glyph and hide the gap.
  EXPECT_NE(font->FindGlyphNoFallback(0x00E9), nullptr);  // é from the main font
  EXPECT_NE(font->FindGlyphNoFallback(0x2026), nullptr);  // … from the main font
  EXPECT_NE(font->FindGlyphNoFallback(0x2714), nullptr);  // ✔ from the symbol font
  EXPECT_EQ(font->FindGlyphNoFallback(0x3042), nullptr);  // あ: no Japanese font
  // A broken optional font is left out like a missing one.
  EXPECT_EQ(launcher_imgui_add_fonts({lato_, garbage_, missing, ""}, 18.0f), 0);
  // The second call replaced the two entries of the first, leaving only the main font.
  EXPECT_EQ(ImGui::GetIO().Fonts->ConfigData.Size, 1);
}

TEST_F(ImguiFonts, StyleTakesTheThemeMetricsAndColours) {
  LauncherTheme t{};
  // Each colour gets its own values, 0.05 apart, and its channels differ by 0.001: bg starts at
  // 0.01, panel, the third, at 0.11. A slot filled from the wrong field or with swapped channels
  // therefore fails.
  float v = 0.01f;
  for (LauncherColor* c : {&t.bg, &t.bg_mid, &t.panel, &t.panel_raised, &t.frame, &t.frame_hover, &t.border,
                           &t.accent, &t.accent_dim, &t.on_accent, &t.highlight, &t.text, &t.text_dim, &t.ok,
                           &t.warn, &t.focus}) {
    *c = {v, v + 0.001f, v + 0.002f, 1.0f};
    v += 0.05f;
  }
  // The five metrics all differ, so each equality below ties a style field to exactly one of them;
  // 24, for example, can only be space_lg.
  t.space_sm = 8;
  t.space_md = 16;
  t.space_lg = 24;
  t.radius_sm = 6;
  t.radius_lg = 14;
  launcher_imgui_apply_style(t);
  const ImGuiStyle& s = ImGui::GetStyle();
  EXPECT_EQ(s.WindowRounding, 14);
  EXPECT_EQ(s.ChildRounding, 14);
  EXPECT_EQ(s.FrameRounding, 6);
  EXPECT_EQ(s.GrabRounding, 6);
  EXPECT_EQ(s.ChildBorderSize, 1);
  EXPECT_EQ(s.FrameBorderSize, 1);
  EXPECT_EQ(s.WindowPadding.x, 24);
  EXPECT_EQ(s.WindowPadding.y, 24);
  EXPECT_EQ(s.FramePadding.x, 16);
  EXPECT_EQ(s.FramePadding.y, 8);
  EXPECT_EQ(s.ItemSpacing.x, 16);
  EXPECT_EQ(s.ItemSpacing.y, 8);
  struct Row {
    ImGuiCol slot;
    const LauncherColor* from;
  } rows[] = {
      {ImGuiCol_Text, &t.text},           {ImGuiCol_TextDisabled, &t.text_dim},
      {ImGuiCol_WindowBg, &t.bg},         {ImGuiCol_ChildBg, &t.panel},
      {ImGuiCol_PopupBg, &t.panel},       {ImGuiCol_ScrollbarBg, &t.panel},
      {ImGuiCol_Border, &t.border},       {ImGuiCol_ScrollbarGrab, &t.border},
      {ImGuiCol_Separator, &t.border},    {ImGuiCol_FrameBg, &t.frame},
      {ImGuiCol_Button, &t.frame},        {ImGuiCol_FrameBgHovered, &t.frame_hover},
      {ImGuiCol_FrameBgActive, &t.frame_hover}, {ImGuiCol_ScrollbarGrabHovered, &t.frame_hover},
      {ImGuiCol_ButtonHovered, &t.frame_hover}, {ImGuiCol_Header, &t.frame_hover},
      {ImGuiCol_HeaderHovered, &t.frame_hover}, {ImGuiCol_CheckMark, &t.accent},
      {ImGuiCol_ButtonActive, &t.accent}, {ImGuiCol_HeaderActive, &t.accent},
      {ImGuiCol_NavHighlight, &t.focus},
  };
  for (const Row& r : rows) {
    const ImVec4& c = s.Colors[r.slot];
    EXPECT_EQ(c.x, r.from->r) << ImGui::GetStyleColorName(r.slot);
    EXPECT_EQ(c.y, r.from->g) << ImGui::GetStyleColorName(r.slot);
    EXPECT_EQ(c.z, r.from->b) << ImGui::GetStyleColorName(r.slot);
  }
  // Untouched slots keep the dark style.
  ImGuiStyle dark;
  // Given a style object, ImGui fills that one and leaves the context's current style alone, so it
  // serves as the reference.
  ImGui::StyleColorsDark(&dark);
  EXPECT_EQ(s.Colors[ImGuiCol_TitleBg].x, dark.Colors[ImGuiCol_TitleBg].x);
}

// ---- The pad image's loader choice -----------------------------------------

TEST(LauncherPadImage, OnlyA32BitTgaSkipsTheColourKey) {
  const fs::path dir = fs::temp_directory_path() / ("launcher_pad_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Returns the full path so that a row below can create its file and name it in one expression.
  auto write = [&](const char* name, std::vector<unsigned char> bytes) {
    const std::string path = (dir / name).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  };
  // Builds the 18-byte TGA header. Width and height are little-endian 16-bit fields whose high
  // bytes stay 0, and the descriptor byte is 0x20 for rows stored top to bottom, plus 8 alpha bits
  // in the 32-bit case.
  auto header = [](unsigned char bpp) {
    std::vector<unsigned char> h(18, 0);
    h[2] = 2;  // uncompressed true colour
    h[12] = 2;
    h[14] = 2;  // 2 x 2
    h[16] = bpp;
    h[17] = bpp == 32 ? 0x28 : 0x20;
    return h;
  };
  std::vector<unsigned char> tga32 = header(32);
  // Four pixels follow the header: 4 * 4 = 16 bytes here and 4 * 3 = 12 bytes for the 24-bit file.
  tga32.resize(18 + 16, 0xFF);
  std::vector<unsigned char> tga24 = header(24);
  tga24.resize(18 + 12, 0xFF);
  std::vector<unsigned char> short17 = header(32);
  // Only the descriptor byte is cut off; the depth at offset 16 still reads 32, so the file's
  // length has to decide.
  short17.resize(17);
  struct Row {
    std::string path;
    bool keyed;
  } rows[] = {
      {write("pad32.tga", tga32), false},
      {write("pad24.tga", tga24), true},
      {write("pad17.tga", short17), true},  // says 32 bits, but the header is one byte short
      {(dir / "missing.tga").string(), true},
  };
  for (const Row& r : rows) EXPECT_EQ(launcher_imgui_pad_needs_colorkey(r.path.c_str()), r.keyed) << r.path;
  EXPECT_TRUE(launcher_imgui_pad_needs_colorkey(nullptr));
  // Reached even when a row fails, because EXPECT checks do not return from the test.
  fs::remove_all(dir);
}

}  // namespace
