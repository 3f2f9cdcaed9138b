// Overlay loader commands: the switches (native execution, interrupt-check
// suppression, event granularity), the rescan, the capture store and the
// autocompile run, the native block list, the probe of one address and the
// loader's own JSON dumps passed through.
#include <cstdint>
#include <cstring>

#include "core/psx_cycles.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/debug_server_overlay.h"
#include "debug_server/server.h"
#include "overlay/code_provider.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_diag_dump.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_irq.h"
#include "overlay/overlay_publish.h"

namespace {

// Turns debug requests into calls on the overlay loader, the capture store and the active code
// provider, and answers with the resulting state. The switch commands set one loader option each
// and echo it. The block and probe commands apply an optional change first and then read back, so
// one request can set and show. The dump commands have the loader write JSON into a static buffer
// and embed that text unquoted, with null in place of an empty dump.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

// The texts the loader writes its JSON into, overwritten on every use.
char s_candidates_json[64 * 1024];
// Each dump gets the size of its buffer and returns a length, which dumped() tests before the text
// is used.
char s_shadow_json[256 * 1024];
char s_detail_json[8 * 1024];
char s_ring_json[2 * 1024 * 1024];

// A hex key holding an unsigned 32-bit number; anything else counts as absent.

// What a dump wrote, or null when it wrote nothing: the answer stays JSON.
const char* dumped(int length, const char* text) { return length > 0 ? text : "null"; }

}  // namespace

