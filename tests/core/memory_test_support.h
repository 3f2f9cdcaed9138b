#pragma once
// Shared set-up of the bus tests: a BIOS image of known content in a scratch
// folder, a freshly initialised bus, and fake devices behind the I/O ports
// that record every call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory.h"
#include "tests/support/fixtures.h"

struct FakeCall {
  std::string fn;
  uint32_t addr = 0;
  uint32_t value = 0;
  uint32_t mask = 0;
  bool operator==(const FakeCall& o) const {
    return fn == o.fn && addr == o.addr && value == o.value && mask == o.mask;
  }
};
std::ostream& operator<<(std::ostream& os, const FakeCall& c);

// What the fake devices answer. Reads return a value derived from the address
// so that lane selection and aligned-address routing show in the result.
namespace fake_dev {
constexpr uint32_t kDmaValue = 0xD4D3D2D1;
constexpr uint32_t kMdecValue = 0x8D8C8B8A;
constexpr uint32_t kGpuRead = 0x6A6A0001;
constexpr uint32_t kGpuStat = 0x1C000000;
inline uint32_t sio(uint32_t a) { return 0x5100 | (a & 0xFF); }
inline uint32_t timers(uint32_t a) { return 0x7100 | (a & 0xFF); }
inline uint32_t cdrom(uint32_t a) { return 0xC0 | (a & 3); }
inline uint32_t spu(uint32_t a) { return a & 0xFFFF; }

std::vector<FakeCall>& calls();
extern int hold_bit7;  // answer of sio_card_should_hold_imask_bit7
const MemoryIoPorts* ports();
}  // namespace fake_dev

// A 512 KiB image: word 0 = 0x3C080013, the last word = 0x11223344, zero
// elsewhere (word sum 0x4D2A3357).
std::vector<uint8_t> test_bios_image();

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // memory_init on an image written to the scratch folder.
  void init_with(const std::vector<uint8_t>& image);

  TempDir dir_;
};
