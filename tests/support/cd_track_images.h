#pragma once
// Raw CD images for disc tests and benchmarks, made from the sector format's
// rules: data sectors with sync, BCD address header, subheader, EDC and ECC
// (Mode 1, Mode 2 Form 1, Mode 2 Form 2), CD-DA, multi-track images with a
// cue sheet over one binary file, and cooked ISO 9660 volumes from
// genisoimage. Users link kestrom_disc: the ECC comes from disc/cd_ecc.h,
// the parity chdman checks when it strips and rebuilds it.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cdimg {

constexpr uint32_t kRawBytes = 2352;
constexpr uint32_t kUserBytes = 2048;       // Mode 1 and Mode 2 Form 1
constexpr uint32_t kForm2UserBytes = 2324;  // Mode 2 Form 2

// CD-ROM EDC: CRC-32 with the reflected polynomial 0xD8018001, register 0,
// no final inversion.
uint32_t edc(const uint8_t* data, size_t n);
// Subchannel Q CRC-16: polynomial 0x1021, register 0, most significant bit
// first, no inversion (the disc stores its complement).
uint16_t subq_crc16(const uint8_t* data, size_t n);

// A raw data sector at `lba` (header address lba + 150) holding 2,048 user
// bytes: mode 1, or mode 2 form 1 with a data subheader; EDC and ECC filled.
void data_sector(uint32_t lba, int mode, const uint8_t* user, uint8_t* out);
// A raw Mode 2 Form 2 sector holding 2,324 user bytes and its EDC (Form 2
// has no ECC).
void mode2_form2_sector(uint32_t lba, const uint8_t* user, uint8_t* out);
// A cooked image made into raw data sectors of the given mode (1, or 2 for
// Mode 2 Form 1) from LBA 0; a trailing partial sector is dropped.
std::vector<uint8_t> cooked_to_raw(const std::vector<uint8_t>& cooked, int mode);
// CD-DA: 588 stereo 16-bit little-endian sample pairs per sector, the same
// audio an audio Track with this seed holds.
std::vector<uint8_t> cdda(uint32_t sectors, uint32_t seed);
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed);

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

// Writes `sectors` raw Mode 2 Form 1 sectors to `path` in 1 MiB blocks, so
// images larger than memory can be made; `user(lba, buffer)` fills the
// 2,048 user bytes of each. False when the file cannot be written.
bool write_mode2_image(const std::string& path, uint32_t sectors,
                       const std::function<void(uint32_t lba, uint8_t* user)>& user);

// An ISO 9660 image (2,048-byte sectors) from genisoimage holding the given
// (relative path, content) files; `work` is a scratch folder. Throws when
// genisoimage fails.
std::vector<uint8_t> iso9660_image(const std::string& work, const std::string& volume_id,
                                   const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace cdimg
