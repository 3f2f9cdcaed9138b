// Angle sites and aspect-cone sites. The cone replaces the game's own
// visibility test with one widened by the margin, keeps objects at the edge
// steady with a small hysteresis table, and refuses objects the widening
// alone admits when their fixed-size queue is nearly full.
#include "gpu/ws_aspect_cone.h"

#include <cstring>

#include "core/frame_count.h"
#include "core/memory.h"
#include "gpu/ws_config.h"
#include "gpu/ws_mode.h"

WsAngleSite ws_angle_sites[64];
int ws_angle_n = 0;
uint64_t ws_angle_calls = 0;
uint64_t ws_angle_43_identity = 0;
uint32_t ws_angle_max_vanilla = 0;
uint32_t ws_angle_max_widened = 0;

WsAspectConeEntry ws_aspect_cone_sites[64];
int ws_aspect_cone_n = 0;
uint64_t ws_aspect_cone_calls = 0, ws_aspect_cone_43_identity = 0, ws_aspect_cone_vanilla_keep = 0,
         ws_aspect_cone_visible_keep = 0, ws_aspect_cone_guard_keep = 0, ws_aspect_cone_hysteresis_keep = 0,
         ws_aspect_cone_outside_reject = 0, ws_aspect_cone_queue_reject = 0;
uint32_t ws_aspect_cone_queue_highwater[3];

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kStateSlots = 512;
constexpr uint32_t kProbe = 8;
constexpr uint32_t kExpireFrames = 120;

struct WsAspectConeStateSlot {
  uint32_t site;
  uint32_t object;
  uint32_t frame;
  uint8_t inside;
};
WsAspectConeStateSlot ws_aspect_cone_state[kStateSlots];
int ws_aspect_cone_wide_latched = 0;

enum Outcome { kVanillaKeep, kVisibleKeep, kGuardKeep, kHysteresisKeep, kOutsideReject, kQueueReject };

void clear_state(void) { std::memset(ws_aspect_cone_state, 0, sizeof ws_aspect_cone_state); }

void clear_counters(void) {
  ws_aspect_cone_calls = ws_aspect_cone_43_identity = ws_aspect_cone_vanilla_keep = 0;
  ws_aspect_cone_visible_keep = ws_aspect_cone_guard_keep = ws_aspect_cone_hysteresis_keep = 0;
  ws_aspect_cone_outside_reject = ws_aspect_cone_queue_reject = 0;
  std::memset(ws_aspect_cone_queue_highwater, 0, sizeof ws_aspect_cone_queue_highwater);
}

WsAspectConeEntry* find_cone_site(uint32_t address, uint32_t word) {
  const uint32_t a = address & kPhysMask;
  for (int i = 0; i < ws_aspect_cone_n; i++) {
    WsAspectConeEntry& e = ws_aspect_cone_sites[i];
    if (e.address == a && (word == 0 || e.expected == word)) return &e;
  }
  return nullptr;
}

// The hysteresis slot of (site, object): found, taken when empty or expired,
// else the oldest of the probed slots is reused.
WsAspectConeStateSlot& state_slot(uint32_t site, uint32_t object, uint32_t f) {
  const uint32_t start = ((object / 4) * 0x9E3779B1u ^ (site / 4) * 0x85EBCA77u) & (kStateSlots - 1);
  for (uint32_t k = 0; k < kProbe; k++) {
    WsAspectConeStateSlot& s = ws_aspect_cone_state[(start + k) & (kStateSlots - 1)];
    if (s.site == site && s.object == object && (s.site | s.object | s.frame) != 0) {
      s.frame = f;
      return s;
    }
  }
  WsAspectConeStateSlot* oldest = nullptr;
  for (uint32_t k = 0; k < kProbe; k++) {
    WsAspectConeStateSlot& s = ws_aspect_cone_state[(start + k) & (kStateSlots - 1)];
    const bool empty = s.site == 0 && s.object == 0 && s.frame == 0;
    if (empty || f - s.frame > kExpireFrames) {
      s = {site, object, f, 0};
      return s;
    }
    if (!oldest || f - s.frame > f - oldest->frame) oldest = &s;
  }
  *oldest = {site, object, f, 0};
  return *oldest;
}

