// The GPU's transfer histories (CPU-to-VRAM uploads, VRAM-to-CPU reads) and
// the interpreter's call/return watch.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/exec_probes.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/server.h"
#include "gpu/gpu_diag.h"

namespace {

constexpr size_t kA0TextBytes = 65536;
constexpr size_t kA0TextLimit = 65035;
constexpr size_t kC0TextLimit = 7891;
constexpr size_t kCallretBytesPerEntry = 512;
constexpr size_t kCallretEntryRoom = 600;

// "disarm" given as a non-zero number or as true (the spelling the answers
// suggest).
bool disarm_requested(const char* req) {
  char text[16];
  if (json_get_str(req, "disarm", text, sizeof text) && strcmp(text, "true") == 0) return true;
  return json_get_int(req, "disarm", 0) != 0;
}

void callret_disarm(void) {
  g_callret_lo = g_callret_hi = 0;
  g_callret_seq = 0;
}

}  // namespace

void cmd_a0_history(int id, const char*) {
  DebugText t;
  if (!debug_text_open(id, &t, kA0TextBytes, "OOM")) return;
  const int32_t count = gpu_get_a0_count();
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
  for (int32_t i = 0; i < count && t.len <= kA0TextLimit; ++i) {
    uint16_t x = 0, y = 0, w = 0, h = 0;
    uint32_t fw0 = 0, fw1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0, a1 = 0, frame = 0;
    uint32_t stk[10] = {};
    gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words);
    gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
    if (!gpu_get_a0_src(i, &s2, &a0, &a1, &frame)) s2 = a0 = a1 = frame = 0;
    t.add("%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%d,"
          "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
          "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[",
          i ? "," : "", i, x, y, w, h, fw0, fw1, (int)words, func, sp, ra, s1, s2, a0, a1, frame);
    for (int k = 0; k < 10; ++k) t.add("%s\"0x%08X\"", k ? "," : "", stk[k]);
    t.add("]}");
  }
  t.add("]}");
  debug_text_send(&t);
}

void cmd_c0_history(int id, const char*) {
  // Commands run one at a time on the emulation thread, which may be on a
  // small fiber stack: the answer is composed in a static buffer.
  static char text[8192];
  DebugText t{text, sizeof text, 0};
  text[0] = '\0';
  const int32_t count = gpu_get_c0_count();
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"reads\":[", id, count);
  for (int32_t i = 0; i < count && t.len <= kC0TextLimit; ++i) {
    uint16_t x = 0, y = 0, w = 0, h = 0;
    uint32_t func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0, reads = 0;
    gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads);
    t.add("%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"s1\":\"0x%08X\","
          "\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
          i ? "," : "", i, x, y, w, h, func, sp, s1, fw0, fw1, (int)reads);
  }
  t.add("]}");
  debug_server_send_line(text);
}

void cmd_callret_watch(int id, const char* req) {
  if (disarm_requested(req)) {
    callret_disarm();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n", id);
    return;
  }
  uint32_t lo = 0, hi = 0;
  const int has_lo = trace_key_hex(req, "lo", &lo);
  const int has_hi = trace_key_hex(req, "hi", &hi);
  if (debug_key_refused(id)) return;
  if (has_lo) {
    if (has_hi) {
      g_callret_lo = lo;
      g_callret_hi = hi;
      g_callret_seq = 0;
      const bool armed = callret_armed() != 0;
      debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id, lo, hi,
                            armed ? "true" : "false",
                            armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    } else if (lo != 0) {
      debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\","
                            "\"hi\":\"0x%08X\",\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to "
                            "stop; window left unchanged\"}\n",
                            id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi);
    } else {
      callret_disarm();
      debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
                            "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n",
                            id);
    }
    return;
  }
  const uint64_t total = g_callret_seq;
  const uint64_t shown = total < CALLRET_RING_SIZE ? total : (uint64_t)CALLRET_RING_SIZE;
  DebugText t;
  if (!debug_text_open(id, &t, (size_t)(shown + 1) * kCallretBytesPerEntry, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[", id,
        callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi, (unsigned long long)total);
  for (uint64_t seq = total - shown; seq < total && t.len < t.cap - kCallretEntryRoom; ++seq) {
    const CallRetEntry& e = g_callret_ring[seq % CALLRET_RING_SIZE];
    t.add("%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
          "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\","
          "\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,"
          "\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
          seq == total - shown ? "" : ",", (unsigned long long)e.cyc, e.f, e.pc, e.tgt, e.path, e.sp_b, e.ra_b,
          e.s0_b, e.s3_b, e.pc_a, e.ra_a, e.sp_a, e.s0_a, e.s3_a, e.v0_a, e.bail, e.rfe, e.esc, e.in_exc,
          e.dstatic, e.dblocks, e.dexc, e.last_func);
  }
  t.add("]}");
  debug_text_send(&t);
}
