#pragma once
// The capture store file: a JSON list of the regions of a snapshot in which
// code ran, each with its bytes (Base64) and its executed and dispatch-entry
// addresses, and the signature that names a store version.
#include <cstdint>

// Writes the store file for the snapshot buffers to path, in three page
// windows: [0, 16), [16, F) and [F, 512) with F = region_floor >> 12. 1 when
// every byte was written, flushed to disk and the file closed.
int write_json_snapshot(const char* path, const uint8_t* ram, const uint32_t* dispatch_bits,
                        const uint32_t* exec_bits, const uint32_t* page_bits, uint32_t region_floor);

// FNV-1a 64 (prime 0x100000001B3, basis 0x14650FB0739D0383) over a file's
// bytes; 0 when it cannot be opened or read.
uint64_t capture_file_signature(const char* path);
uint64_t capture_signature_update(uint64_t h, const uint8_t* data, uint64_t size);
constexpr uint64_t kCaptureSignatureBasis = 0x14650FB0739D0383ull;
