#pragma once
// Fingerprints of native calls: with PSX_OVERLAY_FP_LOG on, every call the
// fallback dispatcher or the unit call makes into native or interpreted RAM
// code leaves a record of the registers before and after it, with a CRC-32 of
// each set, in a ring of the last 65,536 calls that can be written out as
// JSON to compare two runs call by call.
#include <cstdint>

#include "core/exec_hooks.h"

struct CPUState;

using OverlayRegSnap = ExecRegSnap;

enum : uint32_t { kFingerprintSlots = 65536 };

struct FingerprintRecord {
  uint64_t seq;
  uint64_t cycle;
  uint32_t addr;  // low 29 bits
  uint32_t in_crc;
  uint32_t out_crc;
  uint32_t native;
  uint32_t regs_in[34];  // r0..r31, HI, LO
  uint32_t regs_out[34];
};
static_assert(sizeof(FingerprintRecord) == 304, "fingerprint records are 304 bytes");

// The switch: PSX_OVERLAY_FP_LOG set and not beginning with "0", read once.
int overlay_fp_enabled(void);
// Copies r0..r31, HI and LO.
void overlay_regs_snap(OverlayRegSnap* snapshot, const CPUState* ctx);
// Writes the next record (registers before from the snapshot, after from the
// CPU state) and returns its out CRC.
uint32_t overlay_fp_log(uint32_t addr, const OverlayRegSnap* snapshot, const CPUState* ctx, int native);
// IEEE CRC-32 over r1..r31, HI and LO (132 bytes, little-endian).
uint32_t overlay_regs_crc(const CPUState* ctx);

// Records written so far (the ring holds the last 65,536), and one of them by
// sequence number (null when it is no longer or not yet held).
uint64_t overlay_fp_count(void);
const FingerprintRecord* overlay_fp_record(uint64_t seq);

// Writes the held records, oldest first, as a JSON array to path: the number
// written, or -1 when the file cannot be opened or written (a partly written
// file is removed).
int overlay_loader_write_fp_file(const char* path);
