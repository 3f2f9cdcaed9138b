#pragma once
// File steps of the capture store's commit. Files are read, copied and
// compared in blocks of 64 KiB; a replacing move is a rename followed by a
// flush of the folder, so the new name survives a crash.
#include <cstdint>

// Copies from into to (created or truncated), flushed to disk. On failure to
// is removed. 1 on success.
int capture_copy_file(const char* from, const char* to);
// 1 when both files can be read and hold the same bytes.
int capture_files_equal(const char* a, const char* b);
// Moves from onto to, replacing it, and flushes to's folder. 1 on success.
int capture_move_replacing(const char* from, const char* to);
// Copies from to temp, then moves temp onto to; temp is removed on failure.
int copy_file_atomic(const char* from, const char* temp, const char* to);
// 1 when a file or folder of that name exists.
int capture_path_exists(const char* path);
