/*
 * Turns a finished temp file into the current store. capture_commit_temp hashes it, files a copy
 * under that hash in the history folder, renames the temp onto the store path and, with durable
 * history on, logs a line built from the history copy. write_and_commit_snapshot first produces
 * such a temp from snapshot buffers, outside the commit lock. The store path must be set before a
 * snapshot is written and before the history is configured, because the addendum's place is worked
 * out from it at that moment.
 */
#include "overlay/overlay_capture_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_capture_files.h"
#include "overlay/overlay_capture_json.h"

namespace {

constexpr uint32_t kPersistDirMax = 599;
constexpr uint32_t kGameIdMax = 63;
constexpr uint32_t kAddendumDirMax = 511;
constexpr uint32_t kPathBuf = 1200;
constexpr size_t kBlock = 64 * 1024;  // files are read in blocks of this size

char s_capture_path[kCapturePathMax + 1];
std::mutex s_commit_mutex;
// Highest generation that has become the store; a commit with a lower one leaves the store alone.
uint64_t s_latest_commit_seq = 0;

int s_history_enabled = 0;
char s_history_persist_dir[kPersistDirMax + 1];
char s_history_game_id[kGameIdMax + 1];
char s_history_session[64];
char s_history_addendum[kAddendumDirMax + 48];
uint32_t s_history_sequence = 0;
// Tells whether s_history_last_sig holds a logged signature yet; without it the first one would be
// compared with a meaningless 0.
int s_history_written = 0;
uint64_t s_history_last_sig = 0;

// Plain ASCII classes: the run's locale must not change the files.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_id_char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

unsigned long process_id(void) { return (unsigned long)::getpid(); }

// The addendum beside the store: the store path up to its last '/' or '\'.
void build_addendum_path(void) {
  const char* slash = std::strrchr(s_capture_path, '/');
  const char* back = std::strrchr(s_capture_path, '\\');
  // The later separator wins: "a/b\c.json" is cut at the backslash and gives "a/b".
  const char* cut = back != nullptr && (slash == nullptr || back > slash) ? back : slash;
  char dir[kAddendumDirMax + 1];
  if (cut == nullptr) {
    std::strcpy(dir, ".");
  } else {
    size_t n = (size_t)(cut - s_capture_path);
    if (n > kAddendumDirMax) n = kAddendumDirMax;
    std::memcpy(dir, s_capture_path, n);
    dir[n] = '\0';
  }
  std::snprintf(s_history_addendum, sizeof s_history_addendum, "%s/overlay_captures.addendum.jsonl", dir);
}

// History step: finds the name for this content (the plain name, then -1,
// -2, ...) and writes it there unless a file of that name already holds it.
bool commit_history(const char* temp, uint64_t h, uint64_t generation, char* name) {
  char folder[kCapturePathMax + 8];
  std::snprintf(folder, sizeof folder, "%s.d", s_capture_path);
  ::mkdir(folder, 0755);
  // Different content under the same hash moves on to the next suffix: if H.json holds other
  // bytes, H-1.json is tried. The chosen name stays in the caller's buffer, since the addendum
  // step reads that file.
  for (uint32_t n = 0;; ++n) {
    if (n == 0)
      std::snprintf(name, kPathBuf, "%s/%016llX.json", folder, (unsigned long long)h);
    else
      std::snprintf(name, kPathBuf, "%s/%016llX-%u.json", folder, (unsigned long long)h, n);
    if (!capture_path_exists(name)) break;
    if (capture_files_equal(name, temp)) return true;
    if (n == 0xFFFFFFFFu) break;
  }
  char history_temp[kPathBuf + 48];
  std::snprintf(history_temp, sizeof history_temp, "%s.%lu.%llu.tmp", name, process_id(),
                (unsigned long long)generation);
  // The copy gets a temporary name first, so a crash midway leaves no partial file under a history
  // name.
  if (capture_copy_file(temp, history_temp) && capture_move_replacing(history_temp, name)) return true;
  ::unlink(history_temp);
  std::fprintf(stderr, "kestrom: ERROR: additive capture history write failed: %s\n", name);
  return false;
}

// The "snapshot" value: control bytes as \u00XX, quote and backslash escaped.
void append_escaped(std::string* line, const char* text) {
  // Read as unsigned, so bytes from 0x80 up are not taken for control characters and UTF-8 passes
  // unchanged.
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
    if (*p < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04X", *p);
      *line += u;
    } else {
      if (*p == '"' || *p == '\\') *line += '\\';
      *line += (char)*p;
    }
  }
}

