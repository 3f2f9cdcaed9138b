#include "overlay/overlay_refusals.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// What a change of the file changes: its size, its modification time, and
// (a new mode or owner, a file renamed over it) its status time and inode.
struct FileState {
  int64_t size;
  timespec mtime;
  timespec ctime;
  uint64_t inode;
  OverlayFileVerdict verdict;
};

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::mutex s_lock;
std::unordered_map<std::string, FileState> s_files;

bool state_of(const char* path, FileState* out) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return false;
  *out = FileState{(int64_t)st.st_size, st.st_mtim, st.st_ctim, (uint64_t)st.st_ino, OVERLAY_FILE_UNKNOWN};
  return true;
}

void remember(const char* path, OverlayFileVerdict verdict) {
  FileState now;
  if (!state_of(path, &now)) return;
  now.verdict = verdict;
  std::lock_guard<std::mutex> hold(s_lock);
  s_files[path] = now;
}

}  // namespace

OverlayFileVerdict overlay_file_verdict(const char* path) {
  FileState now;
  if (!state_of(path, &now)) return OVERLAY_FILE_UNKNOWN;
  std::lock_guard<std::mutex> hold(s_lock);
  const auto it = s_files.find(path);
  if (it == s_files.end()) return OVERLAY_FILE_UNKNOWN;
  const FileState& was = it->second;
  if (was.size != now.size || was.inode != now.inode || !same_time(was.mtime, now.mtime) ||
      !same_time(was.ctime, now.ctime))
    return OVERLAY_FILE_UNKNOWN;
  return was.verdict;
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
