#pragma once
// Cue sheets: the data files a CD image is made of and the tracks inside
// them. The reader is tolerant: lines that do not fit are skipped, and
// whether the sheet can be mounted is decided afterwards by the queries.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace KestromV4 {

struct CueFileRef {
  std::string name;            // as written in the cue, without quotes
  std::filesystem::path path;  // resolved beside the cue sheet
  bool is_binary = false;      // type word "BINARY", case ignored
  bool exists = false;         // an entry that is not a directory, at parse time
};

struct CueTrack {
  int32_t number = 0;
  bool is_audio = false;      // the mode word contains "AUDIO"
  uint64_t file_index = 0;    // the last FILE entry before the track
  int32_t index1_frames = 0;  // from the start of the track's file, 75 per second
  int32_t index0_frames = 0;  // 0 without INDEX 00
  bool has_index0 = false;
};

struct CueSheet {
  bool opened = false;
  std::string error;             // why the file was not opened, naming it; empty when opened
  std::vector<CueFileRef> files;
  std::vector<CueTrack> tracks;  // tracks that reached INDEX 01, in file order

  // Opened, with files, each of them BINARY and present.
  bool usable() const;
  bool has_non_binary_file() const;
  // file_index of the first data track whose file is listed; 0 without one.
  uint64_t data_file_index() const;
};

// Reads only a regular file: anything else (a FIFO, a device, a directory)
// leaves the sheet unopened, with the reason in `error`, instead of blocking.
CueSheet parse_cue_sheet(const std::filesystem::path& cue_path);
// The path to use for a FILE name written in a cue held in `folder`:
// backslashes read as separators, letter case ignored when the exact name
// is not there.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& folder,
                                                const std::string& name);
// Folder listings kept for the names of one sheet, so that letter-case
// lookups read each folder once however many names they resolve.
class FolderListings {
 public:
  // The entry of `dir` whose name equals `name` with ASCII case ignored
  // (the first such entry of the listing); empty when there is none or the
  // folder cannot be listed. An empty `dir` is the working folder.
  std::filesystem::path find_ignoring_case(const std::filesystem::path& dir,
                                           const std::string& name);
  // Folders listed so far (each is read from disk once).
  size_t folders_listed() const { return folders_.size(); }

 private:
  std::map<std::filesystem::path, std::unordered_map<std::string, std::filesystem::path>>
      folders_;
};
// The same, with the folder listings shared across the calls of one sheet.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& folder,
                                                const std::string& name,
                                                FolderListings& listings);
// The path's extension (".cue") equals `extension`, ASCII case ignored.
bool path_has_extension_ci(const std::filesystem::path& path, const char* extension);

}  // namespace KestromV4
