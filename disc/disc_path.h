#pragma once
// Which image to mount for the file the user selected. A bare data image
// with a cue sheet beside it is mounted through that sheet (so its CD-audio
// tracks are there too); a cue sheet that cannot be mounted falls back to a
// usable image. Only the file system and cue sheets are looked at; no image
// is opened, and nothing here fails: problems are told through `notice`.
#include <filesystem>
#include <string>

namespace KestromV4 {

struct DiscPathResolution {
  std::filesystem::path requested_path;  // the selection made absolute (as given when that fails)
  std::filesystem::path mount_path;      // the image to open
  std::filesystem::path data_path;       // the file that holds the data track
  bool mounted_cue = false;   // mount_path is a usable cue sheet
  bool cue_redirect = false;  // a selected image was replaced by the cue sheet that owns it
  bool cue_fallback = false;  // an unusable cue sheet was replaced by an image file
  std::string notice;         // UTF-8 text for the user; empty when there is nothing to tell
};

DiscPathResolution resolve_disc_path(const std::filesystem::path& selected);

}  // namespace KestromV4
