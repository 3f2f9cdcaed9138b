#include "disc/cd_ecc.h"

#include <cstring>

namespace {

// GF(2^8) with the CD polynomial x^8 + x^4 + x^3 + x^2 + 1: s_mul2[a] = a*2,
// s_div3[a*3] = a (a*3 = a ^ a*2).
struct EccTables {
  uint8_t mul2[256];
  uint8_t div3[256];
  EccTables() {
    for (int a = 0; a < 256; ++a) {
      const int twice = ((a << 1) ^ ((a & 0x80) ? 0x11D : 0)) & 0xFF;
      mul2[a] = static_cast<uint8_t>(twice);
      div3[a ^ twice] = static_cast<uint8_t>(a);
    }
  }
};
const EccTables s_tables;

// One parity family. The protected area (from the header on) is seen as a
// matrix; each of `majors` code words takes `minors` bytes, starting at
// column (major / 2) * major_step + (major & 1) and advancing by minor_step
// bytes, wrapping around the area. Both parity bytes of every word go to
// parity[major] and parity[major + majors].
void compute_parity(const uint8_t* area, uint32_t majors, uint32_t minors, uint32_t major_step,
                    uint32_t minor_step, uint8_t* parity) {
  const uint32_t size = majors * minors;
  for (uint32_t major = 0; major < majors; ++major) {
    uint32_t index = (major >> 1) * major_step + (major & 1);
    uint8_t a = 0;
    uint8_t b = 0;
    for (uint32_t minor = 0; minor < minors; ++minor) {
      const uint8_t byte = area[index];
      index += minor_step;
      if (index >= size) index -= size;
      a ^= byte;
      b ^= byte;
      a = s_tables.mul2[a];
    }
    a = s_tables.div3[s_tables.mul2[a] ^ b];
    parity[major] = a;
    parity[major + majors] = a ^ b;
  }
}

}  // namespace

void cd_ecc_generate(uint8_t* sector) {
  // The Q words run over the P parity too, so P is written first.
  uint8_t header[4];
  std::memcpy(header, sector + 12, 4);
  if (sector[15] == 2) std::memset(sector + 12, 0, 4);
  compute_parity(sector + 12, 86, 24, 2, 86, sector + kCdEccPOffset);
  compute_parity(sector + 12, 52, 43, 86, 88, sector + kCdEccQOffset);
  std::memcpy(sector + 12, header, 4);
}
