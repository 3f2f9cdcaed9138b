#pragma once
// The ZIP container of mod package archives: the central directory with its
// limits and checks, and the verified data of one entry.
#include <cstdint>
#include <string>
#include <vector>

namespace KestromV4 {

// One central directory record, in directory order.
struct ZipEntry {
  std::string name;  // as stored, every '\' turned into '/'
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
  bool directory = false;  // the name ends with '/'
};

inline constexpr uint32_t kZipMaxEntries = 4096;
inline constexpr uint64_t kZipMaxExpandedBytes = 0x10000000u;

// Reads the central directory of a whole archive into `entries`, refusing
// encryption, methods other than stored and deflated, unsafe names and a
// total expansion above kZipMaxExpandedBytes, and requiring manifest.toml
// at the root. On failure returns false with the message in *error.
bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error);

// The data of a file entry, inflated when deflated, with its CRC-32 checked.
// For a stored entry `data` points into the archive and `buffer` is unused.
bool zip_entry_data(const std::vector<uint8_t>& archive, const ZipEntry& entry, std::vector<uint8_t>& buffer,
                    const uint8_t*& data, size_t& size, std::string* error);

}  // namespace KestromV4
