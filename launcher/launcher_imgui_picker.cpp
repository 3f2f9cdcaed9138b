// File requests: desktop dialog first, else the built-in browser; the
// write-back both share; the browser's start folder, name filter and listing.
#include "launcher/launcher_imgui_picker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "launcher/launcher_files.h"
#include "launcher/launcher_model_media.h"
#include "launcher/lm_common.h"

BuiltinRomPicker g_rom_picker;
// The disc slot the next disc pick fills; -1 when no slot is waiting.
int g_disc_slot_target = -1;
char g_pick_buf[512];

namespace fs = std::filesystem;

namespace {

// Changes only A to Z and ignores the locale, so the bytes of non-ASCII names pass through
// unchanged.
char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string s) {
  for (char& c : s) c = lower_char(c);
  return s;
}

// The caller must make sure that both sides hold at least n characters; no terminator is looked
// for.
bool same_ascii_ci(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (lower_char(a[i]) != lower_char(b[i])) return false;
  return true;
}

// Folders first; then the lower-cased names bytewise (std::string compares
// as unsigned char, a prefix first).
bool key_less(bool a_dir, const std::string& a_key, bool b_dir, const std::string& b_key) {
  if (a_dir != b_dir) return a_dir;
  return a_key < b_key;
}

// The error_code form reports a failed lookup as false instead of throwing, so null, empty and
// missing paths can be passed in directly.
bool is_regular_file(const char* path) {
  std::error_code ec;
  return path && *path && fs::is_regular_file(path, ec);
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

std::string working_folder() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// The start path before the file/folder rules: the kind's own path, else the
// program's folder, HOME or the working folder.
std::string start_path(const LauncherModel* model, int kind) {
  if (kind == kPickBios && model && is_regular_file(model->settings.bios_path)) return model->settings.bios_path;
  if (kind == kPickToolchainZip && model && is_regular_file(model->toolchain_zip)) return model->toolchain_zip;
  // What remains are the game file kinds: the image already set comes first, then the environment
  // hint. Disc picks skip both and start from the folders below.
  if (kind != kPickBios && kind != kPickToolchainZip && kind != kPickDisc) {
    if (model && model->image_set && is_regular_file(model->image_path)) return model->image_path;
    const char* hint = std::getenv("RECOMP_DISC_HINT");
    if (is_regular_file(hint)) return hint;
  }
  if (const char* app = std::getenv("RECOMP_APPIMAGE_PATH")) {
    const std::string parent = fs::path(app).parent_path().string();
    if (is_folder(parent)) return parent;
  }
  // Returned without a check; the caller falls back to the working folder if it is not a folder.
  if (const char* home = std::getenv("HOME")) return home;
  return working_folder();
}

}  // namespace

const char* builtin_picker_default_title(int kind) {
  switch (kind) {
    case kPickBios:
      return "Select BIOS file";
    case kPickToolchainZip:
      return "Select toolchain zip";
    default:
      return "Select game file";
  }
}

const char* builtin_picker_refusal(int kind) {
  switch (kind) {
    case kPickBios:
      return "Select an existing BIOS image (.bin / .rom).";
    case kPickToolchainZip:
      return "Select an existing toolchain .zip archive.";
    default:
      return "Select an existing file matching this game's file types.";
  }
}

// Stores a chosen path where its kind belongs. The disc target is used up by one pick, so a later
// pick cannot land in an old slot.
void builtin_picker_write_back(LauncherModel* model, int kind, const char* path) {
  if (!model) {
    if (kind == kPickDisc) g_disc_slot_target = -1;
    return;
  }
  switch (kind) {
    case kPickBios:
      launcher_model_request_bios_path(model, path);
      break;
    case kPickToolchainZip:
      lm_set_text(model->toolchain_zip, path);
      model->job_error[0] = '\0';
      break;
    case kPickDisc:
      // A negative target means no slot asked for a disc, and the path is dropped.
      if (g_disc_slot_target >= 0) launcher_model_set_disc_path(model, g_disc_slot_target, path);
      g_disc_slot_target = -1;
      break;
    default:
      launcher_model_set_rom(model, path);
      break;
  }
}

