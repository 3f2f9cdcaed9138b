#include "core/psx_icache.h"

#include <cstring>

#include "core/env_switch.h"
#include "core/ls_shadow.h"
#include "core/psx_cycles.h"
#include "core/section_walker.h"

uint32_t g_psx_icache_tv[PSX_ICACHE_TAGS];
int g_psx_icache_active = -1;

enum ShadowState { kShadowIdle = 0, kShadowRecorded = 1, kShadowReplaying = 2 };
static int s_icache_shadow_state = kShadowIdle;
static uint32_t s_icache_shadow_entry[PSX_ICACHE_TAGS];
static uint32_t s_icache_shadow_live[PSX_ICACHE_TAGS];

enum : uint32_t {
  kFillFirstWordCycles = 7,  // minus the word's index within its line
  kKseg1Start = PSX_ICACHE_UNCACHED_START,
};

// PSX_ICACHE: on unless it begins with "0"; read once.
int psx_icache_enabled(void) {
  static int s_switch = -1;
  return psx_env_on_unless_0(s_switch, "PSX_ICACHE") ? 1 : 0;
}

void psx_icache_reset(void) {
  g_psx_icache_active = psx_icache_enabled();
  for (uint32_t& t : g_psx_icache_tv) t = PSX_ICACHE_TAG_INVALID;
}

void psx_icache_fetch_miss(CPUState* ctx, uint32_t a) {
  if (g_ls_replay_active && s_icache_shadow_state != kShadowReplaying) return;
  if (g_psx_icache_active < 0) g_psx_icache_active = psx_icache_enabled();
  if (!g_psx_icache_active) return;
  uint32_t* tag = &g_psx_icache_tv[(a >> 2) & 0x3FF];
  if (*tag == a) return;
  if (a >= kKseg1Start) {
    psx_icache_fetch_uncached(ctx);
    return;
  }
  // A miss ends any load overlap in progress.
  ctx->load_delay[ctx->load_delay_cur] = 0;
  ctx->load_delay_cur = 0;
  // Fill from the fetched word to the end of the line; earlier words stay invalid.
  const uint32_t base = a & 0xFFFFFFF0u;
  const uint32_t g = (a >> 2) & 3;
  uint32_t* line = &g_psx_icache_tv[(a >> 2) & 0x3FC];
  for (uint32_t i = 0; i < 4; i++) line[i] = (i < g) ? base + 4 * i + 2 : base + 4 * i;
  psx_advance_cycles(kFillFirstWordCycles - g);
}

// A hit, the common case of a shard's fetches, costs one compare here too and
// falls straight through to the return: a shard calls this twice or more per
// block, and a taken branch on the hit path costs as much as the compare.
void psx_icache_fetch_fn(CPUState* ctx, uint32_t a) {
  if (!psx_icache_hit(a)) [[unlikely]]
    psx_icache_fetch_miss(ctx, a);
}

int psx_icache_shadow_record_begin(void) {
  if (s_icache_shadow_state != kShadowIdle) return 0;
  std::memcpy(s_icache_shadow_entry, g_psx_icache_tv, sizeof g_psx_icache_tv);
  s_icache_shadow_state = kShadowRecorded;
  return 1;
}

int psx_icache_shadow_replay_begin(void) {
  if (s_icache_shadow_state != kShadowRecorded) return 0;
  std::memcpy(s_icache_shadow_live, g_psx_icache_tv, sizeof g_psx_icache_tv);
  std::memcpy(g_psx_icache_tv, s_icache_shadow_entry, sizeof g_psx_icache_tv);
  s_icache_shadow_state = kShadowReplaying;
  return 1;
}

void psx_icache_shadow_replay_end(void) {
  if (s_icache_shadow_state != kShadowReplaying) return;
  std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
  s_icache_shadow_state = kShadowIdle;
}

void psx_icache_shadow_abort(void) {
  if (s_icache_shadow_state == kShadowReplaying) {
    std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
  }
  s_icache_shadow_state = kShadowIdle;
}

// The tags the latest accepted check decoded.
static uint32_t s_staged_tags[PSX_ICACHE_TAGS];

static void walk_section(SectionWalker* w, uint32_t* tags) {
  for (uint32_t i = 0; i < PSX_ICACHE_TAGS; i++) sw_u32(w, "tag", &tags[i]);
}

void psx_icache_section_write(uint8_t out[PSX_ICACHE_SECTION_BYTES]) {
  SectionWalker w = section_writer(out, PSX_ICACHE_SECTION_BYTES);
  walk_section(&w, g_psx_icache_tv);
}

// A tag the cache can hold in entry i: invalid, or a cached (kseg0/kuseg)
// address of that entry's word, bit 1 set for a word before the fetched one
// in its line.
static bool tag_fits_entry(uint32_t tag, uint32_t i) {
  if (tag == PSX_ICACHE_TAG_INVALID) return true;
  return tag < kKseg1Start && (tag & 1) == 0 && ((tag >> 2) & (PSX_ICACHE_TAGS - 1)) == i;
}

int psx_icache_section_check(const uint8_t* data, size_t size) {
  if (!data || size != PSX_ICACHE_SECTION_BYTES) return 0;
  uint32_t tags[PSX_ICACHE_TAGS];
  SectionWalker w = section_reader(data, PSX_ICACHE_SECTION_BYTES);
  walk_section(&w, tags);
  if (!section_walk_complete(&w)) return 0;
  for (uint32_t i = 0; i < PSX_ICACHE_TAGS; i++)
    if (!tag_fits_entry(tags[i], i)) return 0;
  std::memcpy(s_staged_tags, tags, sizeof tags);
  return 1;
}

void psx_icache_section_commit(void) { std::memcpy(g_psx_icache_tv, s_staged_tags, sizeof s_staged_tags); }

int psx_icache_section_read(const uint8_t* data, size_t size) {
  if (!psx_icache_section_check(data, size)) return 0;
  psx_icache_section_commit();
  return 1;
}
