/*
 * Turns a range manifest into an array of functions, and splits shard file names into their hex
 * groups. parse_manifest hands the file to read_line one line at a time, while a ManifestReader
 * carries the growing array, the pair id, the provenance and the first fault between lines. Order
 * matters in the file: an R line adds its range to the function of the latest F line. After the
 * last line functions_ok checks the list as a whole, and a refusal frees the array and returns
 * null.
 */
#include "overlay/overlay_manifest.h"

#include "overlay/overlay_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kLineMax = 159;     // characters of one line, CR included
constexpr int kLineTextMax = 128;  // characters before the line's first CR
// The array doubles from this size, so five growths after the first allocation reach the limit of
// 32,768 functions.
constexpr int kFirstCapacity = 1024;
constexpr uint32_t kRamBytes = 0x200000u;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr char kProvenancePrefix[] = "# kestrom overlay provenance ";
// The most lines a manifest of the most functions can need: each function's
// F line and 16 R lines, the provenance header and the P line.
constexpr long kManifestMostLines = (long)kManifestMostFunctions * (1 + kManifestMaxRanges) + 2;

// The line feed is left out because parse_manifest splits lines at it. CR counts as space, so
// lines ending in CR LF parse like the others.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One hex field of at most max_digits digits at *p; false for a bad field.
bool read_hex_field(const char** p, int max_digits, uint64_t* out) {
  const char* s = *p;
  while (is_space(*s)) s++;
  uint64_t v = 0;
  int digits = 0;
  for (int d; (d = hex_value(*s)) >= 0; s++) {
    // Leading zeros count as digits: "000000001" is refused where eight are allowed, although its
    // value is 1.
    if (++digits > max_digits) return false;
    v = (v << 4) | (uint64_t)d;
  }
  // The field must end at a space or the end of the line, so "12G4" is refused rather than read as
  // 0x12. The caller's pointer moves only on success.
  if (digits == 0 || (*s != '\0' && !is_space(*s))) return false;
  *p = s;
  *out = v;
  return true;
}

bool only_space_left(const char* s) {
  while (is_space(*s)) s++;
  return *s == '\0';
}

// Text checks of a non-empty line: no NUL, nothing outside ASCII, at most
// 128 characters before its first CR.
bool line_text_ok(const char* line, int len) {
  int before_cr = -1;
  for (int i = 0; i < len; i++) {
    const unsigned char c = (unsigned char)line[i];
    if (c == 0 || c >= 0x80) return false;
    if (c == '\r' && before_cr < 0) before_cr = i;
  }
  // 128 characters and a CR pass, 129 and a CR do not. What follows the first CR counts only
  // towards the 159-character limit.
  return (before_cr < 0 ? len : before_cr) <= kLineTextMax;
}

int provenance_of(const char* rest) {
  size_t n = std::strlen(rest);
  // One CR is dropped, so "hosted-v1" matches in a CR LF file. A trailing space still makes the
  // header bad.
  if (n > 0 && rest[n - 1] == '\r') n--;
  if (n == 9 && std::memcmp(rest, "hosted-v1", 9) == 0) return MANIFEST_PROVENANCE_HOSTED;
  if (n == 9 && std::memcmp(rest, "orphan-v1", 9) == 0) return MANIFEST_PROVENANCE_ORPHAN;
  return MANIFEST_PROVENANCE_BAD;
}

struct ManifestReader {
  const char* fault = nullptr;  // the first fault, in words
  ManifestFunction* funcs = nullptr;
  int count = 0;
  int capacity = 0;
  uint64_t pair_id = 0;
  int pair_present = 0;
  int provenance = MANIFEST_PROVENANCE_NONE;
  bool header_seen = false;
  bool bad = false;
};

bool append_function(ManifestReader& r, uint32_t address, uint32_t crc) {
  if (r.count == r.capacity) {
    const int grown = r.capacity == 0 ? kFirstCapacity : r.capacity * 2;
    if (grown <= r.capacity) return false;
    void* p = std::realloc(r.funcs, (size_t)grown * sizeof(ManifestFunction));
    if (p == nullptr) return false;
    r.funcs = static_cast<ManifestFunction*>(p);
    r.capacity = grown;
  }
  ManifestFunction& f = r.funcs[r.count++];
  std::memset(&f, 0, sizeof f);
  // The three segment bits are replaced, so 0x00010000 and 0xA0010000 both become 0x80010000.
  f.address = (address & kPhysMask) | 0x80000000u;
  f.crc = crc;
  f.valid = 1;
  return true;
}

