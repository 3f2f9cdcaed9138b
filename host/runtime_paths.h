#pragma once
// Where the program finds its runtime files: beside its executable and in the
// executable's ancestors, never relative to the working directory alone. Also
// the remembered-path sidecars, the file picker and the two message functions
// that tell the user about a problem.
#include <filesystem>
#include <string>

// 1 when the run has no window: no dialog or message box is ever shown.
extern int g_headless;

// The folder of the running executable; "." when nothing names it.
std::filesystem::path exe_dir_from_argv(const char* argv0);
// The first folder from start upward that contains rel (the folder itself,
// not the joined path); empty when none does.
std::filesystem::path find_upward(std::filesystem::path start, const std::filesystem::path& rel);
// An existing file named by text: as given, else beside the executable, else
// in an ancestor of the executable's folder; absolute, or empty.
std::filesystem::path resolve_existing_runtime_path(const char* text, const char* argv0);

// Remembered paths ("bios.cfg", "disc.cfg") beside the executable.
std::filesystem::path sidecar_cfg_path(const char* argv0, const char* name);
std::filesystem::path read_cached_path(const char* argv0, const char* name);
// Replaces the sidecar whole (a failed write leaves the old one); false, with
// the file and the cause in reason when given, when it could not be written.
bool write_cached_path(const char* argv0, const char* name, const std::filesystem::path& path,
                       std::string* reason = nullptr);

// Asks the user for an existing file. filter is a list of NUL-terminated
// display-name / pattern pairs ended by an empty string ("Name\0*.bin\0\0").
// Headless: prints how to pass the file on the command line (option names the
// command-line option) and returns false. out changes only on success.
bool pick_runtime_file(const char* title, const char* filter, std::filesystem::path& out,
                       const char* option);

// "title: text" on standard error, then a modal box unless headless.
void launcher_warning(const char* title, const char* text);
void launcher_info(const char* title, const char* text);

std::string trim_copy(const std::string& text);
std::string uppercase_ascii(std::string text);
