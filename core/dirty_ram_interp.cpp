#include "core/dirty_ram_interp.h"

#include "core/dispatch_tables.h"

// Until the interpreter is built, the fallback serves only translated game
// code whose text is intact and declines everything else.
int dirty_ram_dispatch(CPUState* ctx, uint32_t target, uint32_t) {
  if (psx_game_text_native_ok(target) && psx_dispatch_game_compiled(ctx, target)) return 1;
  return 0;
}

int psx_slice_block_impl(CPUState*, uint32_t, uint32_t, int) { return 0; }
void dirty_ram_ld_delay_discard(void) {}
void dirty_ram_irq_ambient_resync_after_restore(void) {}
