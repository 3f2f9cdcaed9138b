#pragma once
// Disc images with a boot serial for the disc identity tests, and the
// values those tests expect, worked out without the code under test: the
// CRC-32 from zlib, the table-of-contents record written out from the
// image's layout and its SHA-256 from sha256sum.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cd_track_images.h"

namespace idfix {

// A cooked ISO 9660 image (genisoimage) whose SYSTEM.CNF holds `system_cnf`,
// with any further root files.
std::vector<uint8_t> boot_volume(const std::string& volume_id, const std::string& system_cnf,
                                 const std::vector<std::pair<std::string, std::string>>& more = {});

// A Mode 2 data track holding `volume`.
cdimg::Track data_track(const std::vector<uint8_t>& volume);

uint32_t zlib_crc32(const std::vector<uint8_t>& bytes);
// Lower-case hex SHA-256 of `text` as sha256sum prints it.
std::string sha256sum(const std::string& text);

struct TocTrack {
  bool audio;
  uint32_t start;
  uint32_t pregap;
};
// The "kestrom-toc-v1" record of a disc.
std::string toc_record(uint32_t leadout, const std::vector<TocTrack>& tracks);
// The tracks of a one-file image laid out by cdimg::build_image: each
// track's pregap sectors, then its frames, one after another.
std::vector<TocTrack> toc_tracks(const std::vector<cdimg::Track>& tracks);
uint32_t sector_count(const std::vector<cdimg::Track>& tracks);

bool contains(const std::string& text, const std::string& part);

}  // namespace idfix
