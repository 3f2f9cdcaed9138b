// Debug commands that tune and inspect the widescreen adaptations of the GPU
// and the GTE, the precision-geometry layer, the texture correction and the
// scanline effect while the game runs. Each optionally changes one setting
// through its owner's setter, then answers the values read back.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug_server/debug_server_internal.h"
#include "debug_server/server.h"
#include "devices/gte_hooks.h"
#include "devices/pgxp.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_gl_present.h"
#include "gpu/gpu_gl_renderer.h"
#include "gpu/gpu_wide_stretch.h"
#include "gpu/ws_aspect_cone.h"
#include "gpu/ws_backdrop.h"
#include "gpu/ws_bg2d.h"
#include "gpu/ws_hud_tags.h"
#include "gpu/ws_mode.h"
#include "gpu/ws_ui_group.h"

namespace {

// Stands for a missing key where negative values are settings too.
constexpr int kMissing = -123456789;
// Bounds the three arrays that the dome probe dump fills together. One printed row takes at most
// 56 bytes, so 48 rows need 2,688 and fit the 4,096-byte answer line of cmd_ws_dome_probe; raising
// this number means checking that line as well.
constexpr int kDomeProbeMax = 48;

// Folds a value to 0 or 1; a negative counts as set, so -5 gives 1. Callers that use -1 for "key
// absent" must test for it before they call this.
int flag(int v) { return v ? 1 : 0; }

// A hex key: 1 with the value, 0 when absent, -1 after answering "invalid <key>".
int hex_key(int id, const char* req, const char* key, uint32_t* out) {
  const int got = debug_get_hex(req, key, out);
  // This second read is made for the error answer it sends, not for a value. A caller has to
  // return at once on -1, since going on would put a second line into the same response.
  if (got < 0) debug_require_hex(id, req, key, out);
  return got;
}

// {"id":N,"ok":true,<members>} with members from a producer, in one line.
void send_members(int id, int (*producer)(char*, int), int size) {
  // On the heap because commands run on the emulation thread, which may be on a fiber stack, and
  // the callers ask for 64 KiB and 512 KiB.
  char* buf = (char*)malloc((size_t)size);
  if (!buf) {
    debug_send_error(id, "alloc failed");
    return;
  }
  // Terminated before the call and again at the last byte after it, so the %s below finds an end
  // inside the buffer even when the producer writes nothing or fills it. The producer's return
  // value is not used.
  buf[0] = 0;
  producer(buf, size);
  buf[size - 1] = 0;
  // Text longer than the 64 KiB static buffer of debug_server_send_fmt is formatted a second time
  // into a heap block there, so the large producers cost one more copy but are not cut at that
  // size.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf);
  free(buf);
}

}  // namespace

void cmd_gl_wide_fast(int id, const char* req) {
  // An absent key reads as -1 and leaves the setting alone, which makes a request without "on" a
  // pure query. The answer comes from the renderer's getter, so it shows what took effect and not
  // what was asked.
  const int on = json_get_int(req, "on", -1);
  if (on >= 0) gl_renderer_set_wide_fast(on);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_wide_fast());
}

void cmd_gl_ws_ablate(int id, const char* req) {
  const int mode = json_get_int(req, "mode", -1);
  if (mode >= 0) gl_renderer_set_ws_ablate(mode);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_get_ws_ablate());
}

void cmd_krv8_freshfix(int id, const char* req) {
  const int on = json_get_int(req, "on", -1);
  const int validate = json_get_int(req, "validate", 0);
  if (on >= 0) gpu_ws_krv8_set_freshfix(on);
  int total = 0, bad = -1;
  // Runs after the switch above, so one request can change the setting and validate under the new
  // one. Without a positive "validate" the answer carries validate_total 0 and validate_bad -1.
  if (validate > 0) total = gpu_ws_krv8_validate(&bad);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,\"validate_total\":%d,"
                        "\"validate_bad\":%d}",
                        id, gpu_ws_krv8_freshfix_get(), (long)gpu_ws_krv8_refill_cols(), total, bad);
}

