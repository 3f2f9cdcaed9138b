#pragma once
// What the hand-written guest units of the dispatch tests observed.
#include <cstdint>

struct GuestUnitLog {
  uint32_t a_entries;            // func_80020000 started at its entry
  uint32_t long_entries;         // func_800243E4
  uint32_t never_native_entries; // func_80025000 (range count 0)
  uint32_t zero_entries;         // func_80027000
  uint32_t lost_entries;         // func_80027100
  uint32_t y_entries;            // func_80027200
  uint32_t e_entries;            // func_80027400
  uint32_t t_entries;            // func_80027700
  uint32_t probe_entries;        // func_80028000
  uint64_t probe_cycle;          // psx_get_cycle_count() when the probe was entered
  uint32_t probe_t0;
  uint32_t bios_b0_entries;
  uint32_t kernel_entries;
  uint32_t rom_entries;          // OpenBIOS_func_1FC00000 started at its entry
  uint32_t host_entries;
  uint32_t host_bail_seen;       // g_psx_call_bail after the nested call returned
  uint32_t host_pc_after;
  uint32_t shell_entries;
  uint64_t clock_after_fetch;    // func_800243E4: psx_cycle_count after its first fetch
  uint64_t clock_at_block_end;   // ... and just before its block end
  uint32_t batch_at_block_end;
  int32_t defer_inside;
};

extern GuestUnitLog g_unit_log;
