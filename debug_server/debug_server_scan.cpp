// Request scanners: requests are searched as text, not parsed as JSON, and
// the answer helpers that format guest words.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug_server/debug_server_internal.h"
#include "debug_server/server.h"

namespace {

// Points just past the first "key" (quoted) in req; null when absent or the
// quoted key would exceed 127 characters.
const char* find_key(const char* req, const char* key) {
  if (!req || !key) return nullptr;
  char quoted[128];
  const size_t n = strlen(key);
  if (n + 2 > sizeof quoted - 1) return nullptr;
  quoted[0] = '"';
  memcpy(quoted + 1, key, n);
  quoted[n + 1] = '"';
  quoted[n + 2] = 0;
  const char* p = strstr(req, quoted);
  return p ? p + n + 2 : nullptr;
}

const char* skip_spaces_colons(const char* p) {
  while (*p == ' ' || *p == ':') p++;
  return p;
}

// "0x"/"0X" and then hexadecimal digits only, worth at most 0xFFFFFFFF.
bool parse_hex32(const char* text, uint32_t* out) {
  const char* p = text;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  if (!*p) return false;
  uint64_t v = 0;
  for (; *p; p++) {
    const int c = (unsigned char)*p;
    if (!isxdigit(c)) return false;
    v = v * 16 + (uint64_t)(isdigit(c) ? c - '0' : tolower(c) - 'a' + 10);
    if (v > 0xFFFFFFFFull) return false;
  }
  *out = (uint32_t)v;
  return true;
}

// An unquoted value that JSON reads as a number with a fraction, an exponent
// or a sign (1e3, 1.5, -4): no address, although its characters may all be
// hexadecimal digits. Bare decimal digits, and the "0x" spelling clients use
// without quotes, are not meant.
bool bare_number_not_whole(const char* req, const char* key) {
  const char* p = find_key(req, key);
  if (!p) return false;
  p = skip_spaces_colons(p);
  if (*p == '-') return true;
  if (!isdigit((unsigned char)*p) || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) return false;
  while (isdigit((unsigned char)*p)) p++;
  return *p == '.' || *p == 'e' || *p == 'E';
}

}  // namespace

int json_get_int(const char* req, const char* key, int fallback) {
  const char* p = find_key(req, key);
  if (!p) return fallback;
  p = skip_spaces_colons(p);
  if (*p == '"') p++;
  if (!isdigit((unsigned char)*p) && *p != '-') return fallback;
  // A number beyond int saturates rather than wrapping into another valid
  // value (4294967297 is not frame 1).
  const long long v = strtoll(p, nullptr, 0);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

char* json_get_str(const char* req, const char* key, char* out, size_t cap) {
  const char* p = find_key(req, key);
  if (!p || !out || cap == 0) return nullptr;
  p = skip_spaces_colons(p);
  size_t n = 0;
  if (*p == 0 || *p == ',') {
    out[0] = 0;
    return out;
  }
  if (*p == '"') {
    p++;
    while (p[n] && p[n] != '"') n++;
    if (n > cap - 1) n = cap - 1;
    memcpy(out, p, n);
    out[n] = 0;
    return out;
  }
  while (p[n] && p[n] != '}' && p[n] != ' ' && p[n] != ',') n++;
  if (n > cap - 1) n = cap - 1;
  memcpy(out, p, n);
  out[n] = 0;
  bool digits = n > 0;
  for (size_t i = 0; i < n && digits; i++) digits = isdigit((unsigned char)out[i]) != 0;
  if (digits) {
    const unsigned long long v = strtoull(out, nullptr, 10);
    snprintf(out, cap, "0x%llX", v);
  }
  return out;
}

void json_escape_string(char* out, const char* text) {
  constexpr size_t kCap = 1024;
  size_t o = 0;
  if (text) {
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
      char esc[8];
      size_t n;
      if (*p < 0x20) {
        n = (size_t)snprintf(esc, sizeof esc, "\\u00%02X", *p);
      } else if (*p == '"' || *p == '\\') {
        esc[0] = '\\';
        esc[1] = (char)*p;
        n = 2;
      } else {
        esc[0] = (char)*p;
        n = 1;
      }
      if (o + n > kCap - 1) break;
      memcpy(out + o, esc, n);
      o += n;
    }
  }
  out[o] = 0;
}

void append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* values, unsigned count) {
  if (!buf || !pos || size < 2 || *pos + 2 > size) return;
  size_t p = *pos;
  buf[p++] = '[';
  for (unsigned i = 0; i < count && size >= 16 && p < size - 16; i++) {
    p += (size_t)snprintf(buf + p, size - p, "%s\"0x%08X\"", i ? "," : "", values[i]);
  }
  if (p + 1 < size) {
    buf[p++] = ']';
    buf[p] = 0;
  }
  *pos = p;
}

int debug_get_hex(const char* req, const char* key, uint32_t* out) {
  // Room for any leading zeros a client sends; a text that fills it may have
  // been cut and is refused rather than read as a shorter number.
  char text[64];
  if (!json_get_str(req, key, text, sizeof text)) return 0;
  uint32_t v;
  if (strlen(text) >= sizeof text - 1 || bare_number_not_whole(req, key) || !parse_hex32(text, &v)) return -1;
  *out = v;
  return 1;
}

int debug_get_u64(const char* req, const char* key, uint64_t* out) {
  char text[64];
  if (!json_get_str(req, key, text, sizeof text)) return 0;
  if (strlen(text) >= sizeof text - 1 || bare_number_not_whole(req, key) || !isdigit((unsigned char)text[0])) return -1;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = strtoull(text, &end, 0);
  if (errno == ERANGE || *end != 0) return -1;
  *out = v;
  return 1;
}

namespace {
// The first key of the running command that was given but is no number.
char s_refused_key[64];
}  // namespace

void debug_keys_begin(void) { s_refused_key[0] = 0; }

void debug_key_note_refused(const char* key) {
  if (!s_refused_key[0]) snprintf(s_refused_key, sizeof s_refused_key, "%s", key);
}

int debug_key_refused(int id) {
  if (!s_refused_key[0]) return 0;
  char text[80];
  snprintf(text, sizeof text, "invalid %s", s_refused_key);
  debug_send_error(id, text);
  s_refused_key[0] = 0;
  return 1;
}

int debug_require_hex(int id, const char* req, const char* key, uint32_t* out) {
  const int got = debug_get_hex(req, key, out);
  if (got == 1) return 1;
  char text[80];
  snprintf(text, sizeof text, "%s %s", got == 0 ? "missing" : "invalid", key);
  debug_send_error(id, text);
  return 0;
}
