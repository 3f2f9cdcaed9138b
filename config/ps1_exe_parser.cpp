#include "config/ps1_exe_parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>

namespace Kestrom {
namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t to_kseg0(uint32_t word) { return (word >= 1 && word <= 0x1FFFFFu) ? (word | 0x80000000u) : word; }

// KSEG0 is 0x80000000-0x9FFFFFFF.
bool in_kseg0(uint32_t address) { return address >= 0x80000000u && address <= 0x9FFFFFFFu; }

// Header checks shared by the parser and PS1Executable::validate.
bool check_header(const PS1ExeHeader& h, std::string& error) {
  if (std::memcmp(h.raw, "PS-X EXE", 8) != 0) {
    // Like a bounded %.8s: at most 8 bytes, stopping at a NUL.
    const char* magic = reinterpret_cast<const char*>(h.raw);
    const std::string_view shown(magic, strnlen(magic, 8));
    error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{:.8s}'", shown);
    return false;
  }
  if (!in_kseg0(h.load_address)) {
    error = fmt::format("Invalid load address 0x{:08X}. Must be in KSEG0 (0x80000000-0x9FFFFFFF)",
                        h.load_address);
    return false;
  }
  if (h.text_size == 0) {
    error = "Invalid file size: 0 bytes";
    return false;
  }
  if (h.text_size > kPS1ExeMaxPayload) {
    error = fmt::format("Suspicious file size: {} bytes (> 2MB). PS1 only has 2MB RAM", h.text_size);
    return false;
  }
  const uint32_t end = h.load_address + h.text_size;
  if (end > kPS1RamEnd) {
    error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x80200000)",
                        h.load_address, end);
    return false;
  }
  if (!in_kseg0(h.entry_pc)) {
    error = fmt::format("Invalid entry point 0x{:08X}. Must be in KSEG0", h.entry_pc);
    return false;
  }
  error.clear();
  if (h.entry_pc < h.load_address || h.entry_pc >= end) {
    error = fmt::format(
        "Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). This may "
        "indicate overlay-based loading.",
        h.entry_pc, h.load_address, end);
  }
  return true;
}

// The size test that follows a good header: the file holds exactly the header
// and the payload it announces.
bool check_total_size(const PS1ExeHeader& h, uint64_t total, std::string& error) {
  const uint64_t want = uint64_t{kPS1ExeHeaderSize} + h.text_size;
  if (total != want) {
    error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                        want, h.text_size, total);
    return false;
  }
  return true;
}

std::optional<PS1Executable> finish(PS1Executable exe, std::string& error) {
  if (!exe.validate(error)) return std::nullopt;
  return exe;
}

}  // namespace

PS1ExeHeader PS1ExeHeader::from_bytes(const uint8_t* bytes) {
  PS1ExeHeader h;
  std::memcpy(h.raw, bytes, kPS1ExeHeaderSize);
  for (uint32_t offset : {0x10u, 0x14u, 0x18u, 0x28u, 0x30u, 0x34u, 0x38u}) {
    put_le32(h.raw + offset, to_kseg0(le32(h.raw + offset)));
  }
  h.entry_pc = le32(h.raw + 0x10);
  h.initial_gp = le32(h.raw + 0x14);
  h.load_address = le32(h.raw + 0x18);
  h.text_size = le32(h.raw + 0x1C);
  h.bss_start = le32(h.raw + 0x28);
  h.bss_size = le32(h.raw + 0x2C);
  h.word_30 = le32(h.raw + 0x30);
  h.word_34 = le32(h.raw + 0x34);
  h.stack_base = le32(h.raw + 0x38);
  return h;
}

bool PS1ExeParser::validate_header(const PS1ExeHeader& header, std::string& error) {
  return check_header(header, error);
}

