/*
 * Collects text in memory the caller owns and drains it to a file descriptor. Pieces pile up
 * behind len until the buffer is full or the next one does not fit, which triggers a flush, so the
 * caller must flush once more to get the tail out. A failure sticks: later pieces are ignored.
 */
#include "debug/freeze_dump_out.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

FreezeDumpFile freeze_dump_file(int fd, char* buf, size_t cap) { return FreezeDumpFile{fd, buf, cap, 0, false}; }

bool freeze_dump_flush(FreezeDumpFile* f) {
  size_t done = 0;
  while (!f->failed && done < f->len) {
    const ssize_t n = write(f->fd, f->buf + done, f->len - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as a failure too, otherwise the loop could spin without progress.
    if (n <= 0) f->failed = true;
    else done += (size_t)n;
  }
  f->len = 0;
  return !f->failed;
}

void freeze_dump_put(FreezeDumpFile* f, const char* s) {
  size_t n = strlen(s);
  while (n && !f->failed) {
    if (f->len == f->cap) freeze_dump_flush(f);
    const size_t room = f->cap - f->len;
    const size_t take = n < room ? n : room;
    memcpy(f->buf + f->len, s, take);
    f->len += take;
    s += take;
    n -= take;
  }
}

void freeze_dump_printf(FreezeDumpFile* f, const char* fmt, ...) {
  for (int attempt = 0; attempt < 2 && !f->failed; ++attempt) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(f->buf + f->len, f->cap - f->len, fmt, ap);
    va_end(ap);
    if (n < 0) break;
    // Strictly less, because vsnprintf also needs a byte for its terminator: with 10 bytes left, a
    // 10-character piece is flushed for and formatted again.
    if ((size_t)n < f->cap - f->len) {
      f->len += (size_t)n;
      return;
    }
    freeze_dump_flush(f);  // make room and format again
  }
  f->failed = true;
}

// Words that may alias any record they are copied from or into.
typedef uint32_t __attribute__((may_alias)) AliasWord;

void diag_relaxed_copy(void* dst, const void* src, size_t bytes) {
  const AliasWord* s = static_cast<const AliasWord*>(src);
  AliasWord* d = static_cast<AliasWord*>(dst);
  for (size_t i = 0; i < bytes / 4; ++i) d[i] = __atomic_load_n(&s[i], __ATOMIC_RELAXED);
}

void diag_relaxed_publish(void* dst, const void* src, size_t bytes) {
  const AliasWord* s = static_cast<const AliasWord*>(src);
  AliasWord* d = static_cast<AliasWord*>(dst);
  for (size_t i = 0; i < bytes / 4; ++i) __atomic_store_n(&d[i], s[i], __ATOMIC_RELAXED);
}
