/*
 * Fills Dear ImGui's font atlas from the launcher's font files and writes the theme's colours and
 * sizes into ImGui's global style. Each font file is loaded and test-parsed first, then handed to
 * the atlas; the Japanese, symbol and emoji files merge into the main font, so text in any of them
 * draws with one font. If the atlas does not build, it is refilled with the built-in font alone
 * and built again. Adding fonts and applying the style both need a current ImGui context.
 */
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_truetype.h>

#include <cstdio>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_imgui_setup.h"
#include "launcher/launcher_imgui_widgets.h"

// Pairs of first and last code point, both included, ended by a zero. The second pair holds the
// ellipsis U+2026 that the netplay status text uses.
const unsigned kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const unsigned kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                  0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
// Held as unsigned because a 16-bit ImWchar would turn 0x1F300 into 0xF300, a different character.
const unsigned kEmojiRanges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};

namespace {

// Dear ImGui keeps a pointer to the ranges until the atlas is rebuilt, so
// the converted tables are static.
template <size_t N>
const ImWchar* to_imwchar(const unsigned (&ranges)[N], ImWchar (&out)[N]) {
  // N counts the closing zero too, so the copy stays terminated.
  for (size_t i = 0; i < N; ++i) out[i] = static_cast<ImWchar>(ranges[i]);
  return out;
}

// Adds the font file at `path`, or nothing (null) when the file does not
// open or is no TrueType font: Dear ImGui would stop the program on one.
ImFont* add_font_file(ImFontAtlas* atlas, const std::string& path, float size, const ImFontConfig& config,
                      const ImWchar* ranges) {
  if (path.empty()) return nullptr;
  size_t bytes = 0;
  // The buffer comes from ImGui's allocator: each early return below must release it with IM_FREE.
  void* data = ImFileLoadToMemory(path.c_str(), "rb", &bytes, 0);
  if (!data) return nullptr;
  if (bytes < 12) {  // not even a table directory
    IM_FREE(data);
    return nullptr;
  }
  const unsigned char* font = static_cast<const unsigned char*>(data);
  // Gives 0 for a single font, the first face's offset for a collection and -1 for other data.
  const int offset = stbtt_GetFontOffsetForIndex(font, 0);
  stbtt_fontinfo info;
  if (offset < 0 || !stbtt_InitFont(&info, font, offset)) {
    IM_FREE(data);
    return nullptr;
  }
  ImFontConfig owned = config;
  // From here the atlas frees the data, so this function must not.
  owned.FontDataOwnedByAtlas = true;
  return atlas->AddFontFromMemoryTTF(data, static_cast<int>(bytes), size, &owned, ranges);
}

// With merge set, the glyphs join the font added before instead of forming a new one.
ImFontConfig font_config(bool merge, bool snap) {
  ImFontConfig config;
  config.OversampleH = 2;
  config.OversampleV = 2;
  config.MergeMode = merge;
  config.PixelSnapH = snap;
  return config;
}

// Refills the atlas without building it. Returns how many extra files were merged, 0 to 3; the
// main font is not counted.
int add_fonts(const LauncherFontPaths& paths, float size, bool use_files) {
  static ImWchar s_main[sizeof kRanges / sizeof kRanges[0]];
  static ImWchar s_symbols[sizeof kSymbolRanges / sizeof kSymbolRanges[0]];
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // Starts from nothing, so a second call does not keep the fonts that failed to build.
  atlas->Clear();
  ImFontConfig main = font_config(false, false);
  ImFont* font = nullptr;
  if (use_files) font = add_font_file(atlas, paths.main, size, main, to_imwchar(kRanges, s_main));
  if (!font) {
    // The built-in font takes its size from the config. One font must exist before the merges
    // below, whichever way it came.
    main.SizePixels = size;
    atlas->AddFontDefault(&main);
  }
  if (!use_files) return 0;
  int merged = 0;
  merged += add_font_file(atlas, paths.japanese, size, font_config(true, false), atlas->GetGlyphRangesJapanese()) != nullptr;
  merged += add_font_file(atlas, paths.symbols, size, font_config(true, true), to_imwchar(kSymbolRanges, s_symbols)) !=
            nullptr;
  // The emoji ranges lie above U+FFFF: with 16-bit characters the font is
  // left out like a missing file.
  if (kCompatWideChars) {
    static ImWchar s_emoji[sizeof kEmojiRanges / sizeof kEmojiRanges[0]];
    merged += add_font_file(atlas, paths.emoji, size, font_config(true, true), to_imwchar(kEmojiRanges, s_emoji)) !=
              nullptr;
  }
  return merged;
}

ImVec4 v4(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

}  // namespace

LauncherFontPaths launcher_imgui_font_paths() {
  return {asset("assets/fonts/LatoLatin-Regular.ttf"), asset("assets/fonts/NotoSansJP-Subset.ttf"),
          asset("assets/fonts/NotoSansSymbols2-Regular.ttf"), asset("assets/fonts/OpenMoji-black-glyf.ttf")};
}

int launcher_imgui_add_fonts(const LauncherFontPaths& paths, float size) {
  int merged = add_fonts(paths, size, true);
  // A file that opens but does not parse fails the build: the default font
  // then stands alone.
  if (!ImGui::GetIO().Fonts->Build()) {
    // The count drops to 0 here, as no file is merged any more.
    merged = add_fonts(paths, size, false);
    ImGui::GetIO().Fonts->Build();
  }
  return merged;
}

void launcher_imgui_apply_style(const LauncherTheme& t) {
  // Fields not set below keep ImGui's defaults and dark palette, and the whole style is replaced
  // at the end, so nothing of an earlier theme stays.
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.WindowRounding = t.radius_lg;
  style.ChildRounding = t.radius_lg;
  style.FrameRounding = t.radius_sm;
  style.GrabRounding = t.radius_sm;
  style.ChildBorderSize = 1.0f;
  style.FrameBorderSize = 1.0f;
  style.WindowPadding = ImVec2(t.space_lg, t.space_lg);
  style.FramePadding = ImVec2(t.space_md, t.space_sm);
  style.ItemSpacing = ImVec2(t.space_md, t.space_sm);
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = v4(t.text);
  c[ImGuiCol_TextDisabled] = v4(t.text_dim);
  c[ImGuiCol_WindowBg] = v4(t.bg);
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = v4(t.panel);
  c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = v4(t.border);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = v4(t.frame);
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
      c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = v4(t.frame_hover);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = v4(t.accent);
  c[kCompatColNavCursor] = v4(t.focus);
  g_compat_text_link_color = v4(t.highlight);
  ImGui::GetStyle() = style;
}
