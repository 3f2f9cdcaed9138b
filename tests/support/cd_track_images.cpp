#include "tests/support/cd_track_images.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "disc/cd_ecc.h"
#include "tests/support/fixtures.h"

namespace cdimg {
namespace {

uint8_t bcd(uint32_t v) { return uint8_t(((v / 10) << 4) | (v % 10)); }

// CD-ROM EDC: CRC-32 with the reflected polynomial 0xD8018001, register 0,
// no inversion, stored little-endian.
void put_edc(const uint8_t* data, size_t n, uint8_t* out) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ ((crc & 1u) ? 0xD8018001u : 0u);
  }
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(crc >> (8 * i));
}

std::string msf(uint32_t frames) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, (frames / 75) % 60, frames % 75);
  return text;
}

// 588 stereo 16-bit little-endian sample pairs per sector: two tones with a
// little noise, or full-scale noise.
void audio_sector(uint32_t index, uint32_t seed, bool noise, std::mt19937* rng, uint8_t* out) {
  for (uint32_t i = 0; i < 588; ++i) {
    const double t = double(index * 588 + i) / 44100.0;
    for (int channel = 0; channel < 2; ++channel) {
      int value;
      if (noise) {
        value = int((*rng)() & 0xFFFF) - 32768;
      } else {
        const double hz = 220.0 + 37.0 * seed + 110.0 * channel;
        value = int(7000.0 * std::sin(6.283185307179586 * hz * t)) + int((*rng)() % 64) - 32;
      }
      const uint16_t sample = uint16_t(int16_t(value));
      out[4 * i + 2 * channel] = uint8_t(sample);
      out[4 * i + 2 * channel + 1] = uint8_t(sample >> 8);
    }
  }
}

}  // namespace

void data_sector(uint32_t lba, int mode, const uint8_t* user, uint8_t* out) {
  std::memset(out, 0, kRawBytes);
  out[0] = 0x00;
  std::memset(out + 1, 0xFF, 10);
  out[11] = 0x00;
  const uint32_t address = lba + 150;
  out[12] = bcd(address / 4500);
  out[13] = bcd((address / 75) % 60);
  out[14] = bcd(address % 75);
  out[15] = uint8_t(mode);
  if (mode == 1) {
    std::memcpy(out + 16, user, kUserBytes);
    put_edc(out, 2064, out + 2064);
  } else {
    const uint8_t subheader[4] = {0x00, 0x00, 0x08, 0x00};  // form 1 data
    std::memcpy(out + 16, subheader, 4);
    std::memcpy(out + 20, subheader, 4);
    std::memcpy(out + 24, user, kUserBytes);
    put_edc(out + 16, 2056, out + 2072);
  }
  cd_ecc_generate(out);
}

Image build_image(const std::vector<Track>& tracks, const std::string& bin_name) {
  Image image;
  image.cue = "FILE \"" + bin_name + "\" BINARY\n";
  uint32_t sector = 0;  // sectors in the file so far
  uint32_t lba = 0;     // disc position, counting gaps that are not in the file
  for (size_t n = 0; n < tracks.size(); ++n) {
    const Track& t = tracks[n];
    char head[64];
    std::snprintf(head, sizeof head, "  TRACK %02zu %s\n", n + 1,
                  t.audio ? "AUDIO" : (t.mode == 1 ? "MODE1/2352" : "MODE2/2352"));
    image.cue += head;
    if (t.unstored_gap) image.cue += "    PREGAP " + msf(t.unstored_gap) + "\n";
    if (t.pregap) image.cue += "    INDEX 00 " + msf(sector) + "\n";
    image.cue += "    INDEX 01 " + msf(sector + t.pregap) + "\n";
    lba += t.unstored_gap;
    std::mt19937 rng(t.seed);
    const uint32_t total = t.pregap + t.frames;
    image.bin.resize(size_t(sector + total) * kRawBytes);
    for (uint32_t i = 0; i < total; ++i, ++sector, ++lba) {
      uint8_t* out = image.bin.data() + size_t(sector) * kRawBytes;
      if (t.audio) {
        if (i < t.pregap) continue;  // silence
        const uint32_t k = i - t.pregap;
        audio_sector(k, t.seed, k >= t.noise_from && k < t.noise_to, &rng, out);
      } else {
        uint8_t user[kUserBytes] = {};
        const size_t at = size_t(i) * kUserBytes;
        if (at < t.user.size()) std::memcpy(user, t.user.data() + at, std::min<size_t>(kUserBytes, t.user.size() - at));
        data_sector(lba, t.mode, user, out);
      }
    }
  }
  return image;
}

std::vector<uint8_t> iso9660_image(const std::string& work, const std::string& volume_id,
                                   const std::vector<std::pair<std::string, std::string>>& files) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(work) / "iso_root";
  fs::create_directories(root);
  for (const auto& [name, content] : files) {
    if (!kestrom_write_file((root / name).string(), content)) throw std::runtime_error("cannot write " + name);
  }
  const std::string out = (fs::path(work) / "image.iso").string();
  const std::string command = "genisoimage -quiet -V '" + volume_id + "' -o '" + out + "' '" +
                              root.string() + "' 2>/dev/null";
  std::vector<uint8_t> image;
  if (std::system(command.c_str()) != 0 || !kestrom_read_file(out, &image)) {
    throw std::runtime_error("genisoimage failed");
  }
  return image;
}

}  // namespace cdimg
