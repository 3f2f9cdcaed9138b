// Kernel bless: verifies the BIOS kernel's low-RAM copy against the ROM, one
// kernel function at a time, before its generated code may run.
#include "core/kernel_bless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env_switch.h"
#include "core/memory.h"
#include "core/psx_bios_backend.h"

int kbless_enabled = -1;
uint8_t kbless_state[PSX_KBLESS_MAX_ROWS];
uint64_t kbless_invalidations = 0;
uint64_t kbless_mismatches = 0;
uint64_t kbless_verifies = 0;
uint64_t kbless_native_hits = 0;

static uint32_t s_kb_lo = 0;
static uint32_t s_kb_span = 0;
static uint32_t s_kb_rom_off = 0;
static uint32_t s_kb_max_body = 0;  // longest kernel function, bounds the write scan
static int s_env_kernel_bless = -1;  // PSX_KERNEL_BLESS: off only when it begins with "0"

namespace {

uint32_t row_count() {
  return psx_bios_kernel_body_count < PSX_KBLESS_MAX_ROWS ? psx_bios_kernel_body_count : PSX_KBLESS_MAX_ROWS;
}

bool env_allows_bless() { return psx_env_on_unless_0(s_env_kernel_bless, "PSX_KERNEL_BLESS"); }

void decide() {
  kbless_enabled = 0;
  if (!env_allows_bless() || psx_bios_kernel_body_count > PSX_KBLESS_MAX_ROWS) return;
  const PsxBiosImage& img = psx_bios_image;
  if (img.kbless_ram_hi <= img.kbless_ram_lo) return;
  const uint32_t span = img.kbless_ram_hi - img.kbless_ram_lo;
  if (uint64_t(img.kbless_rom_off) + span > PSX_BIOS_ROM_SIZE) {
    std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                 img.kbless_rom_off, span, unsigned(PSX_BIOS_ROM_SIZE));
    std::exit(1);
  }
  s_kb_lo = img.kbless_ram_lo;
  s_kb_span = span;
  s_kb_rom_off = img.kbless_rom_off;
  s_kb_max_body = 0;
  for (uint32_t i = 0; i < row_count(); i++) {
    const PsxKernelBody& b = psx_bios_kernel_bodies[i];
    if (b.end > b.start && b.end - b.start > s_kb_max_body) s_kb_max_body = b.end - b.start;
  }
  kbless_enabled = 1;
}

bool in_window(uint32_t offset) { return offset - s_kb_lo < s_kb_span; }

// A row whose function lies inside the window and inside RAM; any other row
// is never verified, so no comparison leaves the RAM or ROM arrays.
bool row_in_window(const PsxKernelBody& b) {
  return b.start >= s_kb_lo && b.start <= b.end && b.end - s_kb_lo <= s_kb_span && b.end <= PSX_RAM_SIZE;
}

bool matches_rom(const PsxKernelBody& b) {
  if (!row_in_window(b)) return false;
  return std::memcmp(ram + b.start, bios_rom + s_kb_rom_off + (b.start - s_kb_lo), b.end - b.start) == 0;
}

// Index of the row entered at addr, or -1.
int find_row(uint32_t addr) {
  uint32_t lo = 0;
  uint32_t hi = row_count();
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const uint32_t e = psx_bios_kernel_bodies[mid].entry;
    if (e == addr) return int(mid);
    if (e < addr) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return -1;
}

// First row whose entry is at least addr.
uint32_t lower_bound(uint32_t addr) {
  uint32_t lo = 0;
  uint32_t hi = row_count();
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (psx_bios_kernel_bodies[mid].entry < addr) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void reset_all_rows_counted() {
  for (uint32_t i = 0; i < row_count(); i++) {
    if (kbless_state[i] != PSX_KBLESS_UNKNOWN) {
      kbless_state[i] = PSX_KBLESS_UNKNOWN;
      kbless_invalidations++;
    }
  }
}

}  // namespace

int psx_kernel_bless_dispatchable(uint32_t addr) {
  if (kbless_enabled < 0) decide();
  if (kbless_enabled != 1 || !in_window(addr)) return 0;
  const int row = find_row(addr);
  if (row < 0) return 0;
  switch (kbless_state[row]) {
    case PSX_KBLESS_VERIFIED:
      kbless_native_hits++;
      return 1;
    case PSX_KBLESS_MISMATCHED:
      return 0;
    default:
      break;
  }
  kbless_verifies++;
  if (!matches_rom(psx_bios_kernel_bodies[row])) {
    kbless_state[row] = PSX_KBLESS_MISMATCHED;
    kbless_mismatches++;
    return 0;
  }
  kbless_state[row] = PSX_KBLESS_VERIFIED;
  kbless_native_hits++;
  return 1;
}

void psx_kernel_bless_note_range(uint32_t offset, uint32_t len) {
  if (kbless_enabled != 1 || len == 0) return;
  const uint64_t end = uint64_t(offset) + len;
  const uint32_t last = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(end);
  if (last <= s_kb_lo || offset >= s_kb_lo + s_kb_span) return;
  reset_all_rows_counted();
}

void kbless_note_write(uint32_t offset) {
  const uint32_t count = row_count();
  if (kbless_enabled != 1 || !in_window(offset) || count == 0) return;
  // A row containing offset has its entry inside the same function, so within
  // the longest function's length of offset on either side.
  const uint32_t from = offset > s_kb_max_body ? offset - s_kb_max_body : 0;
  for (uint32_t i = lower_bound(from); i < count; i++) {
    const PsxKernelBody& b = psx_bios_kernel_bodies[i];
    if (b.entry - from > 2 * s_kb_max_body) break;
    if (b.start <= offset && offset < b.end && kbless_state[i] != PSX_KBLESS_UNKNOWN) {
      kbless_state[i] = PSX_KBLESS_UNKNOWN;
      kbless_invalidations++;
    }
  }
}

void psx_kernel_bless_stats(PsxKernelBlessStats* out) {
  if (out == nullptr) return;
  *out = {};
  out->body_count = psx_bios_kernel_body_count;
  for (uint32_t i = 0; i < row_count(); i++) {
    if (kbless_state[i] == PSX_KBLESS_VERIFIED) out->rows_verified++;
    if (kbless_state[i] == PSX_KBLESS_MISMATCHED) out->rows_mismatched++;
  }
  out->native_hits = kbless_native_hits;
  out->verify_runs = kbless_verifies;
  out->invalidations = kbless_invalidations;
}

void psx_kernel_bless_resync_after_restore(void) { std::memset(kbless_state, 0, sizeof kbless_state); }

void psx_kernel_bless_reset_for_boot(void) {
  kbless_enabled = -1;
  s_kb_lo = 0;
  s_kb_span = 0;
  s_kb_rom_off = 0;
  s_kb_max_body = 0;
  std::memset(kbless_state, 0, sizeof kbless_state);
}
