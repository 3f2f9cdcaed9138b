#pragma once
// Angle widening and the aspect cone: configured ADDI/ADDIU angle constants
// and SLTI/SLT cone tests whose results the interpreter (and a native overlay,
// through its callback table) takes from here. Angles are Q12: 4096 is a turn.
#include <cstdint>

#include "core/cpu_state.h"

struct WsAngleSite {
  uint32_t address;  // low 29 bits
  uint32_t expected;
};
extern WsAngleSite ws_angle_sites[64];
extern int ws_angle_n;
extern uint64_t ws_angle_calls;
extern uint64_t ws_angle_43_identity;
extern uint32_t ws_angle_max_vanilla;
extern uint32_t ws_angle_max_widened;

struct WsAspectConeEntry {
  uint32_t address;           // low 29 bits
  uint32_t expected;          // 0: any word at the address
  uint32_t cosine_threshold;  // cone half-angle as cosine x 1024
  uint8_t object_reg, x_reg, z_reg, y_reg;
  uint8_t queue_guard;  // objects admitted only by a band must fit their queue
  uint64_t calls, identity, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject, queue_reject;
};
extern WsAspectConeEntry ws_aspect_cone_sites[64];
extern int ws_aspect_cone_n;

// Whole-cone counters and the highest queue counts seen.
extern uint64_t ws_aspect_cone_calls, ws_aspect_cone_43_identity, ws_aspect_cone_vanilla_keep,
    ws_aspect_cone_visible_keep, ws_aspect_cone_guard_keep, ws_aspect_cone_hysteresis_keep,
    ws_aspect_cone_outside_reject, ws_aspect_cone_queue_reject;
extern uint32_t ws_aspect_cone_queue_highwater[3];

// One site's counters for diagnostics: its address OR 0x80000000, then the
// counters in the order of WsAspectConeEntry.
struct WsAspectConeSiteDebug {
  uint32_t address;
  uint64_t calls, identity, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject, queue_reject;
};

// Rebuild the tables from the game configuration: angle sites (their
// counters reset) and cone sites (state table and counters cleared).
void ws_angle_sites_rebuild(void);
void ws_aspect_cone_rebuild(void);

// 1 when (address, word) is an angle site; the widened constant through out.
int psx_ws_angle_site(uint32_t address, uint32_t word, uint32_t* out);
// The shard form: the widened angle under the current margin.
int32_t psx_ws_angle_widen(int32_t angle);
// atan(tan(a) x (160 + margin) / 160) in Q12, within 1..1023.
int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin);

// 1 when address (and word, unless 0) is an aspect-cone site; the cone's
// answer for the guest registers through out (1 outside, 0 keep).
int psx_ws_aspect_cone_site(const CPUState* cpu, uint32_t address, uint32_t word, uint32_t plain, uint32_t* out);
// The cone's answer for an object at (x, z, y) relative to the camera.
uint32_t psx_ws_aspect_cone_result(uint32_t address, uint32_t plain, uint32_t object, int32_t x, int32_t z, int32_t y);
// 1 when the point lies in the cone of the forward vector (4096 = 1.0) whose
// half-angle has cosine threshold / 1024, widened horizontally by margin.
int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy,
                                int32_t threshold, int32_t margin);
// Fills out for the first site at address; 0 when none or out is null.
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, WsAspectConeSiteDebug* out);