// Has no query form: absent keys take the defaults 1, 16 and 9, so a request without keys switches
// the expansion on at 16/9, and "on":0 alone still hands 16 and 9 to the setter. The answer
// repeats the request's values, with "on" folded to 0 or 1, and reads nothing back from the GTE.
void cmd_ws_dome(int id, const char* req) {
  const int on = json_get_int(req, "on", 1);
  const int num = json_get_int(req, "num", 16);
  const int den = json_get_int(req, "den", 9);
  gte_ws_set_dome_expand(on, num, den);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, flag(on), num, den);
}

void cmd_ws_dome_probe(int id, const char* req) {
  const int on = json_get_int(req, "on", -1);
  // "thr" is looked at only together with "on", and -1 is passed when it is absent. The dump below
  // happens either way, so a request without keys lists what the probe has gathered.
  if (on >= 0) gte_dome_probe(on, json_get_int(req, "thr", -1));
  uint32_t ra[kDomeProbeMax], hits[kDomeProbeMax];
  int32_t max_sz[kDomeProbeMax];
  int n = gte_dome_probe_dump(ra, hits, max_sz, kDomeProbeMax);
  // Both limits guard the loops below, which index the arrays by n: a negative result becomes an
  // empty list, and a count above the capacity is cut to the rows the arrays can hold.
  if (n < 0) n = 0;
  if (n > kDomeProbeMax) n = kDomeProbeMax;
  // Most counted first; equal counts keep their order.
  for (int i = 1; i < n; i++) {
    const uint32_t r = ra[i], h = hits[i];
    const int32_t z = max_sz[i];
    int j = i;
    // An insertion sort that moves the three arrays in step, so each row stays whole. The strict
    // comparison keeps ties in order: hits 3, 7, 7 become 7, 3, 7 after the first step, then the
    // second 7 passes the 3 but stops behind the equal 7.
    for (; j > 0 && hits[j - 1] < h; j--) {
      ra[j] = ra[j - 1];
      hits[j] = hits[j - 1];
      max_sz[j] = max_sz[j - 1];
    }
    ra[j] = r;
    hits[j] = h;
    max_sz[j] = z;
  }
  char line[4096];
  int len = snprintf(line, sizeof line, "{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
  for (int i = 0; i < n; i++) {
    char entry[96];
    const int m = snprintf(entry, sizeof entry, "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", i ? "," : "", ra[i],
                           hits[i], max_sz[i]);
    // The limit leaves 80 bytes of the line free for the closing brackets and the terminator. A
    // row is added whole or not at all, so the JSON stays well formed.
    if (len + m > 4016) break;
    memcpy(line + len, entry, (size_t)m);
    len += m;
  }
  // Three bytes, because the terminating zero has to be copied too: the rows were added by memcpy
  // without theirs.
  memcpy(line + len, "]}", 3);
  debug_server_send_line(line);
}

void cmd_ws_far_threshold(int id, const char* req) {
  const int t = json_get_int(req, "t", kMissing);
  // The threshold may be negative, so -1 is passed on as a real setting here and only kMissing
  // means "leave it".
  if (t != kMissing) gte_ws_set_far_threshold(t);
  int lo = 0, hi = 0;
  uint32_t n = 0, far = 0;
  gte_ws_get_sz_stats(&lo, &hi, &n, &far);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}",
                        id, gte_ws_get_far_threshold(), lo, hi, n, far);
}

