#pragma once
// Reed-Solomon product code (P and Q parity) of a 2,352-byte CD-ROM data
// sector. The parity covers the header and the 2,336 bytes after it; in a
// mode 2 sector the four header bytes count as zero, so the parity does not
// change with the sector's address.
#include <cstdint>

constexpr uint32_t kCdSectorBytes = 2352;
constexpr uint32_t kCdEccPOffset = 2076;  // 172 bytes of P parity
constexpr uint32_t kCdEccQOffset = 2248;  // 104 bytes of Q parity
constexpr uint32_t kCdEccPBytes = 172;
constexpr uint32_t kCdEccQBytes = 104;

// Writes the P and Q parity of `sector` (2,352 bytes, mode byte at 15) into
// the sector itself.
void cd_ecc_generate(uint8_t* sector);