void cmd_overlay_rescan(int id, const char*) {
  overlay_loader_rescan();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void cmd_overlay_native_on(int id, const char*) {
  overlay_loader_set_native_exec(1);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}

void cmd_overlay_native_off(int id, const char*) {
  overlay_loader_set_native_exec(0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

void cmd_overlay_irq_suppress_on(int id, const char*) {
  // Passes 0 as the second argument, a value cmd_overlay_irq_ratelimit cannot send.
  overlay_loader_set_irq_suppress(1, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void cmd_overlay_irq_ratelimit(int id, const char* req) {
  int n = json_get_int(req, "n", 1);
  // Zero would be the same call as plain suppression, and a negative number would turn huge in the
  // unsigned cast: -1 becomes 4294967295.
  if (n <= 0) n = 1;
  overlay_loader_set_irq_suppress(1, (uint32_t)n);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void cmd_overlay_irq_suppress_off(int id, const char*) {
  uint64_t suppressed = 0;
  // Read before switching off, so the count reported does not depend on what the switch does to
  // it.
  overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
  overlay_loader_set_irq_suppress(0, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id,
                        (unsigned long long)suppressed);
}

void cmd_overlay_native_event_granularity(int id, const char* req) {
  char mode[32];
  if (!json_get_str(req, "mode", mode, sizeof mode)) {
    debug_send_error(id, "missing mode (conservative|normal)");
    return;
  }
  // Only the exact word selects single-cycle event stepping.
  g_event_step_conservative = strcmp(mode, "conservative") == 0 ? 1 : 0;
  // Names the mode now in force, so a misspelt word shows up as "normal" instead of an error.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                        g_event_step_conservative ? "conservative" : "normal");
}

void cmd_overlay_capture_dump(int id, const char*) {
  overlay_capture_write_json();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}\n", id, overlay_capture_count());
}

void cmd_autocompile_run(int id, const char*) {
  const CodeProvider* provider = code_provider_active();
  // A provider may have no request function; the answer is then still ok, with started 0.
  const int started = provider->request != nullptr ? provider->request() : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started, provider->name);
}

void cmd_overlay_native_block(int id, const char* req) {
  uint32_t addr = 0;
  const bool has_addr = trace_key_hex(req, "addr", &addr);
  if (debug_key_refused(id)) return;
  // Clearing comes before adding, so clear and addr together replace the whole list with one
  // address. It also comes after the key check, so a refused addr does not empty the list.
  if (json_get_int(req, "clear", 0) != 0) overlay_loader_native_block_clear();
  // The dispatcher compares physical entries: a cached or uncached segment
  // address blocks the same code.
  if (has_addr) overlay_loader_native_block_add(addr & kPhysMask);
  uint32_t listed[64];
  // Read back after the changes, so the answer shows the list as it now stands.
  const int count = overlay_loader_native_block_list(listed, 64);
  // 64 addresses at 13 characters each make 832, which leaves ample room for the header.
  static char buf[1200];
  DebugText t{buf, sizeof buf, 0};
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, count,
        (unsigned long long)overlay_loader_native_block_hits());
  // The second bound keeps the loop inside listed even if the returned count is larger than the
  // array.
  for (int i = 0; i < count && i < 64; i++) t.add("%s\"0x%08X\"", i ? "," : "", listed[i]);
  t.add("]}\n");
  debug_server_send_line(buf);
}

void cmd_overlay_cps_probe(int id, const char* req) {
  uint32_t addr = 0;
  const bool has_addr = trace_key_hex(req, "addr", &addr);
  if (debug_key_refused(id)) return;
  // The address is passed on unmasked, unlike in the block command. Without addr the present probe
  // is only read.
  if (has_addr) overlay_loader_cps_probe_set(addr);
  uint32_t pc = 0, chosen = 0;
  uint64_t count = 0;
  int32_t ci = 0, nranges = 0, matched = 0, outcome = 0, in_range = 0;
  // The getter's last three outputs are matched, outcome, in_range, while the answer prints
  // in_range, matched, outcome; keep both orders in mind when adding a field.
  overlay_loader_cps_probe_get(&pc, &count, &chosen, &ci, &nranges, &matched, &outcome, &in_range);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\",\"ci\":%d,"
      "\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
      id, pc, (unsigned long long)count, chosen, ci, nranges, in_range, matched, outcome);
}

void cmd_overlay_candidates(int id, const char* req) {
  uint32_t pc = 0;
  const int size = (int)sizeof s_candidates_json;
  int n;
  const bool has_pc = trace_key_hex(req, "pc", &pc);
  if (debug_key_refused(id)) return;
  // Without pc everything is dumped and lazy is ignored. With pc, a non-zero lazy picks the lazy
  // dump for that address, otherwise its candidates are dumped.
  if (!has_pc) {
    n = overlay_loader_dump_candidates(s_candidates_json, size);
  } else if (json_get_int(req, "lazy", 0) != 0) {
    n = overlay_loader_dump_lazy_at(pc, s_candidates_json, size);
  } else {
    n = overlay_loader_dump_candidates_at(pc, s_candidates_json, size);
  }
  // The dump goes in without quotes or escaping, so the loader's text must itself be a complete
  // JSON value.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}\n", id, dumped(n, s_candidates_json));
}

void cmd_overlay_shadow_dump(int id, const char*) {
  const int n = overlay_loader_dump_shadow(s_shadow_json, (int)sizeof s_shadow_json);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"shadow\":%s}\n", id, dumped(n, s_shadow_json));
}

void cmd_overlay_shadow_detail(int id, const char*) {
  const int n = overlay_loader_dump_shadow_detail(s_detail_json, (int)sizeof s_detail_json);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"detail\":%s}\n", id, dumped(n, s_detail_json));
}

void cmd_overlay_native_ring(int id, const char*) {
  int n = overlay_loader_dump_native_ring(s_ring_json, (int)sizeof s_ring_json);
  // Chosen before n is raised to 0, though either order gives "null" for a dump of no length.
  const char* ring = dumped(n, s_ring_json);
  // Keeps a negative length out of the unsigned size below; a failed dump then gets 128 bytes,
  // enough for the null answer.
  if (n < 0) n = 0;
  DebugText t;
  // The ring text can approach 2 MB, so the answer is built in a DebugText sized to the dump, with
  // 128 bytes for the wrapper.
  if (!debug_text_open(id, &t, (size_t)n + 128, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, ring);
  debug_text_send(&t);
}