void request_file_picker(LauncherModel* model, BuiltinPickerKind kind, const char* title, const char* const* patterns,
                         int count, const char* filter_name, bool embedded) {
  if (launcher_native_file_picker_available()) {
    // A result of 1 means a path was picked and 0 ends the request with nothing stored. Any other
    // value falls through to the built-in browser, as does a missing desktop dialog.
    const int r = launcher_try_pick_file(title, patterns, count, filter_name, g_pick_buf, sizeof g_pick_buf);
    if (r == 1) {
      if (model) builtin_picker_write_back(model, kind, g_pick_buf);
      return;
    }
    if (r == 0) return;
  }
  open_builtin_file_picker(model, kind, title, patterns, count, filter_name, embedded);
}

void open_builtin_file_picker(LauncherModel* model, BuiltinPickerKind kind, const char* title,
                              const char* const* patterns, int count, const char* filter_name, bool embedded) {
  BuiltinRomPicker& p = g_rom_picker;
  // Starts from a blank state so that no selection, pattern or filter name of an earlier request
  // survives.
  p = BuiltinRomPicker{};
  p.open = true;
  p.embedded = embedded;
  p.kind = kind;
  std::snprintf(p.title, sizeof p.title, "%s", title && *title ? title : builtin_picker_default_title(kind));
  // A null pattern array or null entries are passed over; if none remain, the filter accepts every
  // file.
  for (int i = 0; patterns && i < count; ++i)
    if (patterns[i]) p.patterns.emplace_back(patterns[i]);
  if (filter_name) p.filter_name = filter_name;

  std::string s = start_path(model, kind);
  // A start path that is a file becomes the selection and its folder the one shown: "/games/a.bin"
  // selects that file and opens "/games".
  if (is_regular_file(s.c_str())) {
    lm_set_text(p.selected, s.c_str());
    s = fs::path(s).parent_path().string();
  }
  // Also catches a bare file name such as "a.bin", whose parent path is empty.
  if (!is_folder(s)) s = working_folder();
  lm_set_text(p.folder, s.c_str());
  p.focus_file = true;
}

bool builtin_picker_matches(const fs::path& file) {
  const std::vector<std::string>& patterns = g_rom_picker.patterns;
  if (patterns.empty()) return true;
  const std::string name = file.filename().string();
  for (const std::string& p : patterns) {
    // One catch-all entry lets every file through, whatever the other patterns say.
    if (p.empty() || p == "*" || p == "*.*") return true;
    // Only a leading star is a wildcard, and the rest must equal the end of the name without
    // regard to ASCII case. "*.bin" compares the last 4 characters, so "GAME.BIN" matches. The
    // length test keeps the start pointer inside shorter names.
    if (p[0] == '*') {
      const size_t n = p.size() - 1;
      if (name.size() >= n && same_ascii_ci(name.data() + name.size() - n, p.data() + 1, n)) return true;
    } else if (name.size() == p.size() && same_ascii_ci(name.data(), p.data(), p.size())) {
      return true;
    }
  }
  return false;
}

// Gives the same order as builtin_picker_list, but lower-cases both names on every call, while the
// listing builds each key once.
bool builtin_picker_entry_less(const PickerEntry& a, const PickerEntry& b) {
  return key_less(a.is_dir, lower_ascii(a.path.filename().string()), b.is_dir, lower_ascii(b.path.filename().string()));
}

// Replaces out with the sorted content of folder. False means the folder could not be opened, and
// out is then empty; true with an empty list means nothing matched.
bool builtin_picker_list(const char* folder, std::vector<PickerEntry>& out) {
  out.clear();
  std::error_code ec;
  fs::directory_iterator it(folder ? folder : "", fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  struct Keyed {
    std::string key;
    PickerEntry entry;
  };
  std::vector<Keyed> keyed;
  // An error while advancing ends the walk, and the entries read up to then are still sorted and
  // returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The entry's type as the listing read it; links are followed, and a
    // dangling link has no type.
    std::error_code type_ec;
    const bool dir = it->is_directory(type_ec);
    if (type_ec) continue;
    // Folders skip the name filter so that the user can still browse through them; files must
    // exist and match a pattern.
    if (!dir && (!it->exists(type_ec) || type_ec || !builtin_picker_matches(it->path()))) continue;
    keyed.push_back(Keyed{lower_ascii(it->path().filename().string()), PickerEntry{it->path(), dir}});
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const Keyed& a, const Keyed& b) { return key_less(a.entry.is_dir, a.key, b.entry.is_dir, b.key); });
  out.reserve(keyed.size());
  // The keys were needed only for sorting, so just the entries are moved out.
  for (Keyed& k : keyed) out.push_back(std::move(k.entry));
  return true;
}
