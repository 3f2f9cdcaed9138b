#include "disc/bin_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace PS1 {
namespace {

// 256 raw sectors: large enough that a scan makes few system calls, small
// enough to stay in the CPU cache while it is copied out.
constexpr size_t kWindowBytes = 256 * 2352;
constexpr size_t kPage = 4096;
static_assert(kWindowBytes % kPage == 0, "the window holds whole pages");
// A read that starts at most this far past the previous one counts as
// sequential (user data of consecutive raw sectors is 304 bytes apart).
constexpr uint64_t kSequentialGap = 4096;

}  // namespace

BinStream::~BinStream() { Close(); }

BinStream::BinStream(BinStream&& other) noexcept { *this = std::move(other); }

BinStream& BinStream::operator=(BinStream&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
    window_ = std::move(other.window_);
    window_offset_ = std::exchange(other.window_offset_, 0);
    window_length_ = std::exchange(other.window_length_, 0);
    last_end_ = std::exchange(other.last_end_, UINT64_MAX);
  }
  return *this;
}

bool BinStream::Open(const std::string& path, std::string* why) {
  Close();
  // Non-blocking so that a FIFO given as an image cannot hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *why = std::string("cannot read file status: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (S_ISDIR(st.st_mode) || (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))) {
    *why = S_ISDIR(st.st_mode) ? "is a directory, not a disc image file" : "is not a regular file";
    ::close(fd);
    return false;
  }
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) {
    *why = std::string("cannot find the file size: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  size_ = static_cast<uint64_t>(end);
  return true;
}

void BinStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  window_.reset();
  window_offset_ = 0;
  window_length_ = 0;
  last_end_ = UINT64_MAX;
}

bool BinStream::ReadDirect(uint64_t offset, void* dst, size_t n) {
  uint8_t* out = static_cast<uint8_t*>(dst);
  size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done == n;
}

const uint8_t* BinStream::Peek(uint64_t offset, size_t n) {
  if (fd_ < 0 || offset > UINT64_MAX - n) return nullptr;
  const uint64_t end = offset + n;
  const bool sequential = last_end_ != UINT64_MAX && offset >= last_end_ &&
                          offset - last_end_ <= kSequentialGap;
  last_end_ = end;
  if (Holds(offset, n)) return window_.get() + (offset - window_offset_);
  if (!sequential || n > kWindowBytes - kPage) return nullptr;

  if (!window_) window_.reset(static_cast<uint8_t*>(std::aligned_alloc(kPage, kWindowBytes)));
  if (!window_) return nullptr;
  // Whole pages from a page boundary: the kernel copies them fastest.
  window_offset_ = offset & ~uint64_t{kPage - 1};
  window_length_ = 0;
  while (window_length_ < kWindowBytes) {
    const ssize_t got = pread(fd_, window_.get() + window_length_, kWindowBytes - window_length_,
                              static_cast<off_t>(window_offset_ + window_length_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    window_length_ += static_cast<size_t>(got);
  }
  if (end > window_offset_ + window_length_) return nullptr;
  return window_.get() + (offset - window_offset_);
}

bool BinStream::Read(uint64_t offset, void* dst, size_t n) {
  if (const uint8_t* p = Peek(offset, n)) {
    std::memcpy(dst, p, n);
    return true;
  }
  return fd_ >= 0 && offset <= UINT64_MAX - n && ReadDirect(offset, dst, n);
}

}  // namespace PS1
