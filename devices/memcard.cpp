// The two card slots: binding to files, loading, frame access and write-back.
// A card file is replaced whole through a temporary file, so a failed or
// interrupted write never leaves a short or half-written card behind. Frame
// writes only change the image and count a write; the background writer
// (memcard_writer.cpp) or a flush saves the image later.
#include "devices/memcard.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "config/file_replace.h"
#include "devices/memcard_internal.h"

namespace {

struct CardSlot {
  uint8_t image[MEMCARD_BYTES];
  char path[MEMCARD_PATH_MAX];
  uint32_t present;
  // Writes counted since the slot was bound; the image is dirty while the
  // last saved write differs from the last write.
  uint64_t write_seq, saved_seq, failed_seq;
  int64_t first_unsaved_ms, last_write_ms;
  // The file is the user's and they cannot write it: the game's saves stay
  // in memory for the run.
  bool read_only;
};

CardSlot cards[2];
// The image and path a save writes, taken under the slot lock so the game
// can go on writing frames while the file is written (guarded by `io`).
uint8_t s_save_image[MEMCARD_BYTES];
char s_save_path[MEMCARD_PATH_MAX];

bool bound(const CardSlot& c) { return c.path[0] != '\0'; }
bool dirty(const CardSlot& c) { return c.write_seq != c.saved_seq; }

// Reads the card file into the slot. Only a file of exactly one card image
// makes a present card: a shorter or longer file is some other format or a
// damaged card, and is never written over; neither is anything that is not
// a regular file.
enum class Load { kPresent, kMissing, kRefused };
Load load_file(CardSlot& c) {
  const char* why = "";
  FILE* f = memcard_open_file(c.path, &why);
  if (!f) {
    if (errno == ENOENT) return Load::kMissing;
    // An existing card that cannot be read is not replaced by a blank one.
    std::fprintf(stderr, "memory card: %s: cannot open: %s; the slot is left empty\n", c.path, why);
    return Load::kRefused;
  }
  const size_t n = std::fread(c.image, 1, MEMCARD_BYTES, f);
  const bool longer = n == MEMCARD_BYTES && std::fgetc(f) != EOF;
  std::fclose(f);
  if (n == MEMCARD_BYTES && !longer) return Load::kPresent;
  std::fprintf(stderr, "memory card: %s: %s, not a %u-byte card image; the slot is left empty\n", c.path,
               longer ? "file is too long" : "file is too short", MEMCARD_BYTES);
  return Load::kRefused;
}

// The latest failed write not yet shown on screen. Failures happen on the
// writer thread as well as the game's; the host frame takes the text. Plain
// storage, as the writer may still report while the process exits.
std::mutex s_failure_lock;
char s_failure_text[160];

// Every failed card write is told here, naming the file: in full on stderr,
// and briefly ("<file name> (<cause>)") for the on-screen display.
void report_write_failure(const char* path, const std::string& reason) {
  std::fprintf(stderr, "memory card: %s\n", reason.c_str());
  const std::string text = "Memory card not saved: " + KestromV4::replace_file_brief(path, reason);
  std::lock_guard<std::mutex> hold(s_failure_lock);
  std::snprintf(s_failure_text, sizeof s_failure_text, "%s", text.c_str());
}

bool replace_card_file(const char* path, const uint8_t* image) {
  std::string reason;
  if (KestromV4::replace_file(path, std::string_view(reinterpret_cast<const char*>(image), MEMCARD_BYTES),
                              &reason))
    return true;
  report_write_failure(path, reason);
  return false;
}

// Whether the slot's file exists and this user may not write it; said once
// when it is so.
bool check_read_only(CardSlot& c) {
  c.read_only = ::access(c.path, F_OK) == 0 && ::access(c.path, W_OK) != 0;
  if (c.read_only) std::fprintf(stderr, "memory card: %s: read-only; saves are not written\n", c.path);
  return c.read_only;
}

// Writes the slot's image at once (a read-only card's is kept in memory);
// both locks are held.
bool write_back_locked(CardSlot& c) {
  if (c.read_only) return true;
  if (replace_card_file(c.path, c.image)) {
    c.saved_seq = c.write_seq;
    return true;
  }
  c.failed_seq = c.write_seq;
  return false;
}

// Counts a change of the image (a frame write, an import).
void count_write_locked(CardSlot& c) {
  const int64_t now = memcard_now_ms();
  if (!dirty(c)) c.first_unsaved_ms = now;
  c.last_write_ms = now;
  c.write_seq++;
}

void load_slot(CardSlot& c) {
  switch (load_file(c)) {
    case Load::kPresent:
      c.present = 1;
      check_read_only(c);
      return;
    case Load::kRefused:
      c.present = 0;
      return;
    case Load::kMissing:
      // A new card starts formatted; one that cannot be created stays
      // absent (its blank image is not written later either).
      memcard_format(c.image);
      c.present = write_back_locked(c) ? 1 : 0;
      c.saved_seq = c.failed_seq = c.write_seq;
      return;
  }
}

// "<dir>/cardN.mcd" into the slot's path; false (slot unbound) when it does
// not fit.
bool set_default_path(CardSlot& c, const char* dir, uint32_t port) {
  const int n = std::snprintf(c.path, sizeof c.path, "%s/card%u.mcd", dir, port + 1);
  if (n > 0 && (size_t)n < sizeof c.path) return true;
  std::fprintf(stderr, "memory card: directory path too long for card %u: %s\n", port + 1, dir);
  c.path[0] = '\0';
  return false;
}

bool set_path(CardSlot& c, const char* path) {
  const size_t len = std::strlen(path);
  if (len >= sizeof c.path) {
    std::fprintf(stderr, "memory card: path too long: %s\n", path);
    c.path[0] = '\0';
    return false;
  }
  std::memcpy(c.path, path, len + 1);
  return true;
}

// Both locks, in their order, for the operations that write at once or
// change what a save would write.
struct AllLocks {
  std::lock_guard<std::mutex> io{memcard_shared().io};
  std::lock_guard<std::mutex> slots{memcard_shared().lock};
};

}  // namespace

