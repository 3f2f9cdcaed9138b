#pragma once
// Committing a written store file: the content-addressed history beside the
// store, the replace of the store itself (a snapshot older than the one the
// store holds never replaces it) and, with durable history on, the addendum
// line. One lock serialises all three across the writer threads.
#include <cstdint>

enum : uint32_t { kCapturePathMax = 767 };

// Stores the path (null or empty: "overlay_captures.json"); 0 when longer
// than kCapturePathMax bytes.
int capture_store_set_path(const char* path);
// The store path; empty until one is set.
const char* capture_store_path(void);

// Commits the temp file with the reason and generation: the signature, or 0
// (the temp removed) when it could not be read, the history step failed or
// the store could not be replaced. The last two print their own line and set
// *reported (when given), so that a caller does not report them again.
uint64_t capture_commit_temp(const char* temp, const char* reason, uint64_t generation, int* reported = nullptr);
// Writes the store file for the buffers to this process's temp for the
// generation and commits it; the signature, or 0 (errno holds the reason of
// a failed write; *reported as for the commit).
uint64_t write_and_commit_snapshot(const uint8_t* ram, const uint32_t* dispatch_bits, const uint32_t* exec_bits,
                                   const uint32_t* page_bits, const char* reason, uint64_t generation,
                                   int* reported = nullptr);

// Forgets the generation the store holds and the history configuration, so
// a test starts from a new store.
void capture_store_reset_for_tests(void);
