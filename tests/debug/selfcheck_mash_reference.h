#pragma once
// The self-check's mash generator as its rule states it, for the tests to
// compare against: xorshift32 (13 left, 17 right, 5 left), 0 replaced by
// 0xA5A5A5A5; one decision per frame.
#include <cstdint>

struct RefMash {
  uint32_t state;
  uint32_t hold = 0;
  uint16_t word = 0xFFFF;
  uint32_t next() {
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x ? x : 0xA5A5A5A5u;
    return state;
  }
  uint16_t frame(uint32_t rate) {
    static const uint16_t bits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                      0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
    if (hold > 0) {
      hold--;
      return word;
    }
    if (next() % 100 < rate) {
      const uint32_t k = next();
      uint16_t pressed = bits[next() % 12];
      for (uint32_t j = 0; j < k % 3; j++) pressed |= bits[next() % 12];
      if (next() % 100 <= 7) pressed |= 0x0008;
      word = (uint16_t)~pressed;
      hold = next() % 3 + 1;
    } else {
      word = 0xFFFF;
      hold = next() % 3;
    }
    return word;
  }
};
