// Side paths of the perspective transform and NCLIP in their resting state:
// no widescreen squash or dome, no geometry-correction table, no precise
// NCLIP, and a replay sandbox that nothing has opened. Projections still
// reach the precise-vertex shadow.
#include "devices/gte_hooks.h"

#include "devices/pgxp.h"

namespace Kestrom::GTE {
namespace {

int s_gte_replay_sandbox = 0;
bool s_nclip_last_precise_valid = false;
int32_t s_nclip_last_native = 0;
uint32_t s_geom_generation = 1;

inline int32_t clamp_precise(int64_t v) {
  if (v < -0x10000000LL) return -0x10000000;
  if (v > 0x0FFFFFFFLL) return 0x0FFFFFFF;
  return (int32_t)v;
}

}  // namespace

bool gte_hooks_sandbox_open() { return s_gte_replay_sandbox != 0; }

int64_t gte_hooks_scale_x(int64_t x, uint16_t) { return x; }

void gte_hooks_record_projection(int64_t x, int64_t y, uint16_t sz3, uint32_t sxy2) {
  if (s_gte_replay_sandbox) return;
  pgxp_gte_push_sxy(clamp_precise(x), clamp_precise(y), sz3, sxy2);
}

void gte_hooks_record_nclip(int32_t mac0, uint32_t, uint32_t, uint32_t) {
  s_nclip_last_native = mac0;
  s_nclip_last_precise_valid = false;
}

}  // namespace Kestrom::GTE

extern "C" void gte_precision_timeline_invalidate(void) {
  using namespace Kestrom::GTE;
  pgxp_invalidate_all();
  // Generation 0 means "never written" in the correction table; skip it.
  if (++s_geom_generation == 0) s_geom_generation = 1;
}

// The precise-vertex shadow keeps no memory copies yet: nothing follows a store.
extern "C" void gte_precision_store_word(uint32_t, uint32_t) {}

// No precise vertex records and no geometry-correction table exist yet.
extern "C" int gte_precision_load_word(uint32_t, uint32_t, int32_t*, int32_t*, uint16_t*) { return 0; }
extern "C" int gte_geometry_correction_enabled(void) { return 0; }