// One line (NUL-terminated, without its LF); a fault marks the manifest bad.
void read_line(ManifestReader& r, const char* line) {
  if (std::strncmp(line, kProvenancePrefix, sizeof kProvenancePrefix - 1) == 0) {
    // A second header gives the bad value even if it repeats the first. This does not refuse the
    // manifest: the value goes to the caller, who must look at it.
    r.provenance = r.header_seen ? MANIFEST_PROVENANCE_BAD : provenance_of(line + sizeof kProvenancePrefix - 1);
    r.header_seen = true;
    return;
  }
  const char* p = line;
  while (is_space(*p)) p++;
  const char key = *p;
  // Lines with another key, such as comments, are skipped without a fault. The key must stand
  // alone: "F 80010000 1" is read, "F80010000 1" is ignored.
  if ((key != 'F' && key != 'P' && key != 'R') || (p[1] != '\0' && !is_space(p[1]))) return;
  p++;
  uint64_t a = 0, b = 0;
  if (key == 'P') {
    // Plain assignment cannot hide an earlier fault, because the reading loop stops at the first
    // one.
    r.bad = !read_hex_field(&p, 16, &a) || !only_space_left(p) || r.pair_present;
    if (r.bad) r.fault = r.pair_present ? "a second P line" : "a P line without one hex pair id";
    r.pair_id = a;
    r.pair_present = 1;
    return;
  }
  if (!read_hex_field(&p, 8, &a) || !read_hex_field(&p, 8, &b) || !only_space_left(p)) {
    r.bad = true;
    r.fault = key == 'F' ? "an F line without an address and a CRC of up to 8 hex digits each"
                         : "an R line without a start and a length of up to 8 hex digits each";
    return;
  }
  if (key == 'F') {
    if (r.count == kManifestMostFunctions) {
      r.bad = true;
      r.fault = "more functions than a shard can have loaded";
      return;
    }
    r.bad = !append_function(r, (uint32_t)a, (uint32_t)b);
    if (r.bad) r.fault = "out of memory";
    return;
  }
  if (r.count == 0) return;  // a range before any function belongs to none
  ManifestFunction& f = r.funcs[r.count - 1];
  if (b == 0 || f.range_count == kManifestMaxRanges) {
    r.bad = true;
    r.fault = b == 0 ? "an R line of length 0" : "a function with more than 16 ranges";
    return;
  }
  f.range_start[f.range_count] = (uint32_t)a;
  f.range_len[f.range_count] = (uint32_t)b;
  f.range_count++;
}

bool ranges_cover(const ManifestFunction& f, uint32_t address29) {
  for (uint32_t i = 0; i < f.range_count; i++) {
    const uint64_t s = f.range_start[i] & kPhysMask;
    // range_start is widened to 64 bits first, so the end of a very long range cannot wrap round
    // to a small address.
    if (address29 >= s && address29 < s + f.range_len[i]) return true;
  }
  return false;
}

// The whole-file checks after the last line.
bool functions_ok(const ManifestFunction* funcs, int count) {
  if (!man_structurally_valid(funcs[count - 1])) return false;
  uint32_t* keys = static_cast<uint32_t*>(std::malloc((size_t)count * sizeof(uint32_t)));
  if (keys == nullptr) return false;
  bool ok = true;
  for (int i = 0; i < count && ok; i++) {
    const ManifestFunction& f = funcs[i];
    ok = f.range_count >= 1 && f.range_count <= (uint32_t)kManifestMaxRanges;
    // The mask ignores the segment bits and demands an offset below 2 MB: 0x80010000 passes,
    // 0x80200000 does not. A range may end exactly at the end of RAM, as 0x801FFFF0 with length
    // 0x10 does.
    for (uint32_t k = 0; ok && k < f.range_count; k++)
      ok = (f.range_start[k] & 0x1FE00000u) == 0 &&
           (uint64_t)(f.range_start[k] & kPhysMask) + f.range_len[k] <= kRamBytes;
    ok = ok && ranges_cover(f, f.address & kPhysMask);
    keys[i] = f.address & kPhysMask;
  }
  if (ok) {
    // Sorting brings equal addresses together, so one pass finds a repeat. Only the copied keys
    // are sorted; the functions keep their file order.
    std::sort(keys, keys + count);
    ok = std::adjacent_find(keys, keys + count) == keys + count;
  }
  std::free(keys);
  return ok;
}

}  // namespace

