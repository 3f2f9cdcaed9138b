// Game passwords in the launcher model. A password is twelve digits 1..8,
// shown as "1234-5678-1234". It lives either as one text line in a file or as
// a 22-byte record inside a game's save file:
//   0..7   "KRVPASS" and a zero byte
//   8      version 1
//   9..20  the twelve digits
//   21     check byte: v = 0xA7; for each of the first eleven digits
//          v = (v ^ digit) * 0x3B; then v ^= twelfth digit; the low 8 bits.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/file_replace.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/line_file.h"
#include "launcher/lm_common.h"

namespace {

constexpr size_t kRecordBytes = 22;
constexpr int kDigits = 12;
const char kMagic[8] = {'K', 'R', 'V', 'P', 'A', 'S', 'S', '\0'};
constexpr uint8_t kVersion = 1;
constexpr uint8_t kCheckSeed = 0xA7;
constexpr uint8_t kCheckMultiplier = 0x3B;
constexpr size_t kDefaultSaveSize = 2048;

uint8_t check_byte(const uint8_t* digits) {
  uint8_t v = kCheckSeed;
  for (int i = 0; i < kDigits - 1; ++i) v = static_cast<uint8_t>((v ^ digits[i]) * kCheckMultiplier);
  return static_cast<uint8_t>(v ^ digits[kDigits - 1]);
}

bool valid_digits(const uint8_t* digits) {
  for (int i = 0; i < kDigits; ++i)
    if (digits[i] < 1 || digits[i] > 8) return false;
  return true;
}

size_t record_offset(const LauncherModel* m) {
  return m->password_save_offset > 0 ? static_cast<size_t>(m->password_save_offset) : 0;
}

void show_record(LauncherModel* m) {
  FILE* f = std::fopen(m->password_save_path, "rb");
  if (!f) return;
  uint8_t r[kRecordBytes];
  const size_t offset = record_offset(m);
  const bool read = (offset == 0 || std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0) &&
                    std::fread(r, 1, kRecordBytes, f) == kRecordBytes;
  std::fclose(f);
  const uint8_t* d = r + 9;
  if (!read || std::memcmp(r, kMagic, sizeof kMagic) != 0 || r[8] != kVersion || !valid_digits(d) ||
      r[21] != check_byte(d))
    return;
  std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3],
                d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
}

void show_text_line(LauncherModel* m) {
  std::vector<std::string> pieces;
  if (launcher_read_pieces(m->password_text_path, 127, pieces) != LauncherTextRead::kRead || pieces.empty()) return;
  std::string line = pieces[0];
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  lm_set_text(m->password_text, line.c_str());
}

// The twelve digits of a typed password, or false: blanks, tabs, line ends
// and '-' are skipped; anything else must be a digit 1..8.
bool parse_password(const char* text, uint8_t* digits) {
  int n = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    const char c = *p;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-') continue;
    if (c < '1' || c > '8' || n == kDigits) return false;
    digits[n++] = static_cast<uint8_t>(c - '0');
  }
  return n == kDigits;
}

}  // namespace

void launcher_model_password_reload(LauncherModel* m) {
  if (!m) return;
  m->password_text[0] = '\0';
  if (m->password_save_path && *m->password_save_path)
    show_record(m);
  else if (m->password_text_path && *m->password_text_path)
    show_text_line(m);
}

void launcher_model_password_commit(LauncherModel* m, const char* text) {
  if (!m) return;
  if (!m->password_save_path || !*m->password_save_path) {
    if (!m->password_text_path || !*m->password_text_path) return;
    KestromV4::replace_file(m->password_text_path, std::string(text ? text : "") + "\n");
    launcher_model_password_reload(m);
    return;
  }
  uint8_t digits[kDigits];
  if (!parse_password(text, digits)) return;
  // The save file is rewritten whole through a temporary file, grown with
  // zero bytes to its minimum size and past the record first.
  std::string save;
  if (launcher_read_whole(m->password_save_path, save) == LauncherTextRead::kUnreadable) return;
  const size_t offset = record_offset(m);
  const size_t minimum = m->password_save_size > 0 ? static_cast<size_t>(m->password_save_size) : kDefaultSaveSize;
  const size_t size = minimum > offset + kRecordBytes ? minimum : offset + kRecordBytes;
  if (save.size() < size) save.resize(size, '\0');
  char* r = save.data() + offset;
  std::memcpy(r, kMagic, sizeof kMagic);
  r[8] = static_cast<char>(kVersion);
  for (int i = 0; i < kDigits; ++i) r[9 + i] = static_cast<char>(digits[i]);
  r[21] = static_cast<char>(check_byte(digits));
  KestromV4::replace_file(m->password_save_path, save);
  launcher_model_password_reload(m);
}