MemcardShared& memcard_shared() {
  static MemcardShared* const shared = new MemcardShared;
  return *shared;
}

int64_t memcard_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(MemcardClock::now().time_since_epoch()).count();
}

int64_t memcard_write_due_ms(int64_t first_unsaved_ms, int64_t last_write_ms, uint32_t pause_ms, uint32_t max_ms) {
  const int64_t after_pause = last_write_ms + pause_ms, at_latest = first_unsaved_ms + max_ms;
  return after_pause < at_latest ? after_pause : at_latest;
}

int64_t memcard_writer_due_locked(uint32_t port) {
  const CardSlot& c = cards[port];
  if (!bound(c) || !dirty(c) || c.write_seq == c.failed_seq || c.read_only) return -1;
  const MemcardShared& sh = memcard_shared();
  return memcard_write_due_ms(c.first_unsaved_ms, c.last_write_ms, sh.pause_ms, sh.max_ms);
}

void memcard_save_slot(uint32_t port) {
  MemcardShared& sh = memcard_shared();
  std::lock_guard<std::mutex> io(sh.io);
  uint64_t seq;
  int64_t taken_ms;
  {
    std::lock_guard<std::mutex> lk(sh.lock);
    CardSlot& c = cards[port];
    if (!dirty(c) || !bound(c) || c.read_only) return;
    std::memcpy(s_save_image, c.image, MEMCARD_BYTES);
    std::memcpy(s_save_path, c.path, sizeof s_save_path);
    seq = c.write_seq;
    taken_ms = memcard_now_ms();
  }
  const bool ok = replace_card_file(s_save_path, s_save_image);
  std::lock_guard<std::mutex> lk(sh.lock);
  CardSlot& c = cards[port];
  if (!ok) {
    c.failed_seq = seq;
    return;
  }
  c.saved_seq = seq;
  // Frames written while the file was written are unsaved since the image
  // was taken at the latest.
  if (dirty(c)) c.first_unsaved_ms = taken_ms;
}

void memcard_init_slots(const char* dir, const MemcardSlotSpec specs[2]) {
  {
    AllLocks locks;
    std::memset(cards, 0, sizeof cards);
    const bool have_dir = dir && *dir;
    if (have_dir) memcard_make_dirs(dir);
    for (uint32_t port = 0; port < 2; port++) {
      CardSlot& c = cards[port];
      if (specs && !specs[port].enabled) continue;
      const char* path = specs ? specs[port].path : nullptr;
      bool ok;
      if (path && *path) {
        ok = set_path(c, path);
      } else if (dir) {
        ok = set_default_path(c, dir, port);
      } else {
        ok = false;
      }
      if (ok) load_slot(c);
    }
  }
  memcard_writer_start();
}

void memcard_init(const char* dir) { memcard_init_slots(dir, nullptr); }

int memcard_is_present(uint32_t port) { return port < 2 && cards[port].present ? 1 : 0; }

