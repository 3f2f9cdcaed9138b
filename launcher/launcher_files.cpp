#include "launcher/launcher_files.h"

#include <SDL2/SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/lm_common.h"
#include "platform/file_picker.h"

namespace {

const char* const kRejected =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

void default_warning(const char* title, const char* text) {
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr) != 0)
    std::fprintf(stderr, "%s: %s\n", title, text);
}

LauncherWarningFn g_warning = default_warning;

// zenity's filter: "--file-filter=Name | *.cue *.bin".
std::vector<std::string> filter_args(const char* const* patterns, int count, const char* name) {
  std::string globs;
  for (int i = 0; patterns && i < count; ++i)
    if (patterns[i] && *patterns[i]) globs += (globs.empty() ? "" : " ") + std::string(patterns[i]);
  if (globs.empty()) return {};
  return {"--file-filter=" + std::string(name && *name ? name : globs) + " | " + globs};
}

int pick(PlatPickKind kind, const char* title, const char* fallback_title, const char* const* patterns, int count,
         const char* filter_name, char* out, int out_size) {
  out[0] = '\0';
  std::string chosen;
  const char* shown = title ? title : fallback_title;
  std::vector<std::string> args = filter_args(patterns, count, filter_name);
  // A save dialog asks before it hands back a file that exists: the caller
  // replaces whatever path it gets.
  if (kind == PlatPickKind::kSave) args.insert(args.begin(), "--confirm-overwrite");
  if (plat_pick_path(kind, shown, args, chosen) != 1) return 0;
  std::snprintf(out, static_cast<size_t>(out_size), "%s", chosen.c_str());
  return 1;
}

// An open-file pick with the filter check.
int pick_checked(const char* title, const char* const* patterns, int count, const char* filter_name, char* out,
                 int out_size) {
  if (count < 0) count = 0;
  if (!pick(PlatPickKind::kOpen, title, "Select file", patterns, count, filter_name, out, out_size)) return 0;
  if (count == 0 || !out[0] || launcher_file_matches_patterns(out, patterns, count)) return 1;
  g_warning(title && *title ? title : "Select file", kRejected);
  out[0] = '\0';
  return 0;
}

}  // namespace

bool launcher_file_matches_patterns(const char* path, const char* const* patterns, int count) {
  const char* base = lm_file_name_part(path ? path : "");
  const char* ext = std::strrchr(base, '.');
  for (int i = 0; patterns && i < count; ++i) {
    const char* p = patterns[i];
    if (!p || !*p) continue;
    if (!std::strcmp(p, "*") || !std::strcmp(p, "*.*")) return true;
    if (p[0] == '*' && p[1] == '.' && p[2] && ext && !strcasecmp(p + 1, ext))
      return true;
  }
  return false;
}

void launcher_files_set_warning(LauncherWarningFn warn) { g_warning = warn ? warn : default_warning; }

// zenity without a display shows nothing and exits as if cancelled, so the
// launcher's own browser has to take over.
int launcher_native_file_picker_available(void) {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return ((x && *x) || (wayland && *wayland)) && plat_file_picker_available() ? 1 : 0;
}

bool launcher_pick_file(const char* title, const char* const* patterns, int pattern_count, const char* filter_name,
                        char* out, int out_size) {
  return out && out_size > 0 && pick_checked(title, patterns, pattern_count, filter_name, out, out_size) == 1;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int pattern_count,
                           const char* filter_name, char* out, int out_size) {
  if (!out || out_size <= 0) return -1;
  return pick_checked(title, patterns, pattern_count, filter_name, out, out_size);
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                            const char* filter_name, char* out, int out_size) {
  if (!out || out_size <= 0) return 0;
  return pick(PlatPickKind::kSave, title, "Save file", patterns, pattern_count < 0 ? 0 : pattern_count, filter_name,
              out, out_size);
}

bool launcher_pick_folder(const char* title, char* out, int out_size) {
  return out && out_size > 0 && pick(PlatPickKind::kFolder, title, "Select folder", nullptr, 0, nullptr, out, out_size);
}

int launcher_pick_rom(char* out, int out_size) {
  if (!out || out_size <= 0) return 0;
  return pick(PlatPickKind::kOpen, nullptr, "Select game file", nullptr, 0, nullptr, out, out_size);
}
