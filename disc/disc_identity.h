#pragma once
// What a disc image is: whether it opens, its ISO 9660 volume, the boot
// serial and its region, whether it is the disc the build expects (serial,
// CRC-32 of the whole image) and a fingerprint of its table of contents that
// netplay peers compare. Nothing is thrown for a bad disc: every failure is
// a text in the record.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace KestromV4 {

struct NetplayDiscExpect;  // config/game_config.h

struct DiscIdentity {
  bool opened = false;   // the CHD image or the data file was opened
  bool iso9660 = false;  // an ISO 9660 primary volume descriptor was found
  std::string volume_label;
  std::string serial;  // "ABCD-12345" from the boot path, or empty
  std::string region;  // "NTSC-U", "PAL", "NTSC-J" or empty
  bool has_expected_serial = false;
  bool serial_match = false;
  bool crc_computed = false;  // crc32 covers the whole image; never trust it otherwise
  uint32_t crc32 = 0;
  bool has_expected_crc = false;
  bool crc_match = false;
  bool mounted_cue = false;
  bool cue_fallback = false;
  bool cue_redirect = false;
  bool toc_opened = false;
  int32_t tracks = 0;
  uint32_t leadout = 0;         // lead-out LBA: the image's sector count
  std::string toc_fingerprint;  // lower-case hex SHA-256 of the "kestrom-toc-v1" record
  bool netplay_ok = true;
  std::string netplay_error;
  std::string error;  // the last failure met; empty when all went well
};

// Identifies the disc at `disc_path` (resolved as resolve_disc_path does).
// The whole-image CRC-32 is computed only when `compute_crc` is set;
// `netplay_expect` may be null.
DiscIdentity identify_disc(const std::filesystem::path& disc_path,
                           const std::string& expected_serial, uint32_t expected_crc,
                           bool has_expected_crc, bool compute_crc = false,
                           const NetplayDiscExpect* netplay_expect = nullptr);

// Judges the record's TOC facts against what a netplay session demands.
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

// The boot serial ("ABCD-12345") named by the first usable "cdrom:" path in
// the bytes, or empty.
std::string scan_boot_serial(const uint8_t* data, size_t size);
// "NTSC-U", "PAL", "NTSC-J" from the serial's first four letters, or empty.
std::string region_from_serial(const std::string& serial);

}  // namespace KestromV4
