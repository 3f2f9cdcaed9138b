#pragma once
// The host-side half of the run report: the faulting context ("seh" member)
// and the scan of the native stack for return addresses into the program's own
// code ("native_stack" member). Everything here is safe inside a signal
// handler: memory is only read where /proc/self/maps says it is readable, and
// all state lives in static storage.
#include <cstddef>
#include <cstdint>

#include "debug/crash_text.h"

struct PsxExceptionRecord;

struct CrashMapping {
  uint64_t start;
  uint64_t end;
  uint64_t offset;
  bool readable;
  bool executable;
  const char* path;  // "" for anonymous mappings
};

// Reads the program's own .text bounds now, so that a later dump inside a
// signal handler finds them ready.
void crash_native_prepare(void);

// Reads n bytes at offset off of a file, retrying short and interrupted
// reads; false when the file ends first or fails. Safe in a signal handler.
bool pread_all(int fd, void* dst, size_t n, uint64_t off);

// Reads /proc/self/maps into static storage; returns the number of mappings.
int crash_maps_snapshot(void);
// The mapping holding addr in the last snapshot, or null.
const CrashMapping* crash_maps_find(uint64_t addr);

// Appends the members of the "seh" object (without its braces).
void crash_write_seh_members(CrashReportBuf& out, CrashText& piece, const PsxExceptionRecord& rec);
// Appends the whole "native_stack" member and its trailing ",\n". The walk
// starts at the exception context's stack pointer, or at the caller's own
// stack when rec is null.
void crash_write_native_stack(CrashReportBuf& out, CrashText& piece, const PsxExceptionRecord* rec);
