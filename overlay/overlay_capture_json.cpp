/*
 * Writes a snapshot of guest RAM as the JSON store file and computes the hash that names a store
 * version. write_json_snapshot runs three page windows; write_json_window joins neighbouring
 * selected pages into regions, and out_record prints those in which code ran or was entered. The
 * text goes through one Out buffer whose failed flag decides the result at the end, so the
 * printing helpers return nothing. The caller's buffers are only read and must stay unchanged
 * until the write is done.
 */
#include "overlay/overlay_capture_json.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/code_tracking.h"
#include "overlay/overlay_capture_snapshot.h"

namespace {

constexpr char k_b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";
constexpr uint32_t kBlock = 64 * 1024;

// Buffered output to a file descriptor; the first failed write sticks.
struct Out {
  int fd;
  bool failed;
  uint32_t used;
  char buf[kBlock];
};

// After a failure the buffered bytes are dropped and later flushes write nothing, so the printers
// can go on without checks.
void out_flush(Out* o) {
  uint32_t done = 0;
  while (!o->failed && done < o->used) {
    const ssize_t n = ::write(o->fd, o->buf + done, o->used - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) o->failed = true;
    else done += (uint32_t)n;
  }
  o->used = 0;
}

// A full buffer is flushed only when more bytes arrive, so the last part stays in it until the
// final out_flush.
void out_bytes(Out* o, const char* text, uint32_t n) {
  while (n > 0) {
    if (o->used == kBlock) out_flush(o);
    const uint32_t take = n < kBlock - o->used ? n : kBlock - o->used;
    std::memcpy(o->buf + o->used, text, take);
    o->used += take;
    text += take;
    n -= take;
  }
}

void out_text(Out* o, const char* text) { out_bytes(o, text, (uint32_t)std::strlen(text)); }

// "0x%08X" of a guest address.
void out_address(Out* o, uint32_t address) {
  char t[10] = {'0', 'x'};
  for (int i = 0; i < 8; ++i) t[2 + i] = kHex[(address >> (28 - 4 * i)) & 15];
  out_bytes(o, t, 10);
}

void out_decimal(Out* o, uint32_t v) {
  char t[10];
  int n = 0;
  do {
    t[9 - n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out_bytes(o, t + 10 - n, (uint32_t)n);
}

void out_base64(Out* o, const uint8_t* p, uint32_t size) {
  char q[4];
  uint32_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = (uint32_t)p[i] << 16 | (uint32_t)p[i + 1] << 8 | p[i + 2];
    q[0] = k_b64[v >> 18];
    q[1] = k_b64[(v >> 12) & 63];
    q[2] = k_b64[(v >> 6) & 63];
    q[3] = k_b64[v & 63];
    out_bytes(o, q, 4);
  }
  // One or two bytes are left over: 4D gives "TQ==", 4D 61 gives "TWE=".
  if (i < size) {
    const uint32_t v = (uint32_t)p[i] << 16 | (i + 1 < size ? (uint32_t)p[i + 1] << 8 : 0);
    q[0] = k_b64[v >> 18];
    q[1] = k_b64[(v >> 12) & 63];
    q[2] = i + 1 < size ? k_b64[(v >> 6) & 63] : '=';
    q[3] = '=';
    out_bytes(o, q, 4);
  }
}

// One bit stands for each 4-byte word: offset 0x10000 is word 0x4000, which is bit 0 of bits[512].
inline bool word_bit(const uint32_t* bits, uint32_t word) { return (bits[word >> 5] >> (word & 31)) & 1u; }

// ["0x...", "0x..."] of the words [w0, w1) whose bit is set.
void out_list(Out* o, const uint32_t* bits, uint32_t w0, uint32_t w1) {
  out_bytes(o, "[", 1);
  bool first = true;
  for (uint32_t w = w0; w < w1; ++w) {
    if (!word_bit(bits, w)) continue;
    if (!first) out_bytes(o, ", ", 2);
    first = false;
    out_bytes(o, "\"", 1);
    out_address(o, 0x80000000u | (w << 2));
    out_bytes(o, "\"", 1);
  }
  out_bytes(o, "]", 1);
}

struct Snapshot {
  const uint8_t* ram;
  const uint32_t* dispatch_bits;
  const uint32_t* exec_bits;
  const uint32_t* page_bits;
};

void out_record(Out* o, const Snapshot& s, uint32_t start, uint32_t length, bool* first) {
  const uint32_t w0 = start >> 2, w1 = (start + length) >> 2;
  bool any = false;
  // A region in which no word was executed or dispatched is left out, and *first stays as it was
  // so that no stray comma appears.
  for (uint32_t w = w0; w < w1 && !any; ++w) any = word_bit(s.exec_bits, w) || word_bit(s.dispatch_bits, w);
  if (!any) return;
  if (!*first) out_text(o, ",\n");
  *first = false;
  out_text(o, "  {\n    \"schema\": \"kestrom overlay capture v2\",\n    \"load_addr\": \"");
  out_address(o, 0x80000000u | start);
  out_text(o, "\",\n    \"size\": ");
  out_decimal(o, length);
  out_text(o, ",\n    \"bytes_b64\": \"");
  out_base64(o, s.ram + start, length);
  out_text(o, "\",\n    \"executed_pcs\": ");
  out_list(o, s.exec_bits, w0, w1);
  out_text(o, ",\n    \"dispatch_entry_pcs\": ");
  out_list(o, s.dispatch_bits, w0, w1);
  out_text(o, ",\n    \"function_entry_pcs\": [],\n    \"seeds\": ");
  out_list(o, s.dispatch_bits, w0, w1);
  out_text(o, "\n  }");
}

// Every maximal run of selected pages in [p_lo, p_hi) is one region, holding
// also the first word after it unless it ends at the end of RAM.
void write_json_window(Out* o, const Snapshot& s, uint32_t p_lo, uint32_t p_hi, bool* first) {
  uint32_t p = p_lo;
  while (p < p_hi) {
    if (!psx_page_bit_test(s.page_bits, p)) {
      ++p;
      continue;
    }
    const uint32_t p0 = p;
    while (p < p_hi && psx_page_bit_test(s.page_bits, p)) ++p;
    const uint32_t start = p0 << 12;
    uint32_t length = (p - p0) << 12;
    // Pages 16 and 17 give start 0x10000 and length 0x2000, here raised to 0x2004. A region ending
    // at the end of RAM gets no extra word, since its bytes and bits would lie past the buffers.
    if (start + length < kCaptureRamBytes) length += 4;
    out_record(o, s, start, length, first);
  }
}

}  // namespace

int write_json_snapshot(const char* path, const uint8_t* ram, const uint32_t* dispatch_bits,
                        const uint32_t* exec_bits, const uint32_t* page_bits, uint32_t region_floor) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  Out* out = static_cast<Out*>(std::malloc(sizeof(Out)));
  if (out == nullptr) {
    ::close(fd);
    return 0;
  }
  Out& o = *out;
  o.fd = fd;
  o.failed = false;
  o.used = 0;
  const Snapshot s = {ram, dispatch_bits, exec_bits, page_bits};
  uint32_t floor_page = region_floor >> 12;
  // A floor past the end of RAM would send the windows beyond the page bits.
  if (floor_page > kCapturePages) floor_page = kCapturePages;
  bool first = true;
  out_text(&o, "[\n");
  // Windows cut runs: with the floor above them, selected pages 14 to 17 become two regions, 14-15
  // and 16-17. The shared first flag puts commas between regions of different windows too.
  write_json_window(&o, s, 0, 16, &first);
  write_json_window(&o, s, 16, floor_page, &first);
  write_json_window(&o, s, floor_page, kCapturePages, &first);
  out_text(&o, "\n]\n");
  out_flush(&o);
  bool ok = !o.failed && ::fsync(fd) == 0;
  std::free(out);
  if (::close(fd) != 0) ok = false;
  return ok ? 1 : 0;
}

// Takes the running hash, so feeding a file in blocks of whatever size gives the same result as in
// one piece.
uint64_t capture_signature_update(uint64_t h, const uint8_t* data, uint64_t size) {
  for (uint64_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

uint64_t capture_file_signature(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(kBlock));
  uint64_t h = buf != nullptr ? kCaptureSignatureBasis : 0;
  while (buf != nullptr) {
    const ssize_t n = ::read(fd, buf, kBlock);
    if (n < 0 && errno == EINTR) continue;
    // A read error discards the partial hash, because 0 is the failure value; an empty file yields
    // the basis.
    if (n < 0) h = 0;
    if (n <= 0) break;
    h = capture_signature_update(h, buf, (uint64_t)n);
  }
  std::free(buf);
  ::close(fd);
  return h;
}
