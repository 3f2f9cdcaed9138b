#include "tests/disc/cdrom_harness.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "disc/cdrom.h"
#include "disc/cdrom_ports.h"
#include "tests/support/cd_track_images.h"

namespace cdtest {

void reset_clock() {
  psx_cycle_count = 0;
  i_stat = 0;
  i_mask = 0;
}

uint64_t clock() { return psx_cycle_count; }

static void step(uint64_t remaining) {
  const uint32_t d = cdrom_cycles_to_irq(0xFFFFFFFFu);
  uint64_t s = d == 0 ? 1 : d;
  s = std::min<uint64_t>({s, remaining, PSX_SERVICE_CAP_CYCLES});
  psx_cycle_count += s;
  cdrom_advance((uint32_t)s);
}

void run(uint64_t n) {
  const uint64_t end = psx_cycle_count + n;
  while (psx_cycle_count < end) step(end - psx_cycle_count);
}

uint64_t run_until_irq(uint64_t limit) {
  const uint64_t start = psx_cycle_count;
  while (irq() == 0) {
    if (psx_cycle_count - start >= limit) return limit + 1;
    step(limit - (psx_cycle_count - start));
  }
  return psx_cycle_count - start;
}

void reg_write(uint32_t reg, uint32_t index, uint8_t value) {
  cdrom_write(0x1F801800, index);
  cdrom_write(0x1F801800 + reg, value);
}

uint8_t reg_read(uint32_t reg, uint32_t index) {
  cdrom_write(0x1F801800, index);
  return (uint8_t)cdrom_read(0x1F801800 + reg);
}

void command(uint8_t cmd, const std::vector<uint8_t>& params) {
  for (uint8_t p : params) reg_write(2, 0, p);
  reg_write(1, 0, cmd);
}

int irq() { return reg_read(3, 1) & 7; }

std::vector<uint8_t> response() {
  std::vector<uint8_t> out;
  while (cdrom_read(0x1F801800) & 0x20) out.push_back((uint8_t)cdrom_read(0x1F801801));
  return out;
}

void ack() { reg_write(3, 1, 0x1F); }

std::vector<uint8_t> exchange(uint8_t cmd, const std::vector<uint8_t>& params, int* irq_out) {
  command(cmd, params);
  if (irq_out) *irq_out = irq();
  std::vector<uint8_t> r = response();
  ack();
  return r;
}

bool cdrom_irq_raised() { return (i_stat & 4u) != 0; }

std::vector<uint8_t> setloc_params(int32_t lba) {
  const int32_t a = lba + 150;
  auto b = [](int32_t v) { return (uint8_t)((v / 10) << 4 | (v % 10)); };
  return {b(a / 4500), b(a / 75 % 60), b(a % 75)};
}

std::vector<uint8_t> start_read(int32_t lba, uint8_t mode, int* irq_out) {
  exchange(0x02, setloc_params(lba));
  exchange(0x0E, {mode});
  return exchange(0x06, {}, irq_out);
}

std::vector<uint8_t> drain_data() {
  std::vector<uint8_t> out;
  while (cdrom_read(0x1F801800) & 0x40) out.push_back((uint8_t)cdrom_read(0x1F801802));
  return out;
}

uint8_t user_byte(uint32_t lba, uint32_t i) { return (uint8_t)(lba * 7u + i * 13u + (i >> 8) + 1u); }

std::string write_raw_image(const TempDir& dir, uint32_t sectors, const std::string& name) {
  const std::string path = dir.file(name);
  cdimg::write_mode2_image(path, sectors, [](uint32_t lba, uint8_t* user) {
    for (uint32_t i = 0; i < cdimg::kUserBytes; i++) user[i] = user_byte(lba, i);
  });
  return path;
}

std::string write_cooked_image(const TempDir& dir, uint32_t sectors, const std::string& name) {
  const std::string path = dir.file(name);
  std::vector<uint8_t> bytes((size_t)sectors * cdimg::kUserBytes);
  for (uint32_t lba = 0; lba < sectors; lba++) {
    for (uint32_t i = 0; i < cdimg::kUserBytes; i++) bytes[(size_t)lba * cdimg::kUserBytes + i] = user_byte(lba, i);
  }
  std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
  return path;
}

}  // namespace cdtest

namespace cdtest {
AudioCapture g_audio;
int64_t g_patch_lba = -1;
bool g_dma_active = false;
}  // namespace cdtest


// The plan patches sectors while the stand-in patches one: the controller
// then takes every sector as a copy, for the hook to change.
extern "C" bool __wrap__Z27mod_runtime_patches_sectorsv() { return cdtest::g_patch_lba >= 0; }

extern "C" void __wrap__Z29mod_runtime_patch_disc_sectorjiPhi(uint32_t lba, int raw, uint8_t* buffer,
                                                              int length) {
  if (cdtest::g_patch_lba < 0 || lba != (uint64_t)cdtest::g_patch_lba) return;
  const int at = raw ? 24 : 0;
  if (length > at) buffer[at] = 0xEE;
}

namespace {

void capture_push(const int16_t* frames, int n) {
  cdtest::g_audio.pushes.push_back(n);
  cdtest::g_audio.frames.insert(cdtest::g_audio.frames.end(), frames, frames + 2 * n);
}

void capture_reset(void) { cdtest::g_audio.resets++; }

int fake_dma_active(void) { return cdtest::g_dma_active ? 1 : 0; }

// The controller's device calls go to the capture and the DMA answer above
// from the start of the program.
const bool s_fakes_installed = [] {
  const CdromDevicePorts fakes = {
      .spu_cd_audio_push = capture_push,
      .spu_cd_audio_reset = capture_reset,
      .dma_cdrom_transfer_active = fake_dma_active,
  };
  cdrom_set_device_ports(&fakes);
  return true;
}();

}  // namespace
