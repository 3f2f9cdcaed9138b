// Debug commands that report the GPU's display and drawing state with the
// widescreen layer's counters, read the OpenGL renderer's VRAM texture and
// compare it with the CPU copy, list the OpenGL coherence and present rings
// and the host's present ring, report frame blending, capture shaded quads,
// and report the root counters, the time to the next interrupt, the vblank
// counters and the dispatch tail. Only the quad capture changes anything.
#include <SDL2/SDL_timer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interrupt_check_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "debug/fntrace.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/server.h"
#include "devices/dma.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_gl_present.h"
#include "gpu/gpu_gl_renderer.h"
#include "gpu/ws_mode.h"
#include "gpu/ws_viewport.h"

namespace {

// Caps a peek at 128 x 128, that is 16384 pixels or 65536 hex digits.
constexpr int kPeekSide = 128;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Turns an event kind into the name sent to the client. The table is indexed by the number, so its
// order must match the renderer's kinds; numbers past its end become "?".
const char* coh_kind_name(unsigned kind) {
  static const char* const kNames[12] = {"?",    "flush",  "fill",    "copy_src", "copy",   "draw",
                                         "pack", "ensure", "present", "upload",   "peek",   "diff"};
  return kind < 12 ? kNames[kind] : "?";
}

const char* gl_path_name(unsigned path) {
  static const char* const kNames[5] = {"vram", "wide", "cpu", "blank", "interp"};
  return path < 5 ? kNames[path] : "?";
}

// An answer buffer of cap bytes; null after answering "alloc failed".
char* answer_buffer(int id, size_t cap) {
  // The caller owns the buffer and frees it after sending.
  char* out = (char*)malloc(cap);
  if (!out) debug_send_error(id, "alloc failed");
  return out;
}

// The first ring position an n-event listing asks for.
uint64_t first_position(uint64_t total, int n) { return total > (uint64_t)n ? total - (uint64_t)n : 0; }

}  // namespace

void cmd_gpu_state(int id, const char*) {
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  uint32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, hres1 = 0, hres2 = 0;
  gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
  uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
  gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
  // The first four values are printed unsigned as "draw_area", the last two signed as
  // "draw_offset".
  int32_t area[6] = {0, 0, 0, 0, 0, 0};
  gpu_get_draw_area(area);
  int split = 0, left_age = 0, right_age = 0;
  gpu_vertical_split_debug(&split, &left_age, &right_age);
  WidescreenDebugInfo w{};
  gpu_ws_get_debug(&w);
  // The arguments must follow the format string field by field, so a new field needs both changed
  // at the same place. Some names differ from their source: "height" is d.lines, and in "ws" the
  // fields "configured", "active" and "game_mode" are squash_ratio_active, squash_wide_now and
  // gate_match. The stamps are cut to 32 bits to fit %u.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,"
      "\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,"
      "\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,"
      "\"gp0_env\":%llu,\"gp0_copy\":%llu,\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],"
      "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},"
      "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
      "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"cur_frame\":%llu,"
      "\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,\"last_world3d_frame\":%u,\"ovh_prims\":%u,"
      "\"last_ovh_frame\":%u,\"auto_ui\":{\"configured\":%d,\"dense\":%d,\"ot_rank\":%u,\"candidates\":%llu,"
      "\"transforms\":%llu},\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,"
      "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,"
      "\"queue_reject\":%llu,\"queue_highwater\":[%u,%u,%u]},\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,"
      "\"max_vanilla\":%u,\"max_widened\":%u}}}",
      id, (int)d.x, (int)d.y, (int)d.width, (int)d.lines, d.center_offset, d.is_24bit ? 24 : 15, (int)d.is_24bit,
      (int)d.display_disabled, x1, x2, y1, y2, hres1, hres2, gpu_read_gpustat(),
      (unsigned long long)gpu_get_gp0_count(), (unsigned long long)nop, (unsigned long long)fill,
      (unsigned long long)draw, (unsigned long long)env, (unsigned long long)copy, (uint32_t)area[0],
      (uint32_t)area[1], (uint32_t)area[2], (uint32_t)area[3], area[4], area[5], split, left_age, right_age,
      w.squash_ratio_active, w.squash_wide_now, w.gate_match, w.present_native_43, w.x_margin, w.activation_margin,
      w.xnum, w.xden, w.mode, w.nw_extra, (unsigned long long)w.frame, (uint32_t)w.last_tag_stamp,
      (uint32_t)w.last_3d_stamp, (uint32_t)w.gte_prev_verts, (uint32_t)w.sust_world3d_stamp, (uint32_t)w.ovh_prev,
      (uint32_t)w.sust_ovh_stamp, w.auto_ui_squash, w.auto_ui_dense, (uint32_t)w.ui_prepass_rank,
      (unsigned long long)w.ui_candidates, (unsigned long long)w.ui_transforms, (unsigned long long)w.cone_calls,
      (unsigned long long)w.cone_43_identity, (unsigned long long)w.cone_vanilla_keep,
      (unsigned long long)w.cone_visible_keep, (unsigned long long)w.cone_guard_keep,
      (unsigned long long)w.cone_hysteresis_keep, (unsigned long long)w.cone_outside_reject,
      (unsigned long long)w.cone_queue_reject, w.cone_queue_highwater[0], w.cone_queue_highwater[1],
      w.cone_queue_highwater[2], (unsigned long long)w.angle_calls, (unsigned long long)w.angle_43_identity,
      w.angle_max_vanilla, w.angle_max_widened);
}

