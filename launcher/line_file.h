#pragma once
// Line-based text files of the launcher's binding stores: reading regular
// files whole or the way a fixed line buffer takes them (lines of at most
// `piece` characters, a longer line read on as further pieces), splitting
// text into lines and writing lines back.
#include <cstddef>
#include <string>
#include <vector>

enum class LauncherTextRead { kRead, kMissing, kUnreadable };

// The whole file. A missing file (or an empty path) reads as empty text;
// *reason (when given) says why a file that exists could not be read.
LauncherTextRead launcher_read_whole(const char* path, std::string& text, std::string* reason = nullptr);
// The text of a file about to be rewritten (empty when it does not exist);
// false when the path is empty or names something that exists but cannot be
// read, which is then never replaced (reported as a binding not saved).
bool launcher_read_for_rewrite(const char* path, std::string& text);
// The file's pieces, each without its line end (the LF and a CR before it).
LauncherTextRead launcher_read_pieces(const char* path, size_t piece, std::vector<std::string>& out);

// The lines of text split at LF, a CR before an LF dropped unless keep_cr;
// a last line without LF counts when it is not empty.
std::vector<std::string> launcher_split_lines(const std::string& text, bool keep_cr = false);

// Replaces the file with the text through a temporary file and a rename;
// true when it is saved. Either outcome is the binding save report's
// (launcher/bind_save_report.h).
bool launcher_replace_file(const char* path, const std::string& text);
// The same with the lines, each ended by a single LF.
void launcher_write_lines(const char* path, const std::vector<std::string>& lines);
