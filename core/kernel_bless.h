#pragma once
// Kernel bless: the BIOS copies its kernel from ROM into low RAM, and the
// generated BIOS code for those functions may run only while the RAM copy
// still equals the ROM bytes. Each kernel function is compared once and then
// answered from its row state until a store into it.
#include <cstdint>

enum : uint32_t {
  PSX_KBLESS_MAX_ROWS = 4096,
  PSX_KBLESS_UNKNOWN = 0,
  PSX_KBLESS_VERIFIED = 1,
  PSX_KBLESS_MISMATCHED = 2,
};

extern int kbless_enabled;  // -1 not yet decided, 0 off, 1 on
extern uint8_t kbless_state[PSX_KBLESS_MAX_ROWS];
extern uint64_t kbless_invalidations;
extern uint64_t kbless_mismatches;
extern uint64_t kbless_verifies;
extern uint64_t kbless_native_hits;

struct PsxKernelBlessStats {
  uint64_t body_count;
  uint64_t rows_verified;
  uint64_t rows_mismatched;
  uint64_t native_hits;
  uint64_t verify_runs;
  uint64_t invalidations;
};

// 1 when the kernel function entered at the physical RAM address addr may run
// as generated BIOS code. The first call decides whether blessing is on; a
// window that does not fit in the ROM is fatal.
int psx_kernel_bless_dispatchable(uint32_t addr);
// Sends every verified or mismatched row back to unknown when [offset,
// offset + len) overlaps the kernel window.
void psx_kernel_bless_note_range(uint32_t offset, uint32_t len);
// The per-store invalidation: rows whose function contains offset.
void kbless_note_write(uint32_t offset);
void psx_kernel_bless_stats(PsxKernelBlessStats* out);
void psx_kernel_bless_resync_after_restore(void);
void psx_kernel_bless_reset_for_boot(void);