ManifestFunction* parse_manifest(const char* path, int* count, uint64_t* pair_id, int* pair_present,
                                 int* provenance, char* why, size_t why_size) {
  if (count != nullptr) *count = 0;
  if (pair_id != nullptr) *pair_id = 0;
  if (pair_present != nullptr) *pair_present = 0;
  if (provenance != nullptr) *provenance = MANIFEST_PROVENANCE_NONE;
  if (why != nullptr && why_size > 0) why[0] = '\0';
  // Cleared so that a zero afterwards means the open failed without a system error, which is
  // reported as not being a regular file.
  errno = 0;
  std::FILE* f = overlay_open_regular_file(path);
  if (f == nullptr) {
    if (why != nullptr && why_size > 0)
      std::snprintf(why, why_size, "cannot read the manifest %s: %s", path != nullptr ? path : "(none)",
                    errno != 0 ? std::strerror(errno) : "not a regular file");
    return nullptr;
  }
  ManifestReader r;
  char line[kLineMax + 1];
  long line_no = 0;
  for (bool more = true; more && !r.bad;) {
    line_no++;
    int len = 0, c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
      // Tested before storing, so 159 characters fit with their NUL and the 160th is the fault.
      if (len == kLineMax) {  // a longer line is cut, and the file with it
        r.bad = true;
        r.fault = "a line longer than 159 characters";
        break;
      }
      line[len++] = (char)c;
    }
    more = c != EOF;
    // A last line without a line feed is still read, while the empty piece after a final line feed
    // just ends the loop.
    if (r.bad || (len == 0 && !more)) break;
    if (line_no > kManifestMostLines) {
      r.bad = true;
      r.fault = "more lines than a manifest of the most functions can have";
    } else if (len > 0 && !line_text_ok(line, len)) {
      r.bad = true;
      r.fault = "a line with a byte outside ASCII or more than 128 characters";
    } else if (len > 0) {
      line[len] = '\0';
      read_line(r, line);
    }
  }
  std::fclose(f);
  const bool empty = !r.bad && r.count == 0;
  // The order of these tests matters: functions_ok reads the last element, so it must not run on
  // an empty list.
  if (r.bad || empty || !functions_ok(r.funcs, r.count)) {
    if (why != nullptr && why_size > 0) {
      if (r.bad)
        std::snprintf(why, why_size, "manifest %s refused: line %ld: %s; it is not read further", path, line_no,
                      r.fault != nullptr ? r.fault : "malformed");
      else
        std::snprintf(why, why_size, "manifest %s refused: %s", path,
                      empty ? "it lists no function"
                            : "a function whose ranges are not all in RAM or miss its entry, or a repeated address");
    }
    std::free(r.funcs);
    return nullptr;
  }
  if (count != nullptr) *count = r.count;
  if (pair_id != nullptr) *pair_id = r.pair_id;
  if (pair_present != nullptr) *pair_present = r.pair_present;
  if (provenance != nullptr) *provenance = r.provenance;
  return r.funcs;
}

int man_structurally_valid(const ManifestFunction& f) {
  if (f.valid == 0 || f.range_count < 1 || f.range_count > (uint32_t)kManifestMaxRanges) return 0;
  // One mask tests three things: KSEG0, the first 2 MB and word alignment. 0x80010004 passes;
  // 0xA0010004, 0x80200000 and 0x80010002 fail.
  if ((f.address & 0xFFE00003u) != 0x80000000u) return 0;
  bool entry_covered = false;
  for (uint32_t i = 0; i < f.range_count; i++) {
    const uint32_t s = f.range_start[i];
    const uint32_t n = f.range_len[i];
    if (s < 0x80000000u || s > 0x801FFFFFu || (s & 3u) != 0 || (n & 3u) != 0 || n < 4) return 0;
    if ((uint64_t)(s & kPhysMask) + n > kRamBytes) return 0;
    for (uint32_t j = 0; j < i; j++) {
      const uint64_t t = f.range_start[j];
      // Ends are exclusive, so touching ranges are allowed: 0x80010000 with length 0x10 may be
      // followed by one starting at 0x80010010.
      if (s < t + f.range_len[j] && t < (uint64_t)s + n) return 0;
    }
    if (f.address >= s && (uint64_t)f.address + 4 <= (uint64_t)s + n) entry_covered = true;
  }
  return entry_covered ? 1 : 0;
}

int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* hash) {
  if (name == nullptr) return 0;
  const size_t n = std::strlen(name);
  // The lengths are 8+1+8 characters, or 8+1+8+1+8, plus 3 for the suffix. Checking them first
  // ensures that there are three characters to compare.
  if ((n != 20 && n != 29) || std::strcmp(name + n - 3, ".so") != 0) return 0;
  const int groups = n == 20 ? 2 : 3;
  uint32_t v[3] = {0, 0, 0};
  for (int g = 0; g < groups; g++) {
    // Groups start at characters 0, 9 and 18, each after the first with its separator just before
    // it.
    const char* s = name + g * 9;
    if (g > 0 && s[-1] != '_') return 0;
    for (int i = 0; i < 8; i++) {
      const int d = hex_value(s[i]);
      if (d < 0) return 0;
      v[g] = (v[g] << 4) | (uint32_t)d;
    }
  }
  // Outputs are written only once the whole name is accepted, so a refused name leaves them
  // untouched.
  if (region != nullptr) *region = v[0];
  if (hash != nullptr) *hash = v[1];
  return 1;
}