bool PS1Executable::validate(std::string& error) const {
  if (!check_header(header, error)) return false;
  const std::string warning = error;
  if (payload.size() != header.text_size) {
    error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}",
                        header.text_size, payload.size());
    return false;
  }
  const uint32_t load = header.load_address;
  const uint32_t end = load + header.text_size;
  const uint32_t bss = header.bss_start;
  const uint32_t bss_end = bss + header.bss_size;
  if (header.bss_size != 0 && bss < end) {
    if (bss < load) {
      error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})",
                          bss, bss_end, load, end);
      return false;
    }
    for (size_t i = bss - load; i < payload.size(); ++i) {
      if (payload[i] != 0) {
        error = fmt::format(
            "BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})", bss,
            bss_end, load, end);
        return false;
      }
    }
  }
  error = warning;
  return true;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t>& bytes,
                                                        std::string& error) {
  if (bytes.size() < kPS1ExeMinFileSize) {
    error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", bytes.size());
    return std::nullopt;
  }
  PS1Executable exe;
  exe.header = PS1ExeHeader::from_bytes(bytes.data());
  if (!validate_header(exe.header, error)) return std::nullopt;
  if (!check_total_size(exe.header, bytes.size(), error)) return std::nullopt;
  exe.payload.assign(bytes.begin() + kPS1ExeHeaderSize, bytes.end());
  return finish(std::move(exe), error);
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path,
                                                      std::string& error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error = fmt::format("Failed to open file: {}", path.string());
    return std::nullopt;
  }
  const std::streamoff end = in.tellg();
  if (end < 0) {
    error = "Failed to read file";
    return std::nullopt;
  }
  const uint64_t size = static_cast<uint64_t>(end);
  if (size < kPS1ExeMinFileSize) {
    error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", size);
    return std::nullopt;
  }
  // The header is checked before the payload is read, so a file far larger
  // than RAM is refused without reading it; the messages and their order are
  // those of parse_buffer.
  uint8_t raw[kPS1ExeHeaderSize];
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(raw), sizeof raw)) {
    error = "Failed to read file";
    return std::nullopt;
  }
  PS1Executable exe;
  exe.header = PS1ExeHeader::from_bytes(raw);
  if (!validate_header(exe.header, error)) return std::nullopt;
  if (!check_total_size(exe.header, size, error)) return std::nullopt;
  exe.payload.resize(exe.header.text_size);
  if (!in.read(reinterpret_cast<char*>(exe.payload.data()),
               static_cast<std::streamsize>(exe.payload.size()))) {
    error = "Failed to read file";
    return std::nullopt;
  }
  return finish(std::move(exe), error);
}

bool apply_static_analysis_bound(PS1Executable& exe, uint32_t text_size, std::string& error) {
  const uint32_t load = exe.header.load_address;
  const uint64_t payload_size = exe.payload.size();
  if (text_size == 0) {
    error = "game.text_size must be nonzero";
    return false;
  }
  if (text_size % 4 != 0) {
    error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", text_size);
    return false;
  }
  if (uint64_t{load} + text_size > kPS1RamEnd) {
    error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", text_size);
    return false;
  }
  const uint64_t covered = std::min<uint64_t>(text_size, payload_size);
  const uint32_t entry = exe.header.entry_pc;
  if (entry < load || uint64_t{entry} >= uint64_t{load} + covered) {
    error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", text_size, entry);
    return false;
  }
  if (text_size > payload_size) {
    const uint64_t page_rounded = (payload_size + 0xFFF) & ~uint64_t{0xFFF};
    if (text_size != page_rounded) {
      error = fmt::format(
          "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical "
          "page-rounded reservation",
          text_size, payload_size);
      return false;
    }
    return true;
  }
  if (text_size == payload_size) return true;
  if (text_size % 0x1000 != 0) {
    error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", text_size);
    return false;
  }
  if (payload_size != exe.header.text_size) {
    error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}",
                        payload_size, exe.header.text_size);
    return false;
  }
  exe.header.text_size = text_size;
  put_le32(exe.header.raw + 0x1C, text_size);
  exe.payload.resize(text_size);
  return true;
}

}  // namespace Kestrom