void cmd_ws_dbg_stretch(int id, const char* req) {
  uint32_t lo = 0, hi = 0, clut = 0;
  // All three hex keys are read before any global is written, so a malformed one ends the command
  // with nothing changed.
  const int has_lo = hex_key(id, req, "lo", &lo);
  if (has_lo < 0) return;
  const int has_hi = hex_key(id, req, "hi", &hi);
  if (has_hi < 0) return;
  const int has_clut = hex_key(id, req, "clut", &clut);
  if (has_clut < 0) return;
  const int mode = json_get_int(req, "mode", -1);
  const int pct = json_get_int(req, "pct", -1);
  if (mode >= 0) {
    // Giving any mode, 0 included, also switches the backdrop stretch on and its phase mode to 1.
    // Both globals are shared with cmd_ws_backdrop_stretch and stay that way afterwards; mode 0
    // here does not undo them, but "on":0 there turns the stretch off.
    g_dbg_mode = mode;
    g_ws_bd_stretch_on = 1;
    g_ws_bd_phase_mode = 1;
  }
  if (pct >= 0) g_ws_bd_stretch_pct = pct;
  // Drops the top three address bits, so the cached and uncached mirrors of a location give the
  // same bound: 0x80012345 and 0xA0012345 both become 0x00012345.
  if (has_lo) g_dbg_lo = lo & 0x1FFFFFFFu;
  if (has_hi) g_dbg_hi = hi & 0x1FFFFFFFu;
  // Keeps the low 16 bits, so 0x17F80 is stored as 0x7F80. The answer prints the stored value.
  if (has_clut) g_dbg_clut = (uint16_t)clut;
  GlPresentFrameSnapshot snap{};
  // The "applied" count belongs to the last present and need not reflect settings written just
  // above; ask again after another frame to see their effect.
  gl_renderer_present_frame_snapshot(&snap);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                        "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
                        id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi,
                        (unsigned)g_dbg_clut, g_dbg_match_n, g_dbg_match_tagged, snap.bd_applied);
}

void cmd_ws_backdrop_stretch(int id, const char* req) {
  const int on = json_get_int(req, "on", -1);
  const int pct = json_get_int(req, "pct", -1);
  const int thresh = json_get_int(req, "thresh", -1);
  const int mode = json_get_int(req, "mode", -1);
  // The four settings are independent, and a negative value counts as absent, so none of them can
  // be made negative through this command.
  if (on >= 0) g_ws_bd_stretch_on = on;
  if (pct >= 0) g_ws_bd_stretch_pct = pct;
  if (thresh >= 0) g_ws_bd_phase_thresh = thresh;
  if (mode >= 0) g_ws_bd_phase_mode = mode;
  // The raster counters of the last present: the GPU's last backdrop pass.
  GlPresentFrameSnapshot snap{};
  gl_renderer_present_frame_snapshot(&snap);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,"
                        "\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\","
                        "\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
                        id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode,
                        snap.bd_applied, snap.bd_prims, snap.wide_active, snap.wide_base, snap.wide_w, snap.wide_off,
                        g_ws_backdrop_lo, g_ws_backdrop_hi, g_bdg_src_lo, g_bdg_src_hi);
}

void cmd_ws_backdrop_margin(int id, const char* req) {
  const int m = json_get_int(req, "m", kMissing);
  if (m != kMissing) g_ws_bd_margin = m;
  // The name follows from the sign alone: -1 gives "whole-row", 0 gives "off" and 8 gives
  // "widen-cols".
  const char* mode = g_ws_bd_margin < 0 ? "whole-row" : g_ws_bd_margin == 0 ? "off" : "widen-cols";
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, g_ws_bd_margin, mode);
}

void cmd_scanline(int id, const char* req) {
  const DebugServerHostPorts* host = debug_host_ports();
  // Both ports are needed even for a query, because the current state is read first and then
  // written back through the setter.
  if (!host->video_get_scanlines || !host->video_set_scanlines) {
    debug_send_error(id, "scanlines unavailable (no host)");
    return;
  }
  const int on = json_get_int(req, "on", -1);
  const int pct = json_get_int(req, "pct", -1);
  float strength = 0.0f;
  const int cur = host->video_get_scanlines(&strength);
  // The setter takes both values at once, so whichever was not given is filled from the state just
  // read. A percentage outside 0 to 100 is ignored rather than limited: 150 keeps the present
  // strength, while 40 sets 0.4.
  host->video_set_scanlines(on < 0 ? cur : flag(on), pct < 0 || pct > 100 ? strength : (float)pct / 100.0f);
  const int now = host->video_get_scanlines(&strength);
  // Adding 0.5 rounds to the nearest percent where the bare cast would cut: a strength of 0.456
  // gives 46, not 45.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, now,
                        (int)(strength * 100.0f + 0.5f));
}

void cmd_ws_nw(int id, const char* req) {
  const DebugServerHostPorts* host = debug_host_ports();
  if (!host->ws_get_native_wide || !host->ws_set_native_wide) {
    debug_send_error(id, "native-wide switch unavailable (no host)");
    return;
  }
  const int on = json_get_int(req, "on", -1);
  // Switched before the GPU's debug record is fetched, so the mode and extra width in the answer
  // are those reported after the change.
  if (on >= 0) host->ws_set_native_wide(on);
  WidescreenDebugInfo info{};
  gpu_ws_get_debug(&info);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d}", id,
                        host->ws_get_native_wide(), info.mode, info.nw_extra);
}

