// Shader presets: the .glsl/.glslp files under assets/shaders in the working
// folder, rescanned whenever they are shown (the folder holds few files).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "launcher/launcher_imgui_display_panel.h"
#include "platform/process.h"

namespace fs = std::filesystem;

// Keeps the shared list of shader presets and turns paths into readable names.
// refresh_shader_presets rebuilds the list from disk, and shader_preview looks up the stored path
// in it, so the refresh has to come first or a listed preset shows as "Custom".
std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

const char* const kShaderRoot = "assets/shaders";

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool is_regular(const fs::directory_entry& e) {
  std::error_code ec;
  // The error_code overload makes an unreadable entry count as "not a file" instead of throwing
  // out of the scan.
  return e.is_regular_file(ec);
}

}  // namespace

std::string shader_preset_name(const std::string& relative) {
  const fs::path rel(relative);
  // Drops the extension but keeps the folders, so "crt/my-shader_v2.glslp" becomes "Crt My Shader
  // V2". Names are not unique: "a-b.glsl" and "a_b.glsl" both give "A B".
  std::string name = (rel.parent_path() / rel.stem()).generic_string();
  for (char& c : name)
    if (c == '-' || c == '/' || c == '_') c = ' ';
  bool after_blank = true;
  for (char& c : name) {
    // The cast is needed because isspace and toupper are undefined for negative char values, which
    // bytes of UTF-8 text can be.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isspace(u)) {
      after_blank = true;
    } else {
      if (after_blank) c = static_cast<char>(std::toupper(u));
      after_blank = false;
    }
  }
  return name;
}

void refresh_shader_presets() {
  g_shader_presets.clear();
  const fs::path root(kShaderRoot);
  std::error_code ec;
  if (!fs::exists(root, ec) || ec) return;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!is_regular(*it)) continue;
    const std::string ext = lower_ascii(it->path().extension().string());
    if (ext != ".glsl" && ext != ".glslp") continue;
    std::error_code rel_ec;
    const fs::path rel = fs::relative(it->path(), root, rel_ec);
    if (rel_ec || rel.empty()) continue;
    bool hidden = false;
    for (const fs::path& part : rel) {
      const std::string s = part.string();
      // One path part starting with an underscore or a dot hides the file, so a folder such as
      // "_lib" hides its whole contents.
      if (!s.empty() && (s[0] == '_' || s[0] == '.')) hidden = true;
    }
    if (hidden) continue;
    g_shader_presets.push_back({shader_preset_name(rel.generic_string()), it->path().generic_string()});
  }
  std::sort(g_shader_presets.begin(), g_shader_presets.end(),
            [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.name < b.name; });
}

std::string shader_preview(const LauncherModel* m) {
  const char* path = m->settings.shader_path;
  if (!path[0]) return "None";
  for (const ShaderPresetEntry& e : g_shader_presets)
    if (e.path == path) return e.name;
  return "Custom";
}

std::string open_shader_folder() {
  std::error_code ec;
  fs::create_directories(kShaderRoot, ec);
  // The folder is returned even when no opener is found, so the caller still has a path to show.
  const std::string folder = (fs::current_path(ec) / kShaderRoot).string();
  if (plat_program_on_path("xdg-open")) plat_process_run({"xdg-open", folder});
  return folder;
}
