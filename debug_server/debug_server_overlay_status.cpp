// The overlay loader's status and the autocapture and autocompile status, each
// composed as one answer.
#include <cstdint>
#include <cstdio>

#include "core/interrupt_check.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_overlay.h"
#include "debug_server/server.h"
#include "overlay/autocapture.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_image_warm.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_status.h"

namespace {

// An autocapture that is on but has not sampled for this long is stuck.
constexpr uint64_t kWedgedMs = 30000;

}  // namespace

size_t debug_escape_capped(char* out, size_t max_len, size_t stop_at, const char* text) {
  size_t len = 0;
  for (const char* p = text; p && *p && len < stop_at; p++) {
    // Read as unsigned: where char is signed, a byte of 0x80 or more, such as part of a UTF-8
    // character, would be negative and so pass for a control character.
    const unsigned char c = (unsigned char)*p;
    char piece[8];
    size_t n;
    if (c == '\\' || c == '"') {
      piece[0] = '\\';
      piece[1] = (char)c;
      n = 2;
    } else if (c < 0x20) {
      n = (size_t)snprintf(piece, sizeof piece, "\\u%04x", c);
    } else {
      piece[0] = (char)c;
      n = 1;
    }
    // With max_len 10 and 9 characters written, a plain letter still fits, but a quote needs two,
    // 11 in all, and ends the copy.
    if (len + n > max_len) break;
    for (size_t i = 0; i < n; i++) out[len++] = piece[i];
  }
  out[len] = '\0';
  return len;
}

// Fills one buffer group by group and sends it once at the end. Each group after the first begins
// with its own comma and the last one closes the object, so a new group belongs before the last
// and must start with a comma.
void cmd_overlay_loader_status(int id, const char*) {
  int active = 0, registered = 0, regions_checked = 0, copied = 0, file_found = 0;
  char cache_dir[512] = "", game_id[64] = "";
  uint32_t checked[8] = {}, last_crc = 0;
  overlay_loader_get_status(&active, &registered, &regions_checked, cache_dir, (int)sizeof cache_dir, game_id,
                            (int)sizeof game_id, checked, 8, &copied, &last_crc, &file_found);
  // The folder and the message are the loader's own texts; the game id comes
  // from the game's configuration. All three are escaped for JSON.
  char dir_text[768], msg_text[512], id_text[128];
  // At 765 characters a quote or backslash still goes in and makes 767, the limit that leaves room
  // for the terminator. From 766 on nothing more is taken.
  debug_escape_capped(dir_text, sizeof dir_text - 1, 766, cache_dir);
  debug_escape_capped(msg_text, sizeof msg_text - 1, 510, overlay_loader_last_msg());
  // The id has at most 63 characters; even if a backslash doubled each of them, the 126 would fit
  // in 127.
  debug_escape_capped(id_text, sizeof id_text - 1, sizeof id_text - 1, game_id);

  static char buf[4096];
  DebugText t{buf, sizeof buf, 0};
  t.add("{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
        "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
        id, active, registered, regions_checked, last_crc, file_found, dir_text, id_text, msg_text);
  // The key is left out when nothing was copied, so a client must not count on finding it.
  if (copied > 0) {
    t.add(",\"checked\":[");
    for (int i = 0; i < copied; i++) t.add("%s\"0x%08X\"", i ? "," : "", checked[i]);
    t.add("]");
  }

  int regions = 0;
  uint32_t invalidations = 0, unregistered = 0, write_pc = 0, write_addr = 0, write_size = 0, loads = 0;
  uint32_t revalidations = 0;
  uint64_t native = 0, interpreted = 0, stale = 0;
  overlay_loader_get_counters(&regions, &invalidations, &unregistered, &native, &interpreted, &stale, &write_pc,
                              &write_addr, &write_size, &loads, &revalidations);
  t.add(",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%u,"
        "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
        "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
        regions, loads, invalidations, revalidations, unregistered, (unsigned long long)native,
        (unsigned long long)interpreted, (unsigned long long)stale, write_pc, write_addr, write_size);

  int r0_valid = 0;
  uint32_t r0_writes = 0, r0_lo = 0, r0_hi = 0, r0_crc = 0, attempts = 0, misses = 0, reval_crc = 0;
  overlay_loader_get_reload_debug(&r0_valid, &r0_writes, &r0_lo, &r0_hi, &r0_crc, &attempts, &misses, &reval_crc);
  t.add(",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
        "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\","
        "\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
        "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu",
        r0_valid, r0_writes, r0_lo, r0_hi, r0_crc, attempts, misses, reval_crc,
        (unsigned long long)overlay_loader_gen_fastpath(), overlay_loader_range_link_count(),
        overlay_loader_range_index_overflow(), overlay_loader_lazy_manifest_count(),
        overlay_loader_lazy_manifest_overflow(), (unsigned long long)overlay_loader_candidate_overflow(),
        (unsigned long long)overlay_loader_pair_aliases());

  uint64_t defer = 0, need = 0, none = 0, sr = 0, cooldown = 0, nested = 0;
  psx_interrupt_delivery_diag(&defer, &need, &none, &sr, &cooldown, &nested);
  t.add(",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
        "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
        (unsigned long long)defer, (unsigned long long)need, (unsigned long long)none, (unsigned long long)sr,
        (unsigned long long)cooldown, (unsigned long long)nested);
  // The two counters are loaded one after the other, so they may belong to slightly different
  // moments.
  t.add(",\"image_warm_loaded\":%ld,\"image_warm_pending\":%ld}\n", (long)g_overlay_image_warm_loaded.load(),
        (long)g_overlay_image_warm_pending.load());
  debug_server_send_line(buf);
}

void cmd_autocompile_status(int id, const char*) {
  int enabled = 0;
  uint32_t triggers = 0, backoff = 0, futile = 0, job_attempts = 0, provider_attempts = 0;
  uint64_t pressure = 0;
  overlay_autocapture_get_status(&enabled, &triggers, &pressure);
  overlay_autocapture_get_futility(&backoff, &futile);
  int capture_active = 0, write_state = 0, job_pending = 0, provider_pending = 0;
  overlay_autocapture_get_gates(&capture_active, &write_state, &job_pending, &job_attempts, &provider_pending,
                                &provider_attempts);
  const uint64_t since = overlay_autocapture_ms_since_sample();
  // An age of exactly 30000 ms still gives 0, and 30001 gives 1. With autocapture switched off the
  // age says nothing, so the answer is 0.
  const int wedged = enabled && since > kWedgedMs ? 1 : 0;
  static char compile[4096];
  // The returned length is judged like that of snprintf: 0 or less counts as failure, and 4096 or
  // more as a text that did not fit beside its terminator.
  const int n = autocompile_status_json(compile, (int)sizeof compile);
  // A status cut short by the buffer would not be JSON.
  const char* compile_json = n > 0 && n < (int)sizeof compile ? compile : "null";
  // The compile status goes in without quotes because it is either a JSON value of its own or the
  // word null.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,\"backoff_mult\":%u,"
      "\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\","
      "\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
      "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},\"compile\":%s}\n",
      id, enabled, triggers, futile, backoff, (unsigned long long)pressure,
      (unsigned long long)overlay_autocapture_last_insns_delta(), wedged, overlay_autocapture_gate_name(),
      (unsigned long long)since, capture_active, write_state, job_pending, job_attempts, provider_pending,
      provider_attempts, compile_json);
}