void cmd_ws_margin(int id, const char* req) {
  // The default is -2 because -1 is itself a command, the one that clears the override. Anything
  // below -1 is refused like a missing key, so this command has no query form.
  const int value = json_get_int(req, "value", -2);
  if (value < -1) {
    debug_send_error(id, "missing value (>=0 to force, -1 to clear)");
    return;
  }
  gpu_ws_set_margin_override(value);
  WidescreenDebugInfo info{};
  gpu_ws_get_debug(&info);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}",
                        id, value, info.x_margin, info.activation_margin, info.squash_wide_now);
}

void cmd_ws_hud_mode(int id, const char* req) {
  const int tag_rects = json_get_int(req, "tag_rects", -1);
  if (tag_rects < 0) {
    debug_send_error(id, "missing tag_rects (0|1)");
    return;
  }
  // The answer carries the setter's return value folded to 0 or 1, not the number in the request.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, flag(gpu_ws_set_nw_hud_tag_rects(tag_rects)));
}

void cmd_ws_aspect(int id, const char* req) {
  const int num = json_get_int(req, "num", -1);
  const int den = json_get_int(req, "den", -1);
  // Both parts must be given and positive, so a zero denominator never reaches the GTE from here.
  // A request with only one of them changes nothing.
  if (num <= 0 || den <= 0) {
    debug_send_error(id, "need num>0 den>0 (4 3 = squash off)");
    return;
  }
  gte_set_display_aspect(num, den);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

void cmd_ws_aspect_cone_site(int id, const char* req) {
  uint32_t address = 0;
  const int got = hex_key(id, req, "address", &address);
  if (got < 0) return;
  if (!got) {
    debug_send_error(id, "missing address");
    return;
  }
  WsAspectConeSiteDebug s{};
  // The address is looked up just as it was sent, without the mirror masking that
  // cmd_ws_dbg_stretch applies, and an address the lookup does not find is an error rather than a
  // row of zeros.
  if (!gpu_ws_get_aspect_cone_site_debug(address, &s)) {
    debug_send_error(id, "aspect-cone site not configured");
    return;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                        "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                        "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                        id, s.address, (unsigned long long)s.calls, (unsigned long long)s.identity,
                        (unsigned long long)s.vanilla_keep, (unsigned long long)s.visible_keep,
                        (unsigned long long)s.guard_keep, (unsigned long long)s.hysteresis_keep,
                        (unsigned long long)s.outside_reject, (unsigned long long)s.queue_reject);
}

void cmd_ws_census(int id, const char* req) {
  char action[16] = "";
  json_get_str(req, "action", action, sizeof action);
  // Switching the census takes precedence: with "on" or "off" any start and end in the same
  // request are ignored. Any other action text falls through to the dump and is judged by its
  // range alone.
  if (strcmp(action, "on") == 0 || strcmp(action, "off") == 0) {
    // The second letter tells the two accepted words apart: 'n' in "on", 'f' in "off".
    const int on = action[1] == 'n';
    gpu_ws_census_set(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                          (unsigned long long)gpu_ws_census_seq());
    return;
  }
  const int start = json_get_int(req, "start", -1);
  const int end = json_get_int(req, "end", -1);
  if (start < 0 || end < 0) {
    debug_send_error(id, "missing start/end (or action on|off)");
    return;
  }
  char path[256];
  if (!debug_require_path(id, req, "out", "psx_census.csv", path, sizeof path)) return;
  // The census writer removes a file it could not write to the end.
  const int rows = (int)gpu_ws_census_dump((uint32_t)start, (uint32_t)end, path);
  // Only a negative count is a failure; a range without rows is answered as ok with rows 0.
  if (rows < 0) {
    debug_send_error(id, "census dump: cannot open file");
    return;
  }
  char escaped[1024];
  json_escape_string(escaped, path);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, rows, escaped,
                        (unsigned long long)gpu_ws_census_seq());
}

