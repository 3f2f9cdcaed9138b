// Execution probes in their resting state: no site counting, no armed
// call/return window and no instruction-log freeze.
#include "core/exec_probes.h"

DirtyRamSiteCounter g_site_interp = {0, 0xFFFFFFFFu};
DirtyRamSiteCounter g_site_dd954 = {0, 0xFFFFFFFFu};
DirtyRamSiteCounter g_site_dd264 = {0, 0xFFFFFFFFu};

void dirty_ram_site_count(DirtyRamSiteCounter*) {}
int callret_armed(void) { return 0; }
int callret_in_window(uint32_t) { return 0; }
uint32_t callret_begin(const CPUState*, uint32_t, uint32_t) { return 0; }
void callret_end(uint32_t, const CPUState*, uint32_t) {}
void dirty_ram_insn_freeze_note(uint32_t) {}
