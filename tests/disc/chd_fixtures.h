#pragma once
// CHD fixtures for the disc tests: disc images from tests/support/
// cd_track_images written as .bin/.cue, made into CHDs by chdman, chdman's
// own account of a file, and a small CHD writer for the codecs Debian's
// chdman does not have (zstd, cdzs). The writer is checked against chdman
// with the codecs both know.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cd_track_images.h"

namespace PS1 {
class ISOReader;
}

namespace chdfix {

// Exit status of a shell command (stdout and stderr discarded), or -1.
int run(const std::string& command);
// Standard output of a shell command.
std::string capture(const std::string& command);

// chdman createcd of `input` (.cue or .iso) into `chd`, with `-c codecs`
// when codecs is not empty and any further options in `extra`.
bool chdman_create(const std::string& input, const std::string& chd, const std::string& codecs = "",
                   const std::string& extra = "");
// Hunks per storage kind as `chdman info -v` lists them ("CD LZMA", "Copy
// from self", "Uncompressed", ...).
std::map<std::string, int> chdman_hunk_kinds(const std::string& chd);

// A disc image written into a folder as <name>.bin and <name>.cue.
struct Disc {
  std::vector<cdimg::Track> tracks;
  std::vector<uint8_t> bin;
  std::string bin_path;
  std::string cue_path;
  uint32_t sectors() const { return uint32_t(bin.size() / cdimg::kRawBytes); }
  const uint8_t* sector(uint32_t index) const { return bin.data() + size_t(index) * cdimg::kRawBytes; }
};
Disc write_disc(const std::string& dir, const std::string& name, const std::vector<cdimg::Track>& tracks);

// The frames a CHD holds for a disc whose pregaps are all in the file:
// every sector followed by 96 zero subcode bytes, audio samples big-endian,
// each track (pregap included) padded with zero frames to a multiple of 4.
std::vector<uint8_t> chd_frames(const Disc& disc);
// The matching CHT2 track records.
std::vector<std::string> cht2_records(const Disc& disc);

enum class Codec { kCdZlib, kCdZstd, kZlib, kZstd };

struct WriteOptions {
  Codec codec = Codec::kCdZlib;
  uint32_t hunk_bytes = 19584;
  // Hunks stored as copies of another hunk: (hunk, source).
  std::vector<std::pair<uint32_t, uint32_t>> copies;
};

// Writes a version 5 CHD of `frames` with a compressed map, the given CHT2
// records as metadata, every hunk compressed with the one codec.
bool write_chd(const std::string& path, const std::vector<uint8_t>& frames,
               const std::vector<std::string>& cht2, const WriteOptions& options);

// The SYSTEM.CNF text of iso_volume().
extern const char kSystemCnf[];
// An ISO 9660 volume "CHD_TEST_DISC" with SYSTEM.CNF, a boot file and some
// data, made by genisoimage once per test process.
const std::vector<uint8_t>& iso_volume();
// A data track (mode 1 or 2) holding the volume; its length is one more
// than a multiple of 4, so the next track in a CHD starts after padding.
cdimg::Track data_track(int mode);
cdimg::Track audio_track(uint32_t frames, uint32_t pregap, uint32_t seed);
// Data, then audio with `pregap` silent sectors in the file and a stretch of
// white noise (hunks no codec shrinks), then audio without a pregap.
std::vector<cdimg::Track> mixed_layout(uint32_t pregap);

// Every raw sector and user-data sector (after a Mode 2 subheader) of the
// reader at lba + shift equals sector lba of the .bin, for lba in [first, last).
void expect_sectors(PS1::ISOReader& reader, const Disc& disc, uint32_t first, uint32_t last,
                    uint32_t shift = 0);
// The volume identifier and SYSTEM.CNF of iso_volume() read through ISO 9660.
void expect_system_cnf(PS1::ISOReader& reader);

// Big-endian fields of a CHD header, for corrupting copies.
uint64_t read_be(const std::vector<uint8_t>& bytes, size_t offset, int size);

}  // namespace chdfix