// 1 when the object's queue has no room left beyond the reserve.
bool queue_full(uint32_t object) {
  const WsConfig& c = g_ws_config;
  if (object == 0) return true;
  const uint32_t type = psx_read_byte(object + c.cone_object_type_offset) & 0xFF;
  if (type >= 32) return false;
  for (int q = 0; q < 3; q++) {
    if (!(c.cone_queue_type_masks[q] & (1u << type))) continue;
    if (c.cone_queue_capacities[q] == 0 || c.cone_queue_count_addrs[q] == 0) return false;
    const uint32_t count = psx_read_half(c.cone_queue_count_addrs[q]) & 0xFFFF;
    return c.cone_queue_reserve >= c.cone_queue_capacities[q] ||
           count >= c.cone_queue_capacities[q] - c.cone_queue_reserve;
  }
  return false;
}

uint32_t note(WsAspectConeEntry& site, WsAspectConeStateSlot& slot, Outcome outcome) {
  static uint64_t* const kGlobal[] = {&ws_aspect_cone_vanilla_keep,    &ws_aspect_cone_visible_keep,
                                      &ws_aspect_cone_guard_keep,      &ws_aspect_cone_hysteresis_keep,
                                      &ws_aspect_cone_outside_reject,  &ws_aspect_cone_queue_reject};
  uint64_t* const local[] = {&site.vanilla_keep,    &site.visible_keep,   &site.guard_keep,
                             &site.hysteresis_keep, &site.outside_reject, &site.queue_reject};
  ++*kGlobal[outcome];
  ++*local[outcome];
  const bool reject = outcome == kOutsideReject || outcome == kQueueReject;
  slot.inside = reject ? 0 : 1;
  return reject ? 1u : 0u;
}

void note_angle(uint32_t vanilla, int32_t widened) {
  if (vanilla > ws_angle_max_vanilla) ws_angle_max_vanilla = vanilla;
  if (widened > (int32_t)ws_angle_max_widened) ws_angle_max_widened = (uint32_t)widened;
}

}  // namespace

void ws_angle_sites_rebuild(void) {
  const auto& list = g_ws_config.angle_sites;
  ws_angle_n = (int)(list.size() < 64 ? list.size() : 64);
  for (int i = 0; i < ws_angle_n; i++) ws_angle_sites[i] = {list[i].address & kPhysMask, list[i].word};
  ws_angle_calls = ws_angle_43_identity = 0;
  ws_angle_max_vanilla = ws_angle_max_widened = 0;
}

void ws_aspect_cone_rebuild(void) {
  const auto& list = g_ws_config.aspect_cone;
  std::memset(ws_aspect_cone_sites, 0, sizeof ws_aspect_cone_sites);
  ws_aspect_cone_n = (int)(list.size() < 64 ? list.size() : 64);
  for (int i = 0; i < ws_aspect_cone_n; i++) {
    const WsConfig::ConeSite& s = list[i];
    WsAspectConeEntry& e = ws_aspect_cone_sites[i];
    e.address = s.address & kPhysMask;
    e.expected = s.word;
    e.cosine_threshold = s.threshold;
    e.object_reg = (uint8_t)(s.object_reg & 31);
    e.x_reg = (uint8_t)(s.x_reg & 31);
    e.z_reg = (uint8_t)(s.z_reg & 31);
    e.y_reg = (uint8_t)(s.y_reg & 31);
    e.queue_guard = s.queue_guard ? 1 : 0;
  }
  clear_state();
  clear_counters();
  ws_aspect_cone_wide_latched = 0;
}

