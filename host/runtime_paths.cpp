#include "host/runtime_paths.h"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "config/file_replace.h"
#include "config/value_parsers.h"
#include "platform/file_picker.h"
#include "platform/process.h"

namespace fs = std::filesystem;

int g_headless = 0;

namespace {

bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) return false;
  return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

fs::path absolute_quietly(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  return ec ? fs::path() : abs;
}

fs::path running_executable() {
  // The kernel's link to the running image stands in for the module file
  // name; a name that filled the whole buffer may be cut and is not used.
  std::vector<char> buffer(1040);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 1 || n >= static_cast<ssize_t>(buffer.size())) return {};
  return fs::path(std::string(buffer.data(), static_cast<size_t>(n)));
}

// "Name (*.bin)\0*.bin\0All Files (*.*)\0*.*\0\0" as zenity filter arguments.
std::vector<std::string> zenity_filters(const char* filter) {
  std::vector<std::string> args;
  if (!filter) return args;
  const char* p = filter;
  while (*p) {
    const std::string name = p;
    p += name.size() + 1;
    if (!*p) break;
    std::string pattern = p;
    p += pattern.size() + 1;
    std::string globs;
    size_t start = 0;
    while (start <= pattern.size()) {
      const size_t end = pattern.find(';', start);
      std::string glob = trim_copy(pattern.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (glob == "*.*") glob = "*";
      if (!glob.empty()) globs += (globs.empty() ? "" : " ") + glob;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    args.push_back("--file-filter=" + name + " | " + globs);
  }
  return args;
}

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wl && *wl);
}

void message_box(Uint32 flags, const char* title, const char* text) {
  std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
  std::fflush(stderr);
  if (g_headless || !display_available() || plat_process_ending()) return;
  SDL_ShowSimpleMessageBox(flags, title ? title : "", text ? text : "", nullptr);
}

}  // namespace

fs::path exe_dir_from_argv(const char* argv0) {
  fs::path dir = running_executable().parent_path();
  if (dir.empty()) {
    const char* appimage = std::getenv("APPIMAGE");
    if (appimage && *appimage) dir = absolute_quietly(appimage).parent_path();
  }
  if (dir.empty() && argv0 && *argv0) dir = absolute_quietly(argv0).parent_path();
  if (dir.empty()) dir = ".";
  return dir;
}

fs::path find_upward(fs::path start, const fs::path& rel) {
  std::error_code ec;
  fs::path abs = fs::absolute(start, ec);
  if (ec) abs = fs::current_path(ec);
  start = abs;
  if (fs::status(start, ec).type() != fs::file_type::directory) start = start.parent_path();
  while (true) {
    if (exists_quietly(start / rel)) return start;
    const fs::path parent = start.parent_path();
    if (parent.empty() || parent == start) return {};
    start = parent;
  }
}

fs::path resolve_existing_runtime_path(const char* text, const char* argv0) {
  if (!text || !*text) return {};
  const fs::path path(text);
  if (exists_quietly(path)) return absolute_quietly(path);
  if (path.is_absolute()) return {};
  const fs::path exe_dir = exe_dir_from_argv(argv0);
  if (exists_quietly(exe_dir / path)) return absolute_quietly(exe_dir / path);
  const fs::path found = find_upward(exe_dir, path);
  if (found.empty()) return {};
  return absolute_quietly(found / path);
}

fs::path sidecar_cfg_path(const char* argv0, const char* name) {
  return exe_dir_from_argv(argv0) / (name ? name : "");
}

fs::path read_cached_path(const char* argv0, const char* name) {
  std::ifstream in(sidecar_cfg_path(argv0, name));
  if (!in) return {};
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) return {};
  return fs::path(line);
}

bool write_cached_path(const char* argv0, const char* name, const fs::path& path, std::string* reason) {
  return KestromV4::replace_file(sidecar_cfg_path(argv0, name), path.string() + "\n", reason);
}

bool pick_runtime_file(const char* title, const char* filter, fs::path& out, const char* option) {
  if (g_headless) {
    std::fprintf(stderr,
                 "kestrom: headless \xE2\x80\x94 cannot prompt for '%s'.\n"
                 "  Supply it on the command line:  %s <path>   (or set it in game.toml).\n",
                 title ? title : "", option ? option : "");
    std::fflush(stderr);
    return false;
  }
  std::string chosen;
  const int picked = plat_pick_path(PlatPickKind::kOpen, title, zenity_filters(filter), chosen);
  if (picked < 0) {
    std::fprintf(stderr, "kestrom: file picker unavailable (zenity is not installed); cannot prompt for '%s'.\n",
                 title ? title : "");
    std::fflush(stderr);
    return false;
  }
  std::error_code ec;
  if (picked == 0 || !fs::is_regular_file(chosen, ec)) return false;
  out = fs::path(chosen);
  return true;
}

void launcher_warning(const char* title, const char* text) { message_box(SDL_MESSAGEBOX_WARNING, title, text); }

void launcher_info(const char* title, const char* text) { message_box(SDL_MESSAGEBOX_INFORMATION, title, text); }

std::string trim_copy(const std::string& text) { return KestromV4::trim_space(text); }

std::string uppercase_ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
