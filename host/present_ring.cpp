#include "host/present_ring.h"

#include <climits>

#include "gpu/ws_mode.h"

namespace {

PresentRingEntry s_pres_ring[kPresentRingSize];
uint64_t s_pres_ring_total = 0;

uint16_t cap_u16(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }

}  // namespace

PresentRingEntry* present_ring_commit(int kind, int width, int height, int present_width) {
  WidescreenDebugInfo ws{};
  gpu_ws_get_debug(&ws);
  PresentRingEntry& e = s_pres_ring[s_pres_ring_total % kPresentRingSize];
  ++s_pres_ring_total;
  e = PresentRingEntry{};
  e.frame = static_cast<uint32_t>(ws.frame);
  e.width = static_cast<uint16_t>(width);
  e.height = static_cast<uint16_t>(height);
  e.present_width = static_cast<uint16_t>(present_width);
  e.nw_offset = ws.nw_extra < 0 ? 0 : static_cast<uint16_t>(ws.nw_extra);
  e.kind = static_cast<uint8_t>(kind);
  e.fallback = 0;
  e.gameplay = static_cast<uint8_t>(ws.gate_match);
  e.native_43 = static_cast<uint8_t>(ws.present_native_43);
  const int64_t since = static_cast<int64_t>(e.frame) - static_cast<int64_t>(ws.last_tag_stamp);
  e.since_tag = since > INT32_MAX || since < INT32_MIN ? INT32_MAX : static_cast<int32_t>(since);
  e.gte_prev_verts = cap_u16(ws.gte_prev_verts);
  e.ovh_prev = cap_u16(ws.ovh_prev);
  return &e;
}

uint64_t present_ring_total(void) { return s_pres_ring_total; }

int present_ring_get(uint64_t n, PresentRingEntry* out) {
  if (!out || n >= s_pres_ring_total || s_pres_ring_total - n > kPresentRingSize) return 0;
  *out = s_pres_ring[n % kPresentRingSize];
  return 1;
}

const char* present_kind_name(int kind) {
  switch (kind) {
    case kPresentBlank: return "blank";
    case kPresentNative43: return "native43";
    case kPresentWide: return "wide";
    case kPresentCanonical: return "canonical";
    default: return "?";
  }
}
