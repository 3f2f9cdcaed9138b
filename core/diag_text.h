#pragma once
// Bounded formatted text for the diagnostic JSON producers: pieces are
// appended with printf formats into a caller's buffer; what does not fit is
// cut, the text always stays terminated and the length never passes size - 1.
#include <cstdarg>
#include <cstdio>

struct DiagText {
  char* buf;
  int size;
  int len;

  DiagText(char* b, int s) : buf(b), size(s > 0 && b ? s : 0), len(0) {
    if (size > 0) buf[0] = '\0';
  }

  // Bytes still free before the terminating zero.
  int room() const { return size > 0 ? size - 1 - len : 0; }

  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (room() <= 0) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + len, (size_t)(size - len), fmt, ap);
    va_end(ap);
    if (n > 0) len += n < size - len ? n : size - len - 1;
  }
};
