// The translation layer's byte-level rules: the hexadecimal values of the
// table files, the source key, UTF-8 to Shift-JIS encoding and the reader of
// Shift-JIS strings in guest RAM.
#include <cstdlib>

#include "mods/text_xlate_internal.h"

namespace text_xlate {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr uint32_t kUnmappable = 0xFFFFFFFFu;

// One character of a UTF-8 text at *i (advanced past it). Continuation bytes
// are taken as they come; a stray or four-byte lead, or a lead whose
// continuation is missing, is one unmappable character of one byte.
uint32_t next_char(std::string_view s, size_t* i) {
  const size_t at = *i;
  const uint8_t b = (uint8_t)s[at];
  if (b < 0x80) {
    *i = at + 1;
    return b;
  }
  if (b >= 0xC0 && b <= 0xDF && at + 1 < s.size()) {
    *i = at + 2;
    return (uint32_t)(b & 0x1F) << 6 | ((uint8_t)s[at + 1] & 0x3F);
  }
  if (b >= 0xE0 && b <= 0xEF && at + 2 < s.size()) {
    *i = at + 3;
    return (uint32_t)(b & 0x0F) << 12 | (uint32_t)((uint8_t)s[at + 1] & 0x3F) << 6 | ((uint8_t)s[at + 2] & 0x3F);
  }
  *i = at + 1;
  return kUnmappable;
}

// Punctuation 0x21-0x5F as Shift-JIS (lead << 8 | trail); the digit and
// capital-letter slots are never read.
constexpr uint16_t kPunct[63] = {
    0x8149, 0x8168, 0x8140, 0x8190, 0x8193, 0x8195, 0x8166, 0x8169, 0x816A, 0x8196, 0x817B, 0x8143,  // ! to ,
    0x817C, 0x8144, 0x815E,                                                                          // - . /
    0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140,                  // digits
    0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197,                                          // : to @
    0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140,  // A-L
    0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140,  // M-X
    0x8140, 0x8140,                                                                                  // Y Z
    0x816D, 0x8140, 0x816E, 0x8140, 0x8151,                                                          // [ to _
};

// The Shift-JIS pair of a character: letters and digits full-width, the
// punctuation of the table, the full-width space for everything else.
uint16_t sj_pair(uint32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
  if (c >= 'A' && c <= 'Z') return (uint16_t)(0x8200 | (c + 0x1F));
  if (c >= 'a' && c <= 'z') return (uint16_t)(0x8200 | (c + 0x20));
  if (c >= '0' && c <= '9') return (uint16_t)(0x8200 | (c + 0x1F));
  if (c >= 0x21 && c <= 0x5F) return kPunct[c - 0x21];
  return 0x8140;
}

void put_trail_first(std::vector<uint8_t>& out, uint16_t pair) {
  out.push_back((uint8_t)pair);
  out.push_back((uint8_t)(pair >> 8));
}

bool trail_first_from_env() {
  static const bool s_le = [] {
    const char* v = std::getenv("PSX_XLATE_LE");
    return v && v[0] == '1';
  }();
  return s_le;
}

}  // namespace

std::vector<uint8_t> hex_to_bytes(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back((uint8_t)(hi << 4 | lo));
  }
  return out;
}

std::vector<uint16_t> hex_to_halfwords(std::string_view text) {
  const std::vector<uint8_t> bytes = hex_to_bytes(text);
  if (bytes.empty() || bytes.size() % 2 != 0) return {};
  std::vector<uint16_t> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = (uint16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return out;
}

uint64_t source_key(const uint8_t* bytes, size_t length) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (size_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h;
}

void sj_transcode_order(std::string_view text, std::vector<uint8_t>& out, bool trail_first) {
  for (size_t i = 0; i < text.size();) {
    const uint32_t c = next_char(text, &i);
    if (c == 0x0A || c == 0x0C || c == 0x0D) {
      out.push_back((uint8_t)c);
      continue;
    }
    const uint16_t pair = sj_pair(c);
    if (trail_first) {
      put_trail_first(out, pair);
    } else {
      out.push_back((uint8_t)(pair >> 8));
      out.push_back((uint8_t)pair);
    }
  }
}

void sj_transcode(std::string_view text, std::vector<uint8_t>& out) {
  sj_transcode_order(text, out, trail_first_from_env());
}

std::vector<uint8_t> sj_encode_message(std::string_view text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size();) {
    const uint32_t c = next_char(text, &i);
    // Line and page breaks as the game's message codes.
    const uint16_t pair = c == 0x0A ? 0xFFFE : c == 0x0C ? 0xFC30 : c == 0x0D ? 0xFC10 : sj_pair(c);
    put_trail_first(out, pair);
  }
  return out;
}

std::vector<uint8_t> sj_encode_label(std::string_view text, uint32_t limit) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size() && out.size() + 2 <= limit;) put_trail_first(out, sj_pair(next_char(text, &i)));
  while (out.size() + 2 <= limit) put_trail_first(out, 0x8140);
  return out;
}

bool sj_read_record(const uint8_t* ram, uint32_t p, uint8_t* out, uint32_t* length, Term* term) {
  if (!in_window(p) || !sj_first_byte_textish(ram[p & kRamMask])) return false;
  uint32_t n = 0, pairs = 0, text_chars = 0;
  Term end = Term::kNul;
  for (uint32_t i = 0;;) {
    if (i >= kRecordMax) return false;  // the end must lie at offset 511 or before
    const uint32_t a = p + i;
    if (!in_window(a)) break;
    const uint8_t b = ram[a & kRamMask];
    if (b == 0x00) break;
    const bool next_in = in_window(a + 1);
    const uint8_t next = next_in ? ram[(a + 1) & kRamMask] : 0;
    if (b == 0xFF && next_in && next == 0xFF) {
      end = Term::kFfff;
      break;
    }
    if (is_lead(b) && next_in && is_trail(next)) {
      if (n + 2 > kRecordMax) return false;
      out[n++] = b;
      out[n++] = next;
      ++pairs;
      ++text_chars;
      i += 2;
      continue;
    }
    if (n + 1 > kRecordMax) return false;
    out[n++] = b;
    if ((b >= 0xA1 && b <= 0xDF) || (b >= 0x20 && b <= 0x7E)) ++text_chars;
    ++i;
  }
  if (pairs < 2 && text_chars < 3) return false;
  *length = n;
  *term = end;
  return true;
}

bool sj_capture_worthy(const uint8_t* bytes, uint32_t length) {
  if (length <= 3) return false;
  uint32_t pairs = 0, common = 0, kana = 0;
  for (uint32_t i = 0; i + 1 < length;) {
    const uint8_t lead = bytes[i], trail = bytes[i + 1];
    if (!is_lead(lead) || !is_trail(trail)) {
      ++i;
      continue;
    }
    ++pairs;
    if ((lead >= 0x81 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA)) ++common;
    if (lead == 0x83 || (lead == 0x82 && trail > 0x4E)) ++kana;
    i += 2;
  }
  return kana >= 2 && pairs >= 1 && 5 * common >= 4 * pairs && 4 * common >= length;
}

}  // namespace text_xlate
