#pragma once
// Disc fingerprints: the SHA-256 of a whole image (or of any other file), the
// source image a cue sheet names, and the digest of a stock byte range in one
// of the disc's byte spaces. Digests are 64 lower-case hexadecimal digits.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_packages.h"

namespace KestromV4 {

// The disc-image services the fingerprints read through. The disc library
// sits above this one (its reader calls mod_runtime_patch_disc_sector), so
// start-up fills this table before the mod runtime initialises. Until then
// the stand-ins resolve every path to itself and open no image.
struct ModDiscImageReader {
  // resolve_disc_path: the image to mount (a cue sheet, a CHD file or the
  // image itself) and the file that holds the disc's sectors.
  void (*resolve)(const std::filesystem::path& selected, std::filesystem::path* mount_path,
                  std::filesystem::path* data_path);
  // A fresh reader opened on the image (UTF-8 path), or null.
  void* (*open)(const std::string& path);
  int32_t (*sector_count)(void* image);
  bool (*read_raw_sector)(void* image, uint32_t lba, uint8_t* out);  // 2,352 bytes
  bool (*read_sector)(void* image, uint32_t lba, uint8_t* out);      // 2,048 user-data bytes
  void (*close)(void* image);
  // The tracks in number order.
  int32_t (*track_count)(void* image);
  bool (*track)(void* image, int32_t index, struct ModDiscTrack* out);  // index from 0
};

// One track of an opened image, in its LBA space.
struct ModDiscTrack {
  int32_t number = 0;
  bool audio = false;
  int32_t start_lba = 0;   // INDEX 01
  int32_t pregap_lba = 0;  // INDEX 00, or start_lba without one
};

// Installs a full table (every entry set); null restores the stand-ins.
void mod_set_disc_image_reader(const ModDiscImageReader* reader);

// The SHA-256 of a file as the mods see it: a cue sheet by its data file, a
// CHD image by all its decoded raw sectors, anything else byte by byte. An
// empty path succeeds with an empty digest. On failure *error (when given)
// holds the reason.
bool sha256_file(const std::filesystem::path& path, std::string& digest, std::string* error);

// The image the selected path mounts: a cue sheet, a CHD file or the image
// itself (a .bin with a cue sheet beside it mounts the sheet).
std::filesystem::path disc_mount_path(const std::filesystem::path& path);
// Writes every raw sector of the image, 2,352 bytes each in LBA order, to
// `out` (created or truncated), and lists its tracks. On failure *error
// names the file and the reason.
bool decode_raw_image(const std::filesystem::path& path, const std::filesystem::path& out,
                      std::vector<ModDiscTrack>* tracks, std::string* error);

// The file a cue sheet line names after FILE (quoted or up to the next
// blank), or empty for any other line.
std::string cue_file_name(const std::string& line);

// The file that holds the bytes of a raw or plain image: the first FILE
// entry of a cue sheet, the path itself for anything else. Empty on failure.
std::filesystem::path raw_image_path(const std::filesystem::path& path, std::string* error);

// The SHA-256 of `length` stock bytes from `offset` in the byte space of
// `target` (raw sectors for the raw disc target, user data otherwise).
bool sha256_disc_range(const std::filesystem::path& disc_path, ModPatchTarget target, uint64_t offset,
                       uint64_t length, std::string& digest, std::string* error);

}  // namespace KestromV4