void cmd_gl_fbo_peek(int id, const char* req) {
  const int x = json_get_int(req, "x", 0);
  const int y = json_get_int(req, "y", 0);
  // Only the size is clamped here; a rectangle that leaves the surface is left for
  // gl_renderer_fbo_peek to refuse.
  const int w = clamp(json_get_int(req, "w", 8), 1, kPeekSide);
  const int h = clamp(json_get_int(req, "h", 1), 1, kPeekSide);
  uint16_t* pixels = (uint16_t*)malloc((size_t)w * (size_t)h * sizeof(uint16_t));
  // Four hex digits a pixel plus 512 bytes for the other fields: the default 8 x 1 peek gets 544
  // bytes.
  const size_t cap = (size_t)w * (size_t)h * 4 + 512;
  char* out = (char*)malloc(cap);
  // One test covers both allocations; free accepts null, so whichever succeeded is released.
  if (!pixels || !out) {
    free(pixels);
    free(out);
    debug_send_error(id, "alloc failed");
    return;
  }
  if (!gl_renderer_fbo_peek(x, y, w, h, pixels)) {
    free(pixels);
    free(out);
    debug_send_error(id, "GL pipeline inactive or rect out of range");
    return;
  }
  int dirty = 0;
  int32_t pending[5] = {0, 0, 0, 0, 0}, pack[5] = {0, 0, 0, 0, 0};
  // Read after the peek, so the dirty flag and the two boxes show the state the peek left behind.
  gl_renderer_diag(&dirty, pending, pack);
  DebugText t{out, cap, 0};
  t.add("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],"
        "\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"",
        id, x, y, w, h, dirty, pending[0], pending[1], pending[2], pending[3], pending[4], pack[0], pack[1], pack[2],
        pack[3], pack[4]);
  // Digits run on without separators, row by row: with w = 8, pixel (2, 1) is number 10 and starts
  // at digit 40.
  for (int i = 0; i < w * h; i++) t.add("%04x", pixels[i]);
  t.add("\"}");
  debug_server_send_line(out);
  free(pixels);
  free(out);
}

void cmd_gl_vram_diff(int id, const char*) {
  // The box starts inverted, left 1024 beyond right -1, so it reads as empty if the renderer
  // leaves it untouched. The arrays hold eight samples: two coordinates each in pos, one word each
  // in vals.
  int32_t count = 0, box[4] = {1024, 512, -1, -1}, pos[16] = {0};
  uint32_t vals[8] = {0};
  const int ret = gl_renderer_vram_diff(&count, box, pos, vals);
  if (ret <= 0) {
    debug_send_error(id, "GL pipeline inactive");
    return;
  }
  int dirty = 0;
  int32_t pending[5], pack[5];
  gl_renderer_diag(&dirty, pending, pack);
  char line[1024];
  DebugText t{line, sizeof line, 0};
  t.add("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,\"samples_xy_fbo_cpu\":[", id,
        (uint32_t)count, box[0], box[1], box[2], box[3], dirty);
  // The return value is one more than the number of samples, which lets zero or less mean an
  // inactive pipeline: 1 gives no samples, 9 gives eight.
  const int samples = ret - 1 < 8 ? ret - 1 : 8;
  for (int i = 0; i < samples; i++) {
    // A sample word packs two pixels, the renderer's in the low half and the CPU's in the high
    // half: 0x7FFF0000 prints "0x0000","0x7FFF".
    t.add("%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "", pos[2 * i], pos[2 * i + 1], vals[i] & 0xFFFFu,
          vals[i] >> 16);
  }
  t.add("]}");
  debug_server_send_line(line);
}

