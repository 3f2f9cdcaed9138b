#pragma once
/* The native shard interface: what every shard library exports and the one
 * table of runtime entry points it receives. A shard links against nothing of
 * the program; everything it reaches goes through OverlayCallbacks, handed to
 * its overlay_init once, right after loading. The header is plain C so that a
 * shard's own sources can include it; slot order and names never change
 * without a new interface number. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The interface number: overlay_abi of a shard must return it. The cache's
 * preflight marker file carries it too. */
#define OVERLAY_ABI_VERSION 21

/* Export names. A function export is "func_" and the guest address in KSEG0
 * form as exactly 8 upper-case hex digits. */
#define OVERLAY_EXPORT_ABI "overlay_abi"
#define OVERLAY_EXPORT_PAIR_ID "overlay_pair_id"
#define OVERLAY_EXPORT_INIT "overlay_init"
#define OVERLAY_EXPORT_FLUSH "overlay_flush_cycles"
#define OVERLAY_EXPORT_FUNC_PREFIX "func_"
#define OVERLAY_EXPORT_FUNC_LEN 13

struct CPUState;

/* The five precision-geometry hooks, in the order shards index them. */
typedef struct OverlayPgxpHooks {
  void (*load)(struct CPUState* ctx, uint32_t insn, uint32_t address, uint32_t value);
  void (*store)(struct CPUState* ctx, uint32_t insn, uint32_t address, uint32_t value);
  void (*alu)(struct CPUState* ctx, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
  void (*muldiv)(struct CPUState* ctx, uint32_t insn, uint32_t hi, uint32_t lo);
  void (*cop2)(struct CPUState* ctx, uint32_t insn, uint32_t value, uint32_t address);
} OverlayPgxpHooks;

/* 43 pointer-sized slots, in this order. Slot 7 is always null; slots 9, 10,
 * 11 and 42 hold addresses of data, every other slot a function. */
typedef struct OverlayCallbacks {
  /* 0 */ void (*dispatch_call_probed)(struct CPUState* ctx, uint32_t target, uint32_t return_pc);
  /* 1 */ void (*ci)(struct CPUState* ctx);
  /* 2 */ void (*ci_at)(struct CPUState* ctx, uint32_t next_pc);
  /* 3 */ void (*advance_cycles)(uint32_t cycles);
  /* 4 */ uint64_t (*gte_execute)(struct CPUState* ctx, uint32_t command);
  /* 5 */ int (*syscall)(struct CPUState* ctx);
  /* 6 */ void (*unknown_dispatch)(struct CPUState* ctx, uint32_t target, uint32_t key);
  /* 7 */ void* reserved;
  /* 8 */ uint32_t (*restore_state_escape)(void);
  /* 9 */ uint32_t* call_bail;
  /* 10 */ uint64_t* bail_first;
  /* 11 */ uint64_t* bail_resolved;
  /* 12 */ int32_t (*ws_backdrop_x)(int32_t x);
  /* 13 */ int32_t (*ws_x_margin)(void);
  /* 14 */ void (*ws_sprite_tag)(struct CPUState* ctx);
  /* 15 */ int32_t (*ws_backdrop_value)(int32_t value, int add_side, int offset);
  /* 16 */ void (*native_bad_entry)(struct CPUState* ctx, int32_t owner, uint32_t address);
  /* 17 */ uint32_t (*load_word_slow)(struct CPUState* ctx, uint32_t address, uint32_t rt, uint32_t mask);
  /* 18 */ uint32_t (*load_half_slow)(struct CPUState* ctx, uint32_t address, uint32_t rt, uint32_t mask);
  /* 19 */ uint32_t (*load_byte)(struct CPUState* ctx, uint32_t address, uint32_t rt, uint32_t mask);
  /* 20 */ uint32_t (*lwc2_read)(struct CPUState* ctx, uint32_t address);
  /* 21 */ void (*icache_fetch)(struct CPUState* ctx, uint32_t address);
  /* 22 */ void (*muldiv_set)(struct CPUState* ctx, uint32_t cycles);
  /* 23 */ void (*muldiv_stall)(struct CPUState* ctx);
  /* 24 */ uint32_t (*mult_latency_s)(int32_t operand);
  /* 25 */ uint32_t (*mult_latency_u)(uint32_t operand);
  /* 26 */ void (*gte_stall)(struct CPUState* ctx);
  /* 27 */ void (*gte_read)(struct CPUState* ctx, uint32_t dest);
  /* 28 */ int (*slice_block)(struct CPUState* ctx, uint32_t block_pc, uint32_t instruction_count, int force);
  /* 29 */ uint32_t (*gte_read_data)(const struct CPUState* ctx, uint32_t reg);
  /* 30 */ uint32_t (*gte_read_ctrl)(const struct CPUState* ctx, uint32_t reg);
  /* 31 */ void (*gte_write_data)(struct CPUState* ctx, uint32_t reg, uint32_t value);
  /* 32 */ void (*gte_write_ctrl)(struct CPUState* ctx, uint32_t reg, uint32_t value);
  /* 33 */ uint32_t (*rfe_mark_escape)(void);
  /* 34 */ int32_t (*ws_player_x_bound)(int32_t b);
  /* 35 */ void (*precision_store_word)(uint32_t address, uint32_t reg);
  /* 36 */ int32_t (*ws_depth_bound)(int32_t b);
  /* 37 */ int32_t (*ws_plane_nx)(int32_t n);
  /* 38 */ int32_t (*ws_xclip_bound)(int32_t b);
  /* 39 */ uint32_t (*ws_cull_keep_result)(uint32_t plain, uint32_t forced);
  /* 40 */ uint32_t (*ws_aspect_cone_result)(uint32_t address, uint32_t plain, uint32_t object, int32_t x, int32_t z,
                                             int32_t y);
  /* 41 */ int32_t (*ws_angle_widen)(int32_t angle);
  /* 42 */ const OverlayPgxpHooks* pgxp_hooks;
} OverlayCallbacks;

#define OVERLAY_CALLBACK_SLOTS 43

/* The exports, as a shard defines them. */
typedef int32_t (*OverlayAbiFn)(void);
typedef uint64_t (*OverlayPairIdFn)(void);
typedef void (*OverlayInitFn)(const OverlayCallbacks* callbacks);
typedef void (*OverlayFlushFn)(void);
typedef void (*OverlayShardFn)(struct CPUState* ctx);

#ifdef __cplusplus
}
static_assert(sizeof(OverlayCallbacks) == OVERLAY_CALLBACK_SLOTS * sizeof(void*), "one pointer per slot");
#endif
