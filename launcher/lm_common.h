#pragma once
// Small helpers the launcher model's operations share: fixed text fields cut
// to their size, file names inside paths, whether a file opens, clamping.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config/text_file.h"

// Copies text (null = empty) cut to the field's size minus one.
template <size_t N>
void lm_set_text(char (&field)[N], const char* text) {
  const size_t n = text ? strnlen(text, N - 1) : 0;
  std::memmove(field, text ? text : "", n);
  field[n] = '\0';
}

// The part after the last '/' or '\'.
inline const char* lm_file_name_part(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// A regular file that opens; the open does not block, so a FIFO or a device
// named by mistake cannot hang the launcher.
inline bool lm_opens_for_reading(const char* path) {
  if (!path || !*path) return false;
  std::string reason;
  const int fd = KestromV4::open_regular_file(path, reason);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

inline int lm_clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