void cmd_gl_coh_ring(int id, const char* req) {
  const int n = clamp(json_get_int(req, "n", 200), 1, 8192);
  const int frame_min = json_get_int(req, "frame_min", -1);
  const size_t cap = (size_t)(n + 1) * 64;
  char* out = answer_buffer(id, cap);
  if (!out) return;
  const uint64_t total = gl_renderer_coh_total();
  DebugText t{out, cap, 0};
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
  bool first = true;
  // Positions count up from the start of recording: with total 500 and n 200 the walk starts at
  // 300. Total is read once above, so events added meanwhile are left out.
  for (uint64_t p = first_position(total, n); p < total && t.len + 128 <= cap; p++) {
    GLCoherenceEntry e;
    // A position the renderer cannot supply is skipped, so the positions listed may have gaps.
    if (!gl_renderer_coh_get(p, &e)) continue;
    // Filters within the newest n events and does not search further back, so a larger n may be
    // needed to reach all events of a frame.
    if (frame_min >= 0 && e.frame < (uint32_t)frame_min) continue;
    t.add("%s[%llu,%u,\"%s\",%d,%d,%d,%d]", first ? "" : ",", (unsigned long long)p, e.frame, coh_kind_name(e.kind),
          e.x1, e.y1, e.x2, e.y2);
    first = false;
  }
  t.add("]}");
  debug_server_send_line(out);
  free(out);
}

void cmd_gl_present_ring(int id, const char* req) {
  // The clamp keeps n positive, which the unsigned size arithmetic below depends on.
  const int n = clamp(json_get_int(req, "n", 300), 1, 4096);
  const size_t cap = (size_t)n * 112 + 96;
  char* out = answer_buffer(id, cap);
  if (!out) return;
  const uint64_t total = gl_renderer_pres_total();
  DebugText t{out, cap, 0};
  // "now_ms" is SDL's millisecond counter, read once for the whole answer.
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id, (unsigned long long)total,
        (unsigned)SDL_GetTicks());
  bool first = true;
  for (uint64_t p = first_position(total, n); p < total && t.len < (size_t)n * 112 - 64; p++) {
    GLPresentEntry e;
    if (!gl_renderer_pres_get(p, &e)) continue;
    // An event is an array whose fields are known by position alone, so inserting or reordering
    // any would break its readers. The groups are the s and v rectangles, the bb colour and the
    // tgt colour with its valid flag; between the last two stands the low 16 bits of gl_error.
    t.add("%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]", first ? "" : ",",
          (unsigned long long)p, e.frame, gl_path_name(e.path), e.tick, e.sx, e.sy, e.sw, e.sh, e.vx, e.vy, e.vw, e.vh,
          e.bb_r, e.bb_g, e.bb_b, (unsigned)(uint16_t)e.gl_error, e.tgt_r, e.tgt_g, e.tgt_b, e.tgt_valid);
    first = false;
  }
  t.add("]}");
  debug_server_send_line(out);
  free(out);
}

void cmd_present_ring(int id, const char* req) {
  const int n = clamp(json_get_int(req, "n", 300), 1, 4096);
  const DebugServerHostPorts* host = debug_host_ports();
  const size_t cap = (size_t)n * 112 + 96;
  char* out = answer_buffer(id, cap);
  if (!out) return;
  // Without a host (no presenter) the ring is empty.
  const uint64_t total = host->present_ring_total && host->present_ring_get ? host->present_ring_total() : 0;
  DebugText t{out, cap, 0};
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
  bool first = true;
  // The body calls present_ring_get without checking it; that holds because total is 0 when either
  // host function is absent, and the loop is then not entered.
  for (uint64_t p = first_position(total, n); p < total && t.len < (size_t)n * 112 - 32; p++) {
    DebugPresentRingEntry e;
    if (!host->present_ring_get(p, &e)) continue;
    // The literal 0 fills the ninth position and keeps since_tag in the tenth. Only since_tag is
    // printed signed, so it can be negative.
    t.add("%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,0,%d,%u,%u,%u]", first ? "" : ",", (unsigned long long)p, e.frame,
          e.kind_name, e.present_width, e.width, e.height, e.gameplay, e.native_43, e.since_tag, e.nw_offset,
          e.gte_prev_verts, e.ovh_prev);
    first = false;
  }
  t.add("]}");
  debug_server_send_line(out);
  free(out);
}

