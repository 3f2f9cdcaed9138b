#pragma once
// The freeze dumps' output: text formatted straight into one caller-owned
// buffer and written to a file descriptor with write(2) whenever it fills,
// so a dump allocates nothing and takes no stdio lock (the fatal dump may run
// inside a crash-signal handler). Also the relaxed word copies every reader
// of the emulation's memory from another thread goes through.
#include <cstddef>
#include <cstdint>

struct FreezeDumpFile {
  int fd;
  char* buf;
  size_t cap;
  size_t len;
  bool failed;  // a write failed or a piece was larger than the buffer
};

// A file writing to fd through buf (cap bytes).
FreezeDumpFile freeze_dump_file(int fd, char* buf, size_t cap);
void freeze_dump_put(FreezeDumpFile* f, const char* s);
void freeze_dump_printf(FreezeDumpFile* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Writes out what is buffered; false once anything failed.
bool freeze_dump_flush(FreezeDumpFile* f);

// Copies bytes (a multiple of 4, both 4-aligned) one word at a time with
// relaxed atomic loads: a record another thread may be writing is read as
// whole words, a snapshot whose fields need not agree, never a data race.
void diag_relaxed_copy(void* dst, const void* src, size_t bytes);
// The same, storing each word with a relaxed atomic store.
void diag_relaxed_publish(void* dst, const void* src, size_t bytes);

template <typename T>
inline T diag_relaxed(const T& v) {
  return __atomic_load_n(&v, __ATOMIC_RELAXED);
}
