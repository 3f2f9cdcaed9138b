#pragma once
// PS-X EXE reader: a 2048-byte header followed by the image copied into RAM.
// Failures come back as a message, never as an exception.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Kestrom {

inline constexpr uint32_t kPS1ExeHeaderSize = 2048;
inline constexpr uint32_t kPS1ExeMinFileSize = kPS1ExeHeaderSize + 4;
inline constexpr uint32_t kPS1RamEnd = 0x80200000u;  // end of 2 MiB RAM in KSEG0
inline constexpr uint32_t kPS1ExeMaxPayload = 0x200000u;

// The header bytes (normalised) and the fields the runtime uses, decoded
// from their little-endian words.
struct PS1ExeHeader {
  uint8_t raw[kPS1ExeHeaderSize] = {};
  uint32_t entry_pc = 0;                // 0x10
  uint32_t initial_gp = 0;              // 0x14
  uint32_t load_address = 0;            // 0x18
  uint32_t text_size = 0;               // 0x1C, payload bytes
  uint32_t bss_start = 0;               // 0x28
  uint32_t bss_size = 0;                // 0x2C
  uint32_t word_30 = 0;                 // 0x30
  uint32_t word_34 = 0;                 // 0x34
  uint32_t stack_base = 0;              // 0x38

  // Copies and normalises the first 2048 bytes of a file, then decodes them:
  // each address word (0x10, 0x14, 0x18, 0x28, 0x30, 0x34, 0x38) between 1
  // and 0x1FFFFF gets bit 31 set, a physical RAM address becoming its KSEG0
  // alias.
  static PS1ExeHeader from_bytes(const uint8_t* bytes);
};

struct PS1Executable {
  PS1ExeHeader header;
  std::vector<uint8_t> payload;  // exactly header.text_size bytes

  // Header checks, then payload size and BSS placement.
  bool validate(std::string& error) const;
};

class PS1ExeParser {
 public:
  static std::optional<PS1Executable> parse_file(const std::filesystem::path& path,
                                                 std::string& error);
  static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t>& bytes,
                                                   std::string& error);
  // True when the header is usable; an entry point outside the payload is
  // accepted with a warning left in `error`.
  static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

// Applies a configured text size to an executable: accepted unchanged, or as a
// page-aligned truncation that cuts the payload. False (executable unchanged)
// with a message otherwise.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t text_size, std::string& error);

}  // namespace Kestrom
