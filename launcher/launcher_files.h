#pragma once
// The launcher's file pickers: the desktop's open, save and folder dialogs
// (zenity), with the caller's file-name filter enforced on the result, since
// a dialog lets the user type any name. Every result buffer is emptied first
// and receives the chosen path cut to its size. A null title takes the
// dialog's default; a pattern count of 0 or less passes no patterns and
// disables the filter check.

// 1 when zenity is on PATH and a display is set (DISPLAY or WAYLAND_DISPLAY);
// otherwise the views fall back to their own browser.
int launcher_native_file_picker_available(void);
bool launcher_pick_file(const char* title, const char* const* patterns, int pattern_count, const char* filter_name,
                        char* out, int out_size);
// 1 accepted; 0 cancelled, unavailable or rejected; -1 for a null or zero-sized buffer.
int launcher_try_pick_file(const char* title, const char* const* patterns, int pattern_count,
                           const char* filter_name, char* out, int out_size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                            const char* filter_name, char* out, int out_size);
bool launcher_pick_folder(const char* title, char* out, int out_size);
int launcher_pick_rom(char* out, int out_size);

// Whether the file's extension (from the last '.' of its base name) matches
// one of the patterns: "*" and "*.*" accept anything, "*.ext" its extension
// in any case; other shapes accept nothing.
bool launcher_file_matches_patterns(const char* path, const char* const* patterns, int pattern_count);

// How a rejected file is reported (a warning box; tests replace it). Null
// restores the default.
typedef void (*LauncherWarningFn)(const char* title, const char* text);
void launcher_files_set_warning(LauncherWarningFn warn);