void cmd_ws_backdrop_ring(int id, const char*) { send_members(id, psx_ws_backdrop_ring_json, 64 * 1024); }

void cmd_ws_ui_groups(int id, const char*) { send_members(id, psx_ws_ui_groups_json, 512 * 1024); }

void cmd_pgxp(int id, const char* req) {
  const int geometry = json_get_int(req, "geometry", -1);
  const int texture = json_get_int(req, "texture", -1);
  const int cpu_mode = json_get_int(req, "cpu_mode", -1);
  if (geometry >= 0) {
    gte_geometry_correction_set(flag(geometry));
    // When geometry is given without texture, the texture setter still runs, with the state read
    // after the geometry change. Texture alone, in the branch below, leaves geometry untouched.
    gpu_texture_correction_set(texture >= 0 ? flag(texture) : gpu_texture_correction_enabled());
  } else if (texture >= 0) {
    gpu_texture_correction_set(flag(texture));
  }
  if (cpu_mode >= 0) pgxp_set_cpu_mode(flag(cpu_mode));
  // "tolerance" is a real number, quoted or not.
  if (const char* at = strstr(req, "\"tolerance\"")) {
    // 11 is the length of the key with its two quotes. For "tolerance": "0.5" the loop then steps
    // over the colon, the space and the opening quote, and strtod reads 0.5 and stops at the
    // closing quote.
    const char* p = at + 11;
    while (*p >= 0x20 && *p <= 0x3A && (*p == ' ' || *p == '"' || *p == ':')) p++;
    // The first character must be able to start a plain number, so null, true or an empty string
    // leave the tolerance as it is instead of setting it to the 0 strtod would return. A negative
    // number is handed to the setter unchanged.
    if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') pgxp_set_tolerance((float)strtod(p, nullptr));
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"suppress\":%u,"
                        "\"active\":%d}",
                        id, pgxp_enabled(), pgxp_cpu_mode(), (double)pgxp_tolerance(), pgxp_test_suppress_depth(),
                        pgxp_test_active());
}

// Only reads, so it can be polled without changing a setting. The figures come from three sources:
// the GTE's geometry correction, the GPU's texture correction and the PGXP layer. Hence "lookups"
// appears twice, the outer one from the GTE counters and the one inside "pgxp" from that layer's
// own statistics.
void cmd_geom_correction(int id, const char*) {
  uint32_t lookups = 0, vertex_hits = 0, miss_unrecorded = 0, miss_ambiguous = 0;
  gte_geometry_correction_stats(&lookups, &vertex_hits, &miss_unrecorded, &miss_ambiguous);
  uint64_t attempts = 0, armed = 0, no_correction = 0, no_source = 0, no_depth = 0;
  gpu_texture_correction_stats(&attempts, &armed, &no_correction, &no_source, &no_depth);
  PGXPStats st{};
  pgxp_get_stats(&st);
  const unsigned hits = (unsigned)gpu_texture_correction_hits();
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"geometry_vertex_hits\":%u,\"perspective_triangles\":%u,"
      "\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,\"no_source\":%llu,\"no_depth\":%llu},"
      "\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,"
      "\"tolerance\":%.3f,\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,\"native\":%llu,"
      "\"value_mismatch\":%llu,\"trunc_reject\":%llu,\"tolerance_reject\":%llu,\"w_valid\":%llu,\"produced\":%llu,"
      "\"swc2_stores\":%llu}}",
      id, gte_geometry_correction_enabled(), vertex_hits, hits, (unsigned long long)attempts,
      (unsigned long long)armed, (unsigned long long)no_correction, (unsigned long long)no_source,
      (unsigned long long)no_depth, lookups, miss_unrecorded, miss_ambiguous, pgxp_enabled(), pgxp_cpu_mode(),
      (double)pgxp_tolerance(), (unsigned long long)st.lookups, (unsigned long long)st.dataflow_hit,
      (unsigned long long)st.fallback_hit, (unsigned long long)st.native, (unsigned long long)st.value_mismatch,
      (unsigned long long)st.trunc_reject, (unsigned long long)st.tolerance_reject, (unsigned long long)st.w_valid,
      (unsigned long long)st.produced, (unsigned long long)st.swc2_stores);
}
