#pragma once
// The callback table every shard receives, the widescreen entry points that
// start-up hands over for it, and the two table functions the loader itself
// owns: calls from shard code back into the dispatcher, and the report of an
// entry address a shard function has no block for.
#include <cstdint>

#include "overlay/overlay_abi.h"

// The widescreen hooks of the shard table. They belong to the GPU's
// widescreen layer, which the overlay library sits below: start-up fills this
// table (as the machine assembly fills the core's ports) before the loader is
// initialised, and the loader copies it into the callback table.
struct OverlayWsHooks {
  int32_t (*backdrop_x)(int32_t x);
  int32_t (*x_margin)(void);
  void (*sprite_tag)(CPUState* ctx);
  int32_t (*backdrop_value)(int32_t value, int add_side, int offset);
  int32_t (*player_x_bound)(int32_t b);
  int32_t (*depth_bound)(int32_t b);
  int32_t (*plane_nx)(int32_t n);
  int32_t (*xclip_bound)(int32_t b);
  uint32_t (*cull_keep_result)(uint32_t plain, uint32_t forced);
  uint32_t (*aspect_cone_result)(uint32_t address, uint32_t plain, uint32_t object, int32_t x, int32_t z, int32_t y);
  int32_t (*angle_widen)(int32_t angle);
};
// Keeps the table (null: none; the widescreen slots then stay null).
void overlay_set_ws_hooks(const OverlayWsHooks* hooks);

// Writes all 43 slots in one go from the core's entry points, the GTE port of
// the machine ports, the execution-hook table's precision entries and the
// widescreen table above. Called by overlay_loader_init before the cache is
// scanned; nothing writes the table afterwards.
void overlay_callbacks_fill(void);
// The table handed to every shard's overlay_init.
const OverlayCallbacks* overlay_callbacks(void);

// Slot 0: a call from shard code to another guest function, made through the
// dispatcher with the crossing noted before and after.
void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_pc);

// Slot 16: a shard was entered at an address it has no block for. The
// dispatcher reads and clears g_native_bad_entry after the shard returns and
// lets the interpreter run the address.
extern int g_native_bad_entry;
void psx_native_bad_entry(CPUState* ctx, int32_t owner, uint32_t address);
// The last bad entry's owner and address and the count so far (each may be null).
void overlay_loader_bad_entry_stats(int32_t* owner, uint32_t* address, uint64_t* count);
