#include "tests/support/cd_track_images.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

#include "disc/cd_ecc.h"
#include "tests/support/fixtures.h"

namespace cdimg {
namespace {

uint8_t bcd(uint32_t v) { return uint8_t(((v / 10) << 4) | (v % 10)); }

void put_le32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}

// Sync pattern, BCD address of `lba` and the mode byte; everything after
// them zero.
void sector_header(uint32_t lba, int mode, uint8_t* out) {
  std::memset(out, 0, kRawBytes);
  std::memset(out + 1, 0xFF, 10);
  const uint32_t address = lba + 150;
  out[12] = bcd(address / 4500);
  out[13] = bcd((address / 75) % 60);
  out[14] = bcd(address % 75);
  out[15] = uint8_t(mode);
}

// The Mode 2 subheader (file, channel, submode, coding), written twice.
void mode2_subheader(uint8_t submode, uint8_t* out) {
  const uint8_t subheader[4] = {0x00, 0x00, submode, 0x00};
  std::memcpy(out + 16, subheader, 4);
  std::memcpy(out + 20, subheader, 4);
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

// `frames` sectors of audio from the start of a track.
void audio_frames(uint32_t frames, uint32_t seed, uint32_t noise_from, uint32_t noise_to,
                  uint8_t* out) {
  std::mt19937 rng(seed);
  for (uint32_t k = 0; k < frames; ++k) {
    audio_sector(k, seed, k >= noise_from && k < noise_to, &rng, out + size_t(k) * kRawBytes);
  }
}

}  // namespace

uint32_t edc(const uint8_t* data, size_t n) {
  // The byte table of the bit-by-bit definition.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t crc = i;
      for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ ((crc & 1u) ? 0xD8018001u : 0u);
      t[i] = crc;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
  return crc;
}

uint16_t subq_crc16(const uint8_t* data, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    for (int b = 7; b >= 0; --b) {
      const bool in = (data[i] >> b) & 1;
      const bool top = (crc >> 15) & 1;
      crc = uint16_t(crc << 1);
      if (in != top) crc ^= 0x1021;
    }
  }
  return crc;
}

void data_sector(uint32_t lba, int mode, const uint8_t* user, uint8_t* out) {
  sector_header(lba, mode, out);
  if (mode == 1) {
    std::memcpy(out + 16, user, kUserBytes);
    put_le32(out + 2064, edc(out, 2064));
  } else {
    mode2_subheader(0x08, out);  // form 1 data
    std::memcpy(out + 24, user, kUserBytes);
    put_le32(out + 2072, edc(out + 16, 2056));
  }
  cd_ecc_generate(out);
}

void mode2_form2_sector(uint32_t lba, const uint8_t* user, uint8_t* out) {
  sector_header(lba, 2, out);
  mode2_subheader(0x20, out);  // form 2
  std::memcpy(out + 24, user, kForm2UserBytes);
  put_le32(out + 2348, edc(out + 16, 2332));
}

std::vector<uint8_t> cooked_to_raw(const std::vector<uint8_t>& cooked, int mode) {
  const size_t sectors = cooked.size() / kUserBytes;
  std::vector<uint8_t> raw(sectors * kRawBytes);
  for (size_t i = 0; i < sectors; ++i) {
    data_sector(uint32_t(i), mode, cooked.data() + i * kUserBytes, raw.data() + i * kRawBytes);
  }
  return raw;
}

std::vector<uint8_t> cdda(uint32_t sectors, uint32_t seed) {
  std::vector<uint8_t> out(size_t(sectors) * kRawBytes);
  audio_frames(sectors, seed, 0, 0, out.data());
  return out;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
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
    const uint32_t total = t.pregap + t.frames;
    image.bin.resize(size_t(sector + total) * kRawBytes);
    uint8_t* out = image.bin.data() + size_t(sector) * kRawBytes;
    if (t.audio) {
      // The pregap stays silent (zero).
      audio_frames(t.frames, t.seed, t.noise_from, t.noise_to, out + size_t(t.pregap) * kRawBytes);
    } else {
      for (uint32_t i = 0; i < total; ++i) {
        uint8_t user[kUserBytes] = {};
        const size_t at = size_t(i) * kUserBytes;
        if (at < t.user.size()) std::memcpy(user, t.user.data() + at, std::min<size_t>(kUserBytes, t.user.size() - at));
        data_sector(lba + i, t.mode, user, out + size_t(i) * kRawBytes);
      }
    }
    sector += total;
    lba += total;
  }
  return image;
}

bool write_mode2_image(const std::string& path, uint32_t sectors,
                       const std::function<void(uint32_t lba, uint8_t* user)>& user) {
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  constexpr uint32_t kBlockSectors = (1u << 20) / kRawBytes;
  std::vector<uint8_t> block(size_t(kBlockSectors) * kRawBytes);
  uint8_t data[kUserBytes];
  for (uint32_t lba = 0; lba < sectors;) {
    uint32_t n = 0;
    for (; n < kBlockSectors && lba < sectors; ++n, ++lba) {
      user(lba, data);
      data_sector(lba, 2, data, block.data() + size_t(n) * kRawBytes);
    }
    if (std::fwrite(block.data(), kRawBytes, n, file.get()) != n) return false;
  }
  return std::fflush(file.get()) == 0;
}

std::vector<uint8_t> iso9660_image(const std::string& work, const std::string& volume_id,
                                   const std::vector<std::pair<std::string, std::string>>& files) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(work) / "iso_root";
  for (const auto& [name, content] : files) {
    const fs::path p = root / name;
    fs::create_directories(p.parent_path());
    if (!kestrom_write_file(p.string(), content)) {
      throw std::runtime_error("cannot write " + p.string());
    }
  }
  const std::string out = (fs::path(work) / "image.iso").string();
  const std::string command = "genisoimage -quiet -V '" + volume_id + "' -o '" + out + "' '" +
                              root.string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("genisoimage failed: " + command);
  }
  std::vector<uint8_t> image;
  if (!kestrom_read_file(out, &image)) throw std::runtime_error("cannot read " + out);
  std::error_code ec;
  fs::remove(out, ec);
  fs::remove_all(root, ec);
  return image;
}

}  // namespace cdimg