void cmd_gl_interp(int id, const char*) {
  int enabled = 0, suspended = 0, history = 0;
  double host_hz = 0.0, target_hz = 0.0;
  uint64_t swaps = 0;
  // The locals start at zero, so the answer has defined values even where the renderer fills in
  // nothing.
  gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                        "\"target_hz\":%.3f,\"swaps\":%llu}",
                        id, enabled, suspended, history, host_hz, target_hz, (unsigned long long)swaps);
}

void cmd_capture_quads(int id, const char*) {
  // Only arms the capture and answers at once; the quads are fetched later with cmd_get_quads.
  gpu_arm_shaded_quad_capture();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_get_quads(int id, const char*) {
  ShadedQuadCapture* quads = nullptr;
  int32_t count = gpu_get_shaded_quad_capture(&quads);
  // No buffer or a negative count is answered as an empty list, and the loop below then never
  // touches the pointer.
  if (!quads || count < 0) count = 0;
  char out[8192];
  DebugText t{out, sizeof out, 0};
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, count);
  // Stops with 256 bytes left for the entry in progress and the closing brackets. "count" still
  // gives the captured number, even when the list ends earlier.
  for (int32_t i = 0; i < count && t.len < 7936; i++) {
    const ShadedQuadCapture& q = quads[i];
    // The corners come as x, y pairs. Colours are masked to 24 bits, so six digits hold them.
    t.add("%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}", i ? "," : "",
          q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.colour[0] & 0xFFFFFFu,
          q.colour[1] & 0xFFFFFFu, q.colour[2] & 0xFFFFFFu, q.colour[3] & 0xFFFFFFu);
  }
  t.add("]}");
  debug_server_send_line(out);
}

void cmd_timers_state(int id, const char*) {
  uint16_t counter[3], target[3];
  uint32_t mode[3], irq_line[3], frac[3];
  // One call fetches the three channels together, before any text is built.
  timers_get_snapshot(counter, mode, target, irq_line, frac);
  char line[768];
  DebugText t{line, sizeof line, 0};
  t.add("{\"id\":%d,\"ok\":true,\"timers\":[", id);
  for (int c = 0; c < 3; c++) {
    // Only the low 16 bits of the mode are shown, which keeps it at four digits.
    t.add("%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}", c ? "," : "",
          c, counter[c], mode[c] & 0xFFFFu, target[c], (int)irq_line[c], frac[c]);
  }
  t.add("]}");
  debug_server_send_line(line);
}

void cmd_cycles_to_next_event(int id, const char*) {
  // Read once, so the printed mask is the one the four device estimates were asked with.
  // cycles_to_next_event takes no mask and is printed beside them for comparison.
  const uint32_t mask = i_mask;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
                        "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                        id, i_stat, mask, cycles_to_next_event(), timers_cycles_to_irq(mask),
                        cdrom_cycles_to_irq(mask), dma_cycles_to_irq(mask), sio_cycles_to_irq(mask));
}

void cmd_vblank_rate(int id, const char*) {
  // The casts make the 64-bit counters match %llu whatever type the platform uses for them.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
                        "\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%u}",
                        id, (unsigned long long)g_vblank_raise_count, (unsigned long long)g_irqchk.deliveries_vblank,
                        (unsigned long long)g_pollhack_vblank_count, g_doff_min_last, g_doff_max_last,
                        (uint32_t)g_doff_cnt_last);
}

void cmd_disp_ring(int id, const char* req) {
  // Limiting count to the ring's size keeps the loop from visiting a slot twice.
  const int count = clamp(json_get_int(req, "count", 64), 1, kDispTailSize);
  const uint64_t total = g_disp_tail_seq;
  // With total 10 and count 64 this is 10; with total 1000 it is 64 and the loop runs from 936 to
  // 999. An empty ring gives 0 and an empty list.
  const uint32_t n = (uint32_t)(total < (uint64_t)count ? total : (uint64_t)count);
  const size_t cap = (size_t)n * 130 + 256;
  char* out = (char*)malloc(cap);
  if (!out) {
    debug_send_error(id, "oom");
    return;
  }
  DebugText t{out, cap, 0};
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  for (uint64_t s = total - n; s < total && t.len < (size_t)n * 130 + 56; s++) {
    // Sequence numbers map straight to slots by the remainder, so no separate head index is
    // needed.
    const DispTailEntry& e = g_disp_tail[s % kDispTailSize];
    // No entry is skipped here, so the first position alone decides the comma. "target" is the
    // entry's pc.
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
          s == total - n ? "" : ",", (unsigned long long)s, (unsigned long long)e.cycle, e.pc, e.ra, e.sp);
  }
  t.add("]}");
  debug_server_send_line(out);
  free(out);
}
