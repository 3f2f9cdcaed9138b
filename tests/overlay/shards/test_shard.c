/* A shard as the compile script would build it, cut down to what the tests
 * look at: the interface exports, one guest function that counts cycles it
 * charges only when flushed, and helpers through which a test calls the
 * callback table the way generated code does. SHARD_ABI sets the interface
 * number it answers. */
#include "overlay/overlay_abi.h"

#ifndef SHARD_ABI
#define SHARD_ABI OVERLAY_ABI_VERSION
#endif

static const OverlayCallbacks* s_cb;
static uint32_t s_pending;
static uint32_t s_init_calls;

int32_t overlay_abi(void) { return SHARD_ABI; }

#ifdef SHARD_PAIR_ID
uint64_t overlay_pair_id(void) { return SHARD_PAIR_ID; }
#endif

#ifndef SHARD_NO_INIT
void overlay_init(const OverlayCallbacks* callbacks) {
  s_cb = callbacks;
  s_init_calls++;
}
#endif

#ifndef SHARD_NO_FLUSH
void overlay_flush_cycles(void) {
  const uint32_t n = s_pending;
  s_pending = 0;
  if (n != 0) s_cb->advance_cycles(n);
}
#endif

/* The guest function at 0x80010000: its block costs 23 cycles, counted now
 * and charged at the next flush. */
void func_80010000(struct CPUState* ctx) {
  (void)ctx;
  s_pending += 23;
}

#ifdef SHARD_EXTRA
/* More guest functions, and exports that only look like one: a name with
 * seven hex digits and an address of 0. */
void func_80010100(struct CPUState* ctx) { (void)ctx; s_pending += 1; }
void func_80010200(struct CPUState* ctx) { (void)ctx; s_pending += 2; }
void func_8001030(struct CPUState* ctx) { (void)ctx; }
void func_00000000(struct CPUState* ctx) { (void)ctx; }
#endif

/* ---- test helpers ---- */

const OverlayCallbacks* shard_seen_table(void) { return s_cb; }
uint32_t shard_init_calls(void) { return s_init_calls; }
uint32_t shard_pending(void) { return s_pending; }
void shard_charge(uint32_t cycles) { s_cb->advance_cycles(cycles); }
void shard_gte_write(struct CPUState* ctx, uint32_t reg, uint32_t value) { s_cb->gte_write_data(ctx, reg, value); }
uint32_t shard_gte_read(struct CPUState* ctx, uint32_t reg) { return s_cb->gte_read_data(ctx, reg); }
int32_t shard_ws_x_margin(void) { return s_cb->ws_x_margin(); }
int32_t shard_ws_backdrop_x(int32_t x) { return s_cb->ws_backdrop_x(x); }
void shard_bad_entry(struct CPUState* ctx, int32_t owner, uint32_t address) {
  s_cb->native_bad_entry(ctx, owner, address);
}
