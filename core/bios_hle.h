#pragma once
// BIOS high-level emulation on top of the translated (or interpreted) BIOS:
// the one-time skip of the BIOS shell, the kernel's event calls served
// directly for images that provide the anchor they need, and a ring that
// records every call through the A0, B0 and C0 vectors.
#include <cstdint>

#include "core/cpu_state.h"

enum : uint32_t {
  PSX_HLE_RING_SIZE = 16384,
  PSX_HLE_FOLD_WINDOW = 8,  // newest entries a repeat may fold into
  PSX_HLE_STATUS_RECORDED = 0,
  PSX_HLE_STATUS_SERVED = 1,
  PSX_HLE_STATUS_SHELL_SKIPPED = 2,
};

struct PsxHleRingEntry {
  uint64_t seq;          // sequence number of the first occurrence
  uint64_t first_cycle;
  uint64_t last_cycle;   // cycle of the latest repeat
  uint32_t target;       // 0xA0, 0xB0, 0xC0 or the shell anchor
  uint32_t function;     // t1 at the call (0 for the shell)
  uint32_t args[4];      // a0-a3
  uint32_t ra;
  uint32_t result;       // v0 given by the emulation (0 when not served)
  uint32_t repeats;      // identical consecutive calls folded in (starts at 1)
  uint32_t tcb;          // current thread at the call
  uint8_t status;        // PSX_HLE_STATUS_*
  uint8_t in_exception;  // a handler was running
};

// Call-level emulation on when call is requested and the active image has a
// DeliverEvent anchor (boot skip then as requested, given a shell anchor);
// otherwise only the boot skip, when requested and the image has a shell
// anchor. Installs or removes the dispatcher's hook and re-arms the skip.
void psx_bios_hle_configure(uint32_t call_hle, uint32_t boot_skip);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
// Boot skip on and the game not started yet.
int psx_bios_hle_boot_turbo_active(void);
// "HLE (LLE fallback)" with call-level emulation, else "LLE (recompiled BIOS)".
const char* psx_bios_hle_backend_name(void);

// The dispatcher's hook for the physical target: 1 when the call was served
// (the dispatcher continues at r31), else 0.
int bios_hle_dispatch(CPUState* ctx, uint32_t target);

// The call ring: the next sequence number, and the entry of seq while the
// ring still holds it (below the next number, at most 16,384 behind), else null.
uint64_t psx_hle_ring_seq(void);
const PsxHleRingEntry* psx_hle_ring_entry(uint64_t seq);
