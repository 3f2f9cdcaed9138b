#pragma once
// Raw CD images for disc tests, made from the sector format's rules: data
// sectors with sync, BCD address header, EDC and ECC (Mode 1 or Mode 2
// Form 1), CD-DA tracks, and a cue sheet over one binary file. Tests that
// use it link kestrom_disc (the ECC comes from disc/cd_ecc.h).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cdimg {

constexpr uint32_t kRawBytes = 2352;
constexpr uint32_t kUserBytes = 2048;

// A raw data sector at `lba` (header address lba + 150) holding 2,048 user
// bytes: mode 1, or mode 2 form 1 with a data subheader.
void data_sector(uint32_t lba, int mode, const uint8_t* user, uint8_t* out);

struct Track {
  bool audio = false;
  int mode = 2;                // data tracks: 1 or 2
  uint32_t frames = 0;         // sectors from INDEX 01 on
  uint32_t pregap = 0;         // silent sectors in the file before INDEX 01 (INDEX 00)
  uint32_t unstored_gap = 0;   // PREGAP command: sectors that are not in the file
  std::vector<uint8_t> user;   // data: user bytes, zero-padded to frames * 2,048
  uint32_t seed = 1;           // audio: sample pattern
  uint32_t noise_from = 0;     // audio: frames [noise_from, noise_to) are white noise
  uint32_t noise_to = 0;
};

struct Image {
  std::vector<uint8_t> bin;
  std::string cue;
};

// Lays the tracks out one after another in one file, which the cue sheet
// names `bin_name`.
Image build_image(const std::vector<Track>& tracks, const std::string& bin_name);

// An ISO 9660 image (2,048-byte sectors) from genisoimage holding the given
// (name, content) files in its root; `work` is a scratch folder.
std::vector<uint8_t> iso9660_image(const std::string& work, const std::string& volume_id,
                                   const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace cdimg
