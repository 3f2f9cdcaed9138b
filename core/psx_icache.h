#pragma once
// Instruction-cache timing: 4 KiB, 256 lines of 16 bytes, one tag per word.
// Only the cost of fetching is modelled; instructions always come from memory.
#include <cstddef>
#include <cstdint>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"

enum : uint32_t {
  PSX_ICACHE_TAGS = 1024,
  PSX_ICACHE_TAG_INVALID = 1,  // bit 0 (or bit 1) set matches no instruction address
  PSX_ICACHE_SECTION_ID = 16,
  PSX_ICACHE_SECTION_BYTES = PSX_ICACHE_TAGS * 4,
  PSX_ICACHE_UNCACHED_START = 0xA0000000u,  // KSEG1 and above never use the cache
  PSX_ICACHE_UNCACHED_FETCH_CYCLES = 4,
};

// Tag of the word at address a: entry (a >> 2) & 0x3FF holds a's full
// virtual address while the word is cached.
extern uint32_t g_psx_icache_tv[PSX_ICACHE_TAGS];
extern int g_psx_icache_active;  // -1 until the first reset, then 1 on or 0 off

// The full operation: miss charge and fill, or nothing on a hit / cache off.
void psx_icache_fetch_miss(CPUState* ctx, uint32_t a);
// The same as an out-of-line function (handed to native overlay shards).
void psx_icache_fetch_fn(CPUState* ctx, uint32_t a);

// 1 when the word at a is cached: one read and one compare.
static inline bool psx_icache_hit(uint32_t a) { return g_psx_icache_tv[(a >> 2) & 0x3FF] == a; }

// Fetch timing for the 16-byte line holding a (generated code calls it at each
// block start and each new line). A hit never charges, so it needs none of
// the tests of the full operation.
static inline void psx_icache_fetch(CPUState* ctx, uint32_t a) {
  if (psx_icache_hit(a)) return;
  psx_icache_fetch_miss(ctx, a);
}

// A fetch that bypasses the cache (KSEG1, and anything above it): it ends any
// load overlap in progress and pays the bus for the word.
[[gnu::always_inline]] static inline void psx_icache_fetch_uncached(CPUState* ctx) {
  ctx->load_delay[ctx->load_delay_cur] = 0;
  ctx->load_delay_cur = 0;
  psx_advance_cycles(PSX_ICACHE_UNCACHED_FETCH_CYCLES);
}

// Reads PSX_ICACHE (on unless it begins with "0") and invalidates every tag.
void psx_icache_reset(void);
int psx_icache_enabled(void);

// Shadow for the load/store verification: a recorded run and its replay see
// the same tags.
int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

// State-snapshot section 16: the 1,024 tags, u32 little-endian.
void psx_icache_section_write(uint8_t out[PSX_ICACHE_SECTION_BYTES]);
// Accepts exactly 4,096 bytes whose tags each fit their entry (invalid, or
// a cached address of that entry's word): 1 when loaded, 0 when refused with
// the tags unchanged.
int psx_icache_section_read(const uint8_t* data, size_t size);
// The read in two steps: check judges a section into a staging copy (1 when
// it would be accepted, nothing live changes); commit makes the latest
// accepted copy live.
int psx_icache_section_check(const uint8_t* data, size_t size);
void psx_icache_section_commit(void);
