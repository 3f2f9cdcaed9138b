#pragma once
// The launcher's file requests: the desktop's open dialog when there is one,
// else a file browser drawn with Dear ImGui (as its own modal, or inside the
// setup wizard). Whichever chose the file, the same write-back puts it into
// the model. Main thread only; one browser at a time.
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// The purpose of a request; any other value acts like a game image.
enum BuiltinPickerKind : int {
  kPickGameImage = 0,
  kPickBios = 1,
  kPickToolchainZip = 2,
  kPickDisc = 3,
};

struct BuiltinRomPicker {
  bool open = false;
  bool embedded = false;    // the setup wizard draws it; otherwise the frame's own modal
  bool focus_file = false;  // the File field takes keyboard focus on the next drawn frame
  int kind = kPickGameImage;
  char title[96] = "Select game file";
  char folder[1024] = "";
  char selected[1024] = "";
  char message[256] = "";
  std::vector<std::string> patterns;  // none: every file
  std::string filter_name;
};

struct PickerEntry {
  std::filesystem::path path;
  bool is_dir;
};

extern BuiltinRomPicker g_rom_picker;
// The disc slot a disc request (kind 3) fills; -1 none. Callers set it first.
extern int g_disc_slot_target;
// The path the desktop dialog chose.
extern char g_pick_buf[512];

void request_file_picker(LauncherModel* model, BuiltinPickerKind kind, const char* title, const char* const* patterns,
                         int count, const char* filter_name, bool embedded);
void open_builtin_file_picker(LauncherModel* model, BuiltinPickerKind kind, const char* title,
                              const char* const* patterns, int count, const char* filter_name, bool embedded);
// Puts a chosen path into the model as the kind asks (null model: nothing).
void builtin_picker_write_back(LauncherModel* model, int kind, const char* path);
// Whether the file's name passes the open request's patterns.
bool builtin_picker_matches(const std::filesystem::path& file);
// Folders first, then by lower-cased name bytes (a prefix first).
bool builtin_picker_entry_less(const PickerEntry& a, const PickerEntry& b);
// The folder's listing as the browser shows it: denied and untyped entries
// skipped, files filtered, sorted. False when the folder cannot be opened.
bool builtin_picker_list(const char* folder, std::vector<PickerEntry>& out);
// The kind's default title and the text shown when its chosen path is refused.
const char* builtin_picker_default_title(int kind);
const char* builtin_picker_refusal(int kind);

// The browser's contents in the current window, acting on its buttons; modal
// = the current window is the browser's own popup.
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme& theme, bool modal);
