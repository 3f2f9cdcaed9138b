#pragma once
// Replacing a file the user keeps: the new content goes to a temporary file
// of its own ("<name>.XXXXXX", unique per write) in the same folder, is
// flushed to disk and renamed over the old file, so an interrupted or failed
// write never loses the previous version, and writers sharing the folder
// never write into each other's temporary file.
#include <filesystem>
#include <string>
#include <string_view>

namespace KestromV4 {

// The step at which a replacement failed, and the system's error number.
enum class ReplaceFileStep { kNone, kCreate, kWrite, kRename };
struct ReplaceFileFailure {
  ReplaceFileStep step = ReplaceFileStep::kNone;
  int error_number = 0;
};

// True when `data` now is the whole content of `path`. On failure the old
// file is untouched, the temporary file is removed, `reason` (when given)
// names the file and the cause and `failure` (when given) the step. A
// symbolic link at `path` is followed, so the file it points to is replaced
// rather than the link.
bool replace_file(const std::filesystem::path& path, std::string_view data,
                  std::string* reason = nullptr, ReplaceFileFailure* failure = nullptr);

// A failed replacement in short, for the on-screen display: the name of the
// file and the cause from `reason`, "card1.mcd (Permission denied)".
std::string replace_file_brief(const std::filesystem::path& path, const std::string& reason);

}  // namespace KestromV4
