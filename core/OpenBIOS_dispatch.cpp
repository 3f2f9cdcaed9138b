// The BIOS dispatch unit: the address table of the translated BIOS, its
// lookup, its dispatch pair and its backend record. No translated BIOS ships
// with this build, so the table is empty and every BIOS address goes to the
// interpreter path; a translated unit in generated/ replaces this file.
#include "core/dispatch.h"
#include "core/dispatch_tables.h"
#include "core/psx_bios_backend.h"

const PsxDispatchEntry* psx_bios_dispatch_find(uint32_t key) {
  uint32_t lo = 0;
  uint32_t hi = dispatch_table_count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    uint32_t a = dispatch_table[mid].address;
    if (a == key) return &dispatch_table[mid];
    if (a < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

void OpenBIOS_psx_dispatch(CPUState* ctx, uint32_t target) { psx_dispatch_impl(ctx, target, 0); }

void OpenBIOS_psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t expected_return) {
  psx_dispatch_impl(ctx, target, expected_return);
}

// Where this image keeps its shell and kernel copies; size and identity of
// the image are those of the file the user supplies.
static const PsxBiosImage kOpenBiosImage = {
    0x500,     // kbless_ram_lo
    0x4BA0,    // kbless_ram_hi
    0x1E4D4,   // kbless_rom_off
    0x30000,   // shell_entry_phys
    0,         // deliver_event_ret: call-level emulation unavailable
    524288,    // size
    0,         // crc32
    0,         // image_wordsum
    "",        // sha256
    "OPENBIOS",
    1,         // bundled
};

extern const PsxBiosBackend OpenBIOS_psx_bios_backend = {
    &kOpenBiosImage, OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call, nullptr, 0, "", "OPENBIOS",
};

void psx_cps_mark_bios_ctor(void) { g_psx_cps_mode = 1; }

namespace {
struct MarkBiosUnit {
  MarkBiosUnit() { psx_cps_mark_bios_ctor(); }
} s_mark_bios_unit;
}  // namespace
