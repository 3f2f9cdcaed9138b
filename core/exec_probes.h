#pragma once
// Execution probes at the seams between interpreted and native execution:
// per-frame counters of watched call sites, the call/return ring of
// interpreted JALR instructions and the instruction-log freeze.
#include <cstdint>

struct CPUState;

// Per-frame call counter of one site.
struct DirtyRamSiteCounter {
  uint32_t calls_this_frame;
  uint32_t frame;
};
extern DirtyRamSiteCounter g_site_interp;  // 0x8001A954 entered from the interpreter
extern DirtyRamSiteCounter g_site_dd954;   // 0x8001A954 reached by the fallback dispatcher
extern DirtyRamSiteCounter g_site_dd264;   // 0x80046264 reached by the fallback dispatcher
void dirty_ram_site_count(DirtyRamSiteCounter* counter);

// Call/return ring: armed while its window of call sites is not empty.
int callret_armed(void);
// 1 when pc lies in the armed window.
int callret_in_window(uint32_t pc);
// Takes the next entry for a call from pc to target; returns its index.
uint32_t callret_begin(const CPUState* ctx, uint32_t pc, uint32_t target);
void callret_end(uint32_t index, const CPUState* ctx, uint32_t outcome);

// The fallback dispatcher entered a capture candidate at target.
void dirty_ram_insn_freeze_note(uint32_t target);
