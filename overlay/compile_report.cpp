/*
 * Checks one line against a strict grammar by moving a single cursor through it: the tag, three
 * counts in fixed order, then optional numeric fields. Each helper advances the cursor past what
 * it matched, and the caller's result is written only once the whole line has passed.
 */
#include "overlay/compile_report.h"

#include <cctype>
#include <cstring>

namespace {

bool is_gap(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads "<key>=<decimal>" at *p for the fixed key; false when absent.
bool read_count(const char*& p, const char* end, const char* key, unsigned* value) {
  const size_t n = std::strlen(key);
  if (static_cast<size_t>(end - p) < n || std::memcmp(p, key, n) != 0) return false;
  p += n;
  if (p == end || !std::isdigit(static_cast<unsigned char>(*p))) return false;
  unsigned long long v = 0;
  while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
    v = v * 10 + static_cast<unsigned>(*p - '0');
    // Tested after each digit, so v cannot wrap however long the number is: 4294967295 is
    // accepted, 4294967296 refused.
    if (v > 0xFFFFFFFFull) return false;
    ++p;
  }
  *value = static_cast<unsigned>(v);
  return true;
}

bool skip_gap(const char*& p, const char* end) {
  const char* start = p;
  while (p < end && is_gap(*p)) ++p;
  return p != start;
}

}  // namespace

bool compile_result_line_parse(const char* line, size_t len, CompileResult* out) {
  const char* p = line;
  const char* end = line + len;
  CompileResult r = {0, 0, 0};
  const size_t tag = std::strlen(kCompileResultTag);
  if (len < tag || std::memcmp(p, kCompileResultTag, tag) != 0) return false;
  p += tag;
  if (!(skip_gap(p, end) && read_count(p, end, "ok=", &r.ok) && skip_gap(p, end) &&
        read_count(p, end, "failed=", &r.failed) && skip_gap(p, end) &&
        read_count(p, end, "skipped=", &r.skipped)))
    return false;
  while (p < end) {
    // Every extra field needs a gap before it, so "skipped=3x" is refused, while blanks at the end
    // of the line are accepted by the next test.
    if (!skip_gap(p, end)) return false;
    if (p == end) break;
    const char* key = p;
    while (p < end && (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')) ++p;
    if (p == key || p == end || *p != '=') return false;
    ++p;
    const char* digits = p;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (p == digits) return false;
  }
  if (out) *out = r;
  return true;
}
