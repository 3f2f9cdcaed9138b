#pragma once
// A read-only disc data file addressed by byte offset. Reads that continue
// where the previous one ended are served from a read-ahead window, so a
// sector-by-sector scan costs one system call per window; other reads go to
// the file directly. A file that shrinks while open gives short reads, never
// a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace PS1 {

class BinStream {
 public:
  BinStream() = default;
  ~BinStream();
  BinStream(BinStream&& other) noexcept;
  BinStream& operator=(BinStream&& other) noexcept;
  BinStream(const BinStream&) = delete;
  BinStream& operator=(const BinStream&) = delete;

  // Opens a regular file (or block device) for reading and finds its size;
  // on failure returns false with the reason in *why.
  bool Open(const std::string& path, std::string* why);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }
  // True only when all n bytes at `offset` were read into dst.
  bool Read(uint64_t offset, void* dst, size_t n);
  // The n bytes at `offset` inside the read-ahead window (valid until the
  // next call), refilling the window for a read that continues the previous
  // one; null for other reads (use Read) and past the end of the file.
  const uint8_t* Peek(uint64_t offset, size_t n);
  // The n bytes at `offset` are in the read-ahead window: a Peek of them
  // reads nothing and leaves the window, and what earlier Peeks returned, as
  // they are.
  bool Holds(uint64_t offset, size_t n) const {
    return window_length_ > 0 && offset >= window_offset_ && offset - window_offset_ <= window_length_ &&
           n <= window_length_ - (offset - window_offset_);
  }

 private:
  bool ReadDirect(uint64_t offset, void* dst, size_t n);

  int fd_ = -1;
  uint64_t size_ = 0;
  struct FreeWindow {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, FreeWindow> window_;
  uint64_t window_offset_ = 0;
  size_t window_length_ = 0;
  uint64_t last_end_ = UINT64_MAX;  // end of the previous read
};

}  // namespace PS1
