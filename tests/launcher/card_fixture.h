#pragma once
// A memory-card image for the saves panel's tests: a freshly formatted card
// whose directory frames `used` (1..15) are marked as the first block of a
// save (state 0x51), each frame's checksum byte kept as the XOR of the
// frame's other bytes.
#include <initializer_list>
#include <string>
#include <vector>

#include "launcher/memcard_format.h"
#include "tests/support/fixtures.h"

inline bool write_card_fixture(const std::string& path, std::initializer_list<int> used) {
  if (corvane_memcard_format_file(path.c_str()) != 0) return false;
  std::vector<uint8_t> card;
  if (!kestrom_read_file(path, &card) || card.size() != 131072) return false;
  for (int frame : used) {
    uint8_t* f = &card[static_cast<size_t>(frame) * 128];
    f[0] = 0x51;
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= f[i];
    f[127] = x;
  }
  return kestrom_write_file(path, std::string(card.begin(), card.end()));
}