// Only the main thread changes an image, so reading one needs no lock.
int memcard_read_sector(uint32_t port, uint32_t frame, uint8_t* out128) {
  if (port > 1 || !cards[port].present || frame >= MEMCARD_FRAMES || !out128) return -1;
  std::memcpy(out128, cards[port].image + frame * MEMCARD_FRAME_BYTES, MEMCARD_FRAME_BYTES);
  return 0;
}

int memcard_write_sector(uint32_t port, uint32_t frame, const uint8_t* in128) {
  if (port > 1 || !cards[port].present || frame >= MEMCARD_FRAMES || !in128) return -1;
  MemcardShared& sh = memcard_shared();
  bool wake;
  {
    std::lock_guard<std::mutex> lk(sh.lock);
    CardSlot& c = cards[port];
    // A writer already waiting for this card finds the later write when it
    // wakes; only a card that had nothing for it needs a wake-up.
    wake = memcard_writer_due_locked(port) < 0;
    std::memcpy(c.image + frame * MEMCARD_FRAME_BYTES, in128, MEMCARD_FRAME_BYTES);
    count_write_locked(c);
  }
  if (wake) sh.wake.notify_one();
  return 0;
}

void memcard_flush(uint32_t port) {
  if (port <= 1) memcard_save_slot(port);
}

void memcard_flush_all(void) {
  memcard_flush(0);
  memcard_flush(1);
}

int memcard_debug_info(uint32_t port, const char** path, uint8_t first2[2], uint32_t* present,
                       uint32_t* dirty_out) {
  if (port > 1) return -1;
  std::lock_guard<std::mutex> lk(memcard_shared().lock);
  const CardSlot& c = cards[port];
  if (path) *path = c.path;
  if (first2) first2[0] = c.image[0], first2[1] = c.image[1];
  if (present) *present = c.present;
  if (dirty_out) *dirty_out = dirty(c) ? 1 : 0;
  return 0;
}

uint32_t memcard_debug_read_buffer(uint32_t port, uint32_t offset, uint32_t len, uint8_t* dst) {
  if (port > 1 || !cards[port].present || !dst || len == 0 || offset >= MEMCARD_BYTES) return 0;
  const uint32_t n = len < MEMCARD_BYTES - offset ? len : MEMCARD_BYTES - offset;
  std::memcpy(dst, cards[port].image + offset, n);
  return n;
}

int memcard_export_raw(uint32_t port, uint8_t* dst) {
  if (port > 1 || !cards[port].present || !dst) return -1;
  std::memcpy(dst, cards[port].image, MEMCARD_BYTES);
  return 0;
}

int memcard_import_raw(uint32_t port, const uint8_t* src) {
  if (port > 1 || !src) return -1;
  AllLocks locks;
  CardSlot& c = cards[port];
  if (!bound(c)) return -1;
  std::memcpy(c.image, src, MEMCARD_BYTES);
  c.present = 1;
  count_write_locked(c);
  write_back_locked(c);
  return 0;
}

int memcard_rebind_dir(const char* dir) {
  if (!dir || !*dir) return -1;
  memcard_make_dirs(dir);
  AllLocks locks;
  for (uint32_t port = 0; port < 2; port++) {
    CardSlot& c = cards[port];
    if (!c.present && !bound(c)) continue;
    if (!set_default_path(c, dir, port)) continue;
    check_read_only(c);
    count_write_locked(c);
    write_back_locked(c);
  }
  return 0;
}

int memcard_rebind_paths(const char* path0, const char* path1) {
  const char* paths[2] = {path0, path1};
  std::lock_guard<std::mutex> lk(memcard_shared().lock);
  for (uint32_t port = 0; port < 2; port++) {
    if (!paths[port] || !*paths[port]) continue;
    const size_t len = std::strlen(paths[port]);
    if (len >= MEMCARD_PATH_MAX) {
      std::fprintf(stderr, "memory card: path too long: %s\n", paths[port]);
      continue;
    }
    std::memcpy(cards[port].path, paths[port], len + 1);
    check_read_only(cards[port]);
  }
  return 0;
}

int memcard_reload_bound(void) {
  AllLocks locks;
  for (CardSlot& c : cards) {
    c.saved_seq = c.failed_seq = c.write_seq;
    c.present = bound(c) && load_file(c) == Load::kPresent ? 1 : 0;
    if (c.present) check_read_only(c);
  }
  return 0;
}

int memcard_take_write_failure(char* text, size_t capacity) {
  std::lock_guard<std::mutex> hold(s_failure_lock);
  if (!s_failure_text[0]) return 0;
  if (text && capacity) std::snprintf(text, capacity, "%s", s_failure_text);
  s_failure_text[0] = '\0';
  return 1;
}