int psx_ws_angle_site(uint32_t address, uint32_t word, uint32_t* out) {
  const uint32_t a = address & kPhysMask;
  for (int i = 0; i < ws_angle_n; i++) {
    if (ws_angle_sites[i].address != a || ws_angle_sites[i].expected != word) continue;
    if (out) {
      ++ws_angle_calls;
      const int32_t imm = (int32_t)(int16_t)(word & 0xFFFF);
      const int32_t m = psx_ws_x_margin();
      if (m > 0) {
        const int32_t widened = psx_ws_widen_angle_q12(imm, m);
        if ((uint32_t)imm > ws_angle_max_vanilla) ws_angle_max_vanilla = (uint32_t)imm;
        if ((uint32_t)widened > ws_angle_max_widened) ws_angle_max_widened = (uint32_t)widened;
        *out = (uint32_t)widened;
      } else {
        ++ws_angle_43_identity;
        *out = (uint32_t)imm;
      }
    }
    return 1;
  }
  return 0;
}

int32_t psx_ws_angle_widen(int32_t angle) {
  ++ws_angle_calls;
  const int32_t m = psx_ws_x_margin();
  if (m <= 0) {
    ++ws_angle_43_identity;
    return angle;
  }
  const int32_t widened = psx_ws_widen_angle_q12(angle, m);
  note_angle((uint32_t)angle, widened);
  return widened;
}

int psx_ws_aspect_cone_site(const CPUState* cpu, uint32_t address, uint32_t word, uint32_t plain, uint32_t* out) {
  const WsAspectConeEntry* e = find_cone_site(address, word);
  if (!e) return 0;
  if (out) {
    const uint32_t* r = cpu->gpr;
    *out = psx_ws_aspect_cone_result(address, plain, r[e->object_reg], (int16_t)r[e->x_reg], (int16_t)r[e->z_reg],
                                     (int16_t)r[e->y_reg]);
  }
  return 1;
}

uint32_t psx_ws_aspect_cone_result(uint32_t address, uint32_t plain, uint32_t object, int32_t x, int32_t z,
                                   int32_t y) {
  WsAspectConeEntry* site = find_cone_site(address, 0);
  if (!site) return plain;
  ++ws_aspect_cone_calls;
  ++site->calls;
  const int32_t m = psx_ws_x_margin();
  if (m <= 0) {
    ++ws_aspect_cone_43_identity;
    ++site->identity;
    if (ws_aspect_cone_wide_latched) {
      clear_state();
      ws_aspect_cone_wide_latched = 0;
    }
    return plain;
  }
  ws_aspect_cone_wide_latched = 1;
  const WsConfig& c = g_ws_config;
  for (int q = 0; q < 3; q++) {
    if (c.cone_queue_count_addrs[q] == 0) continue;
    const uint32_t count = psx_read_half(c.cone_queue_count_addrs[q]) & 0xFFFF;
    if (count > ws_aspect_cone_queue_highwater[q]) ws_aspect_cone_queue_highwater[q] = count;
  }
  WsAspectConeStateSlot& slot = state_slot(site->address, object, (uint32_t)s_frame_count);
  if (plain == 0) return note(*site, slot, kVanillaKeep);

  const uint32_t fwd = c.cone_forward_addr;
  const int32_t fx = (int16_t)psx_read_half(fwd), fz = (int16_t)psx_read_half(fwd + 2),
                fy = (int16_t)psx_read_half(fwd + 4);
  const int32_t threshold = (int32_t)site->cosine_threshold;
  const int32_t guard = c.cull_guard_pixels;
  if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, threshold, m > guard ? m - guard : 0))
    return note(*site, slot, kVisibleKeep);
  Outcome band = kGuardKeep;
  if (!psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, threshold, m)) {
    const int32_t wider = m + (int32_t)c.cone_hysteresis_pixels;
    if (!slot.inside || !psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, threshold, wider))
      return note(*site, slot, kOutsideReject);
    band = kHysteresisKeep;
  }
  if (site->queue_guard && queue_full(object)) return note(*site, slot, kQueueReject);
  return note(*site, slot, band);
}

int gpu_ws_get_aspect_cone_site_debug(uint32_t address, WsAspectConeSiteDebug* out) {
  if (!out) return 0;
  const WsAspectConeEntry* e = find_cone_site(address, 0);
  if (!e) return 0;
  *out = {e->address | 0x80000000u, e->calls,      e->identity,        e->vanilla_keep,   e->visible_keep,
          e->guard_keep,            e->hysteresis_keep, e->outside_reject, e->queue_reject};
  return 1;
}
