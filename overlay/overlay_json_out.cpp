/*
 * Appends formatted text to a caller's buffer and takes back a piece that proves too long.
 */
#include "overlay/overlay_json_out.h"

#include <cstdarg>
#include <cstdio>

bool json_out_add(JsonOut* out, int keep, const char* format, ...) {
  const int room = out->size - out->used - keep;
  if (out->buf == nullptr || room < 0) return false;
  va_list args;
  va_start(args, format);
  // The extra byte is for the NUL, which keep already counts.
  const int n = std::vsnprintf(out->buf + out->used, (size_t)room + 1, format, args);
  va_end(args);
  if (n < 0 || n > room) {
    out->buf[out->used] = '\0';
    return false;
  }
  out->used += n;
  return true;
}