// The snapshot's JSON with every white-space character outside strings
// removed; false on a read error or an unterminated string.
bool append_minified(std::string* line, const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::vector<char> buf(kBlock);
  // These flags live across blocks, so a string or a backslash pair split between two reads is
  // still followed correctly.
  bool in_string = false, escaped = false, ok = true;
  for (;;) {
    const size_t n = std::fread(buf.data(), 1, buf.size(), f);
    for (size_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (in_string) {
        *line += c;
        if (escaped) escaped = false;
        else if (c == '\\') escaped = true;
        else if (c == '"') in_string = false;
      } else if (!is_space(c)) {
        *line += c;
        if (c == '"') in_string = true;
      }
    }
    if (n < buf.size()) {
      if (std::ferror(f)) ok = false;
      break;
    }
  }
  std::fclose(f);
  return ok && !in_string;
}

// Appends the line (after a line feed when the file does not end in one),
// flushed to disk; true when all of it was written.
bool append_line(const std::string& line) {
  const int fd = ::open(s_history_addendum, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string text;
  struct stat st;
  char last = '\n';
  // A line cut off by an earlier failed write would otherwise run into this one. An empty file, or
  // one whose last byte cannot be read, gets no extra line feed.
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
    text += '\n';
  text += line;
  size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += (size_t)n;
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Addendum step, under the commit lock: one line per new store content.
void commit_addendum(const char* history_name, const char* reason, uint64_t h) {
  // Only a repeat of the last logged content is skipped: A, A, B, A gives lines for A, B and A.
  if (!s_history_enabled || (s_history_written && h == s_history_last_sig)) return;
  // Counted up before anything is written, so a failed append leaves a gap in the numbers.
  const uint32_t sequence = ++s_history_sequence;
  char head[512];
  char persisted[kPathBuf];
  bool v2 = false, persist_failed = false;
  if (s_history_persist_dir[0] != '\0') {
    std::snprintf(persisted, sizeof persisted, "%s/%s_%s_%04u_%016llX.json", s_history_persist_dir,
                  s_history_game_id, s_history_session, sequence, (unsigned long long)h);
    char persisted_temp[kPathBuf + 24];
    std::snprintf(persisted_temp, sizeof persisted_temp, "%s.tmp-p%d", persisted, (int)::getpid());
    // Copied from the history file because the temp has been moved or removed by now. With this
    // copy in place the line only names it (v2); otherwise the line carries the whole JSON (v1).
    v2 = copy_file_atomic(history_name, persisted_temp, persisted) != 0;
    if (!v2) {
      persist_failed = true;
      std::fprintf(stderr, "kestrom: failed to persist overlay capture snapshot %s\n", persisted);
    }
  }
  // The reason goes in unescaped, so callers must pass text without quotes, backslashes or control
  // characters.
  std::snprintf(head, sizeof head,
                "{\"schema\":\"kestrom overlay capture addendum v%d\",\"game\":\"%s\",\"session\":\"%s\","
                "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",",
                v2 ? 2 : 1, s_history_game_id, s_history_session, sequence, reason, (unsigned long long)h);
  std::string line = head;
  bool ok = true;
  if (v2) {
    line += "\"snapshot\":\"";
    append_escaped(&line, persisted);
    line += "\"}\n";
  } else {
    line += "\"captures\":";
    ok = append_minified(&line, history_name);
    line += "}\n";
  }
  ok = ok && append_line(line);
  if (!ok) {
    std::fprintf(stderr, "kestrom: failed to append overlay capture history %s\n", s_history_addendum);
    return;
  }
  // After a failed persist the signature is not remembered, so the next commit of the same content
  // tries the copy again, at the price of a second line.
  if (!persist_failed) {
    s_history_written = 1;
    s_history_last_sig = h;
  }
}

}  // namespace

int capture_store_set_path(const char* path) {
  if (path == nullptr || path[0] == '\0') path = "overlay_captures.json";
  const size_t n = std::strlen(path);
  if (n > kCapturePathMax) {
    std::fprintf(stderr, "kestrom: overlay capture path is too long (%zu bytes)\n", n);
    return 0;
  }
  std::lock_guard<std::mutex> lock(s_commit_mutex);
  std::memcpy(s_capture_path, path, n + 1);
  return 1;
}

const char* capture_store_path(void) { return s_capture_path; }

uint64_t capture_commit_temp(const char* temp, const char* reason, uint64_t generation, int* reported) {
  // Hashed before taking the lock, so that reading the file does not hold up other commits.
  const uint64_t h = capture_file_signature(temp);
  if (h == 0) {
    ::unlink(temp);
    return 0;
  }
  std::lock_guard<std::mutex> lock(s_commit_mutex);
  char history_name[kPathBuf];
  // Must come before the store is replaced, because the move uses up the temp.
  const bool history_ok = commit_history(temp, h, generation, history_name);
  bool store_ok = true;
  // With generation 7 in the store, a late 5 still gets its history file and addendum line, but
  // its temp is just removed here. An equal generation replaces the store.
  if (generation < s_latest_commit_seq) {
    ::unlink(temp);  // a newer snapshot already is the store
  } else if (capture_move_replacing(temp, s_capture_path)) {
    s_latest_commit_seq = generation;
  } else {
    ::unlink(temp);
    std::fprintf(stderr, "kestrom: ERROR: latest capture write failed: %s\n", s_capture_path);
    // Counted as not written, so the snapshot is written again later: the
    // compile script reads the store, not the history.
    store_ok = false;
  }
  // A failed history step yields 0 even when the store itself was replaced, and neither failure
  // reaches the addendum.
  if (!history_ok || !store_ok) {
    if (reported != nullptr) *reported = 1;
    return 0;
  }
  commit_addendum(history_name, reason, h);
  return h;
}

uint64_t write_and_commit_snapshot(const uint8_t* ram, const uint32_t* dispatch_bits, const uint32_t* exec_bits,
                                   const uint32_t* page_bits, const char* reason, uint64_t generation,
                                   int* reported) {
  char temp[kCapturePathMax + 48];
  {
    // The lock covers only reading the path; the slow JSON write runs without it. Process id and
    // generation keep concurrent temps apart, and the temp lies beside the store so that the
    // rename stays in one folder.
    std::lock_guard<std::mutex> lock(s_commit_mutex);
    if (s_capture_path[0] == '\0') return 0;
    std::snprintf(temp, sizeof temp, "%s.%lu.%llu.tmp", s_capture_path, process_id(),
                  (unsigned long long)generation);
  }
  if (!write_json_snapshot(temp, ram, dispatch_bits, exec_bits, page_bits, g_overlay_region_floor)) {
    const int err = errno;  // the write's reason, for the caller's message
    ::unlink(temp);
    errno = err;
    return 0;
  }
  return capture_commit_temp(temp, reason, generation, reported);
}

// Starts a new session: sequence and last signature are cleared, so with history on the next
// commit is logged even if its content was logged before. The persist folder is not created here
// and must exist, or copies into it fail.
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
  std::lock_guard<std::mutex> lock(s_commit_mutex);
  s_history_persist_dir[0] = '\0';
  s_history_sequence = 0;
  s_history_last_sig = 0;
  s_history_written = 0;
  s_history_enabled = enabled;
  if (game_id == nullptr || game_id[0] == '\0') game_id = "UNKNOWN";
  size_t n = 0;
  // Other characters become '_' and the name is cut at 63: "A B.1" gives "A_B_1".
  for (; game_id[n] != '\0' && n < kGameIdMax; ++n) {
    const unsigned char c = (unsigned char)game_id[n];
    s_history_game_id[n] = is_id_char(c) ? (char)c : '_';
  }
  s_history_game_id[n] = '\0';
  if (persist_dir != nullptr && persist_dir[0] != '\0')
    std::snprintf(s_history_persist_dir, sizeof s_history_persist_dir, "%s", persist_dir);
  build_addendum_path();
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char stamp[32] = "19700101T000000Z";
  if (::gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::snprintf(s_history_session, sizeof s_history_session, "%s-p%d", stamp, (int)::getpid());
  if (enabled) {
    const bool dir = s_history_persist_dir[0] != '\0';
    std::printf("kestrom: durable overlay capture history enabled (%s%s%s)\n", s_history_addendum,
                dir ? "; immutable dir=" : "", dir ? s_history_persist_dir : "");
    std::fflush(stdout);
  }
}

void capture_store_reset_for_tests(void) {
  std::lock_guard<std::mutex> lock(s_commit_mutex);
  s_latest_commit_seq = 0;
  s_history_enabled = 0;
  s_history_persist_dir[0] = '\0';
  s_history_sequence = 0;
  s_history_written = 0;
  s_history_last_sig = 0;
}
