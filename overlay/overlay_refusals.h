#pragma once
// Cache files the loader has refused: each refusal prints one line on
// standard error naming the file and the reason, and the file (by path,
// size, modification time, status time and inode) is not tried again until
// it changes, so a rescan neither reopens nor reports it again. Files that
// passed the interface check are remembered the same way. Any thread.
#include <sys/types.h>

#include <cstdint>
#include <ctime>

enum OverlayFileVerdict : int {
  OVERLAY_FILE_UNKNOWN = 0,  // never checked, or changed since
  OVERLAY_FILE_PASSED = 1,
  OVERLAY_FILE_REFUSED = 2,
};

// The remembered verdict of path as it is now.
OverlayFileVerdict overlay_file_verdict(const char* path);
// Remembers that path (as it is now) passed.
void overlay_file_passed(const char* path);
// Remembers the refusal of path and prints "kestrom: overlay: <reason>" (the
// reason names the file). A file that cannot be inspected is reported but
// not remembered.
void overlay_file_refused(const char* path, const char* reason);
// Prints a refusal that concerns no single file state (one line).
void overlay_report_refusal(const char* reason);

// What a change of a file changes: its size, its modification time, and (a
// new mode or owner, a file renamed over it) its status time and inode.
struct OverlayFileStamp {
  int64_t size;
  timespec mtime;
  timespec ctime;
  uint64_t inode;
};
// The stamp of path as it is now; false when it cannot be inspected.
bool overlay_file_stamp(const char* path, OverlayFileStamp* out);
bool overlay_file_stamp_equal(const OverlayFileStamp& a, const OverlayFileStamp& b);

// Forgets every verdict.
void overlay_file_verdicts_reset(void);
