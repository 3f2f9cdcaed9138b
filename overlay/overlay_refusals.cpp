/*
 * Keeps one verdict per path together with the stamp the file had when it was judged. A lookup
 * takes a fresh stamp and gives the verdict only when the two are equal, so a changed or replaced
 * file becomes unknown without being removed from the map. One mutex guards the map, and the file
 * is inspected before the mutex is taken.
 */
#include "overlay/overlay_refusals.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct FileState {
  OverlayFileStamp stamp;
  OverlayFileVerdict verdict;
};

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::mutex s_lock;
std::unordered_map<std::string, FileState> s_files;

void remember(const char* path, OverlayFileVerdict verdict) {
  FileState now{};
  // If the file cannot be inspected, an earlier entry stays as it is; it counts again only if its
  // stamp matches.
  if (!overlay_file_stamp(path, &now.stamp)) return;
  now.verdict = verdict;
  std::lock_guard<std::mutex> hold(s_lock);
  s_files[path] = now;
}

}  // namespace

bool overlay_file_stamp(const char* path, OverlayFileStamp* out) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return false;
  *out = OverlayFileStamp{(int64_t)st.st_size, st.st_mtim, st.st_ctim, (uint64_t)st.st_ino};
  return true;
}

bool overlay_file_stamp_equal(const OverlayFileStamp& a, const OverlayFileStamp& b) {
  // The status time catches a file rewritten at the same size whose modification time was then set
  // back.
  return a.size == b.size && a.inode == b.inode && same_time(a.mtime, b.mtime) && same_time(a.ctime, b.ctime);
}

OverlayFileVerdict overlay_file_verdict(const char* path) {
  OverlayFileStamp now;
  if (!overlay_file_stamp(path, &now)) return OVERLAY_FILE_UNKNOWN;
  std::lock_guard<std::mutex> hold(s_lock);
  const auto it = s_files.find(path);
  if (it == s_files.end() || !overlay_file_stamp_equal(it->second.stamp, now)) return OVERLAY_FILE_UNKNOWN;
  return it->second.verdict;
}

void overlay_file_passed(const char* path) { remember(path, OVERLAY_FILE_PASSED); }

void overlay_file_refused(const char* path, const char* reason) {
  remember(path, OVERLAY_FILE_REFUSED);
  overlay_report_refusal(reason);
}

void overlay_report_refusal(const char* reason) {
  std::fprintf(stderr, "kestrom: overlay: %s\n", reason != nullptr ? reason : "refused");
  std::fflush(stderr);
}

void overlay_file_verdicts_reset(void) {
  std::lock_guard<std::mutex> hold(s_lock);
  s_files.clear();
}
