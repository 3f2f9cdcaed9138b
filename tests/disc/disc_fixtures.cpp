#include "tests/disc/disc_fixtures.h"

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "tests/support/fixtures.h"

namespace discfix {
namespace fs = std::filesystem;

uint32_t edc_bitwise(const uint8_t* data, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ ((crc & 1u) ? 0xD8018001u : 0u);
  }
  return crc;
}

uint16_t crc16_bitwise(const uint8_t* data, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    for (int b = 7; b >= 0; --b) {
      const bool in = (data[i] >> b) & 1;
      const bool top = (crc >> 15) & 1;
      crc = static_cast<uint16_t>(crc << 1);
      if (in != top) crc ^= 0x1021;
    }
  }
  return crc;
}

uint8_t bcd(unsigned v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

namespace {

std::vector<uint8_t> header(uint32_t lba, uint8_t mode) {
  std::vector<uint8_t> s(kRaw, 0);
  s[0] = 0x00;
  for (int i = 1; i <= 10; ++i) s[i] = 0xFF;
  s[11] = 0x00;
  const uint32_t a = lba + 150;
  s[12] = bcd(a / 4500);
  s[13] = bcd((a / 75) % 60);
  s[14] = bcd(a % 75);
  s[15] = mode;
  return s;
}

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> mode2_sector(uint32_t lba, const uint8_t* user, bool form2) {
  std::vector<uint8_t> s = header(lba, 2);
  const uint8_t sub[4] = {0x01, 0x00, static_cast<uint8_t>(form2 ? 0x20 : 0x08), 0x00};
  std::memcpy(&s[16], sub, 4);
  std::memcpy(&s[20], sub, 4);
  if (form2) {
    std::memcpy(&s[24], user, 2324);
    put_le32(&s[2348], edc_bitwise(&s[16], 2332));
  } else {
    std::memcpy(&s[24], user, kUser);
    put_le32(&s[2072], edc_bitwise(&s[16], 2056));
  }
  return s;
}

}  // namespace

std::vector<uint8_t> mode1_sector(uint32_t lba, const uint8_t* user) {
  std::vector<uint8_t> s = header(lba, 1);
  std::memcpy(&s[16], user, kUser);
  put_le32(&s[2064], edc_bitwise(s.data(), 2064));
  return s;
}

std::vector<uint8_t> mode2_form1_sector(uint32_t lba, const uint8_t* user) {
  return mode2_sector(lba, user, false);
}

std::vector<uint8_t> mode2_form2_sector(uint32_t lba, const uint8_t* user) {
  return mode2_sector(lba, user, true);
}

std::vector<uint8_t> cooked_to_raw(const std::vector<uint8_t>& cooked, int mode) {
  std::vector<uint8_t> raw;
  const size_t sectors = cooked.size() / kUser;
  raw.reserve(sectors * kRaw);
  for (size_t i = 0; i < sectors; ++i) {
    const uint8_t* user = cooked.data() + i * kUser;
    const auto s = mode == 1 ? mode1_sector(static_cast<uint32_t>(i), user)
                             : mode2_form1_sector(static_cast<uint32_t>(i), user);
    raw.insert(raw.end(), s.begin(), s.end());
  }
  return raw;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

std::vector<uint8_t> cdda(uint32_t sectors, uint32_t seed) {
  return random_bytes(size_t{sectors} * kRaw, seed);
}

std::vector<uint8_t> genisoimage(const std::string& work, const std::string& volume_id,
                                 const std::vector<std::pair<std::string, std::string>>& files) {
  const fs::path tree = fs::path(work) / "iso_tree";
  fs::create_directories(tree);
  for (const auto& [name, content] : files) {
    const fs::path p = tree / name;
    fs::create_directories(p.parent_path());
    if (!kestrom_write_file(p.string(), content)) throw std::runtime_error("cannot write " + p.string());
  }
  const std::string out = (fs::path(work) / "genisoimage.iso").string();
  const std::string cmd = "genisoimage -quiet -V '" + volume_id + "' -o '" + out + "' '" +
                          tree.string() + "' 2>/dev/null";
  const int rc = std::system(cmd.c_str());
  if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
    throw std::runtime_error("genisoimage failed: " + cmd);
  }
  std::vector<uint8_t> iso;
  if (!kestrom_read_file(out, &iso)) throw std::runtime_error("cannot read " + out);
  fs::remove(out);
  fs::remove_all(tree);
  return iso;
}

long find_bytes(const std::vector<uint8_t>& hay, const std::string& needle) {
  if (needle.empty() || hay.size() < needle.size()) return -1;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    if (std::memcmp(&hay[i], needle.data(), needle.size()) == 0) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace discfix
