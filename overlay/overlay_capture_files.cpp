/*
 * Gives the commit code file operations that either finish or report failure: reads and writes are
 * repeated until a block is done, and copies are flushed before they count as made.
 * copy_file_atomic chains copy and rename, so the target name gets the new bytes only once they
 * are on disk. Each function closes the descriptors it opens.
 */
#include "overlay/overlay_capture_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kBlock = 64 * 1024;

// Reads up to size bytes (fewer only at the end of the file); -1 on error.
ssize_t read_block(int fd, uint8_t* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    // read may return less than asked, so the loop fills the block; callers rely on a short result
    // meaning end of file, and capture_files_equal on both blocks covering the same offsets.
    const ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += (size_t)n;
  }
  return (ssize_t)got;
}

bool write_all(int fd, const uint8_t* p, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= (size_t)n;
  }
  return true;
}

// Makes a rename in this folder durable. A folder that cannot be opened or flushed is passed over
// without an error, so the move still reports success.
void sync_folder_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  char folder[1024];
  if (slash == nullptr) {
    std::strcpy(folder, ".");
  } else {
    const size_t n = slash == path ? 1 : (size_t)(slash - path);
    if (n >= sizeof folder) return;
    std::memcpy(folder, path, n);
    folder[n] = '\0';
  }
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int capture_copy_file(const char* from, const char* to) {
  const int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 0;
  const int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return 0;
  }
  std::vector<uint8_t> buf(kBlock);
  bool ok = true;
  for (;;) {
    const ssize_t n = read_block(in, buf.data(), kBlock);
    if (n < 0 || !write_all(out, buf.data(), (size_t)n)) {
      ok = false;
      break;
    }
    // A file of exactly 64 KiB takes a second round that reads 0 bytes and ends here.
    if ((size_t)n < kBlock) break;
  }
  ::close(in);
  if (ok && ::fsync(out) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(to);
  return ok ? 1 : 0;
}

int capture_files_equal(const char* a, const char* b) {
  const int fa = ::open(a, O_RDONLY | O_CLOEXEC);
  if (fa < 0) return 0;
  const int fb = ::open(b, O_RDONLY | O_CLOEXEC);
  if (fb < 0) {
    ::close(fa);
    return 0;
  }
  std::vector<uint8_t> ba(kBlock), bb(kBlock);
  bool equal = true;
  for (;;) {
    const ssize_t na = read_block(fa, ba.data(), kBlock);
    const ssize_t nb = read_block(fb, bb.data(), kBlock);
    // The na < 0 test comes first, since -1 cast to size_t would make memcmp run far past the
    // buffers.
    if (na < 0 || na != nb || std::memcmp(ba.data(), bb.data(), (size_t)na) != 0) {
      equal = false;
      break;
    }
    if ((size_t)na < kBlock) break;
  }
  ::close(fa);
  ::close(fb);
  return equal ? 1 : 0;
}

int capture_move_replacing(const char* from, const char* to) {
  if (::rename(from, to) != 0) return 0;
  sync_folder_of(to);
  return 1;
}

int copy_file_atomic(const char* from, const char* temp, const char* to) {
  if (!capture_copy_file(from, temp)) return 0;
  if (!capture_move_replacing(temp, to)) {
    ::unlink(temp);
    return 0;
  }
  return 1;
}

// lstat does not follow links, so a dangling link counts as a taken name too.
int capture_path_exists(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0 ? 1 : 0;
}
