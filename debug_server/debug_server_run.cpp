// Debug commands: liveness, run-time switches of other subsystems with their
// counters, save-state requests, turbo, and quit.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/game_options.h"
#include "core/data_shards.h"
#include "core/frame_count.h"
#include "core/idle_skip.h"
#include "core/kernel_bless.h"
#include "core/load_accel.h"
#include "core/lockstep_replay.h"
#include "core/machine_ports.h"
#include "debug/crash_trace.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/server.h"
#include "disc/cdrom.h"
#include "mods/text_xlate.h"

namespace {

int s_turbo_enabled = 0;
DebugServerHostPorts s_host = {};

// A producer writes into buf (size bytes); the text is cut at the buffer and
// always terminated.
void terminate(char* buf, int size) { buf[size - 1] = 0; }

}  // namespace

void debug_server_set_host_ports(const DebugServerHostPorts* ports) { s_host = ports ? *ports : DebugServerHostPorts{}; }

const DebugServerHostPorts* debug_host_ports(void) { return &s_host; }

uint64_t debug_frame_counter(void) { return s_frame_count; }

void cmd_ping(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
                        "\"dispatch_miss_unique\":%d}",
                        id, (unsigned long long)s_frame_count,
                        (unsigned long long)crash_trace_unknown_seq_get(),
                        (int)crash_trace_unknown_unique_count());
}

void cmd_data_shards(int id, const char* req) {
  const int on = json_get_int(req, "enable", -1);
  if (on == 0 || on == 1) ds_set_enabled(on);
  char buf[1024] = {0};
  ds_stats_json(buf, sizeof buf);
  terminate(buf, sizeof buf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf);
}

void cmd_vsync_query_hle(int id, const char* req) {
  const int on = json_get_int(req, "enable", -1);
  const int horizon = json_get_int(req, "horizon", -1);
  const int extra = json_get_int(req, "extra", -1);
  if (on == 0 || on == 1) psx_vsync_query_hle_set_enabled(on);
  if (horizon == 0 || horizon == 1) psx_vsync_query_hle_set_horizon_enabled(horizon);
  if (extra == 0 || extra == 1) psx_vsync_query_hle_set_extra_horizon_enabled(extra);
  char buf[512] = {0};
  psx_vsync_query_hle_stats_json(buf, sizeof buf);
  terminate(buf, sizeof buf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf);
}

void cmd_warm_cd_route(int id, const char* req) {
  const int on = json_get_int(req, "enable", -1);
  if (on == 0 || on == 1) cdrom_warm_route_set_enabled(on);
  char buf[512] = {0};
  cdrom_warm_route_stats_json(buf, sizeof buf);
  terminate(buf, sizeof buf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf);
  debug_server_send_line("");
}

void cmd_idle_skip(int id, const char* req) {
  const int on = json_get_int(req, "enable", -1);
  if (on == 0 || on == 1) g_idle_skip_enabled = on;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,"
                        "\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                        id, g_idle_skip_enabled, (unsigned long long)g_idle_skip_count,
                        (unsigned long long)g_idle_skip_cycles, g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

void cmd_lockstep(int id, const char* req) {
  const int lo = json_get_int(req, "lo", -1);
  const int hi = json_get_int(req, "hi", -1);
  const int record_only = json_get_int(req, "record_only", -1);
  if (record_only >= 0) ls_set_record_only(record_only);
  if (lo >= 0 && hi >= 0) ls_set_window(lo, hi);
  char buf[4096] = {0};
  ls_get_diverge_json(buf, sizeof buf);
  terminate(buf, sizeof buf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lockstep\":%s}", id, buf);
}

void cmd_lockstep_func(int id, const char* req) {
  const int lo = json_get_int(req, "lo", -1);
  const int hi = json_get_int(req, "hi", -1);
  const int record_only = json_get_int(req, "record_only", -1);
  if (record_only >= 0) ls_func_set_record_only(record_only);
  if (lo >= 0 && hi >= 0) ls_func_set_window(lo, hi);
  char buf[8192] = {0};
  ls_get_func_json(buf, sizeof buf);
  terminate(buf, sizeof buf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lockstep_func\":%s}", id, buf);
}

void cmd_xlate(int id, const char* req) {
  char sub[32];
  if (!json_get_str(req, "sub", sub, sizeof sub)) snprintf(sub, sizeof sub, "stats");
  static char s_buf[1024 * 1024];
  s_buf[0] = 0;
  text_xlate_debug_json(sub, s_buf, (int)sizeof s_buf);
  terminate(s_buf, sizeof s_buf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, s_buf);
}

void cmd_game_options(int id, const char*) {
  char buf[3072] = {0};
  game_options_debug_json(buf, sizeof buf);
  terminate(buf, sizeof buf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, buf);
}

void cmd_kernel_bless(int id, const char*) {
  PsxKernelBlessStats st{};
  psx_kernel_bless_stats(&st);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,"
                        "\"native_hits\":%llu,\"verifies\":%llu,\"invalidations\":%llu}",
                        id, (unsigned long long)st.body_count, (unsigned long long)st.rows_verified,
                        (unsigned long long)st.rows_mismatched, (unsigned long long)st.native_hits,
                        (unsigned long long)st.verify_runs, (unsigned long long)st.invalidations);
}

void cmd_synth_recurse(int, const char*) {}

void cmd_savestate(int id, const char* req) {
  const int slot = json_get_int(req, "slot", -1);
  if (slot < 0) {
    debug_send_error(id, "missing slot");
    return;
  }
  char op[16];
  if (!json_get_str(req, "op", op, sizeof op)) {
    debug_send_error(id, "missing op");
    return;
  }
  const bool save = strcmp(op, "save") == 0;
  if (!save && strcmp(op, "load") != 0) {
    debug_send_error(id, "op must be save|load");
    return;
  }
  const DebugServerHostPorts& host = s_host;
  int (*request)(int) = nullptr;
  if (g_psx_netplay_active) {
    if (!host.netplay_is_host || !host.netplay_is_host()) {
      debug_send_error(id, "savestate refused (netplay guest; host-only)");
      return;
    }
    request = save ? host.netplay_request_save : host.netplay_request_load;
  } else {
    request = save ? host.savestate_request_save : host.savestate_request_load;
  }
  const int accepted = request ? request(slot) : 0;
  if (!accepted) {
    debug_send_error(id,
                     "savestate request refused (LLE run cannot load states; check slot / configuration / "
                     "netplay host)");
    return;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

void cmd_savestate_status(int id, const char*) {
  if (!s_host.savestate_status_json) {
    debug_send_error(id, "savestate status unavailable");
    return;
  }
  char buf[256] = {0};
  s_host.savestate_status_json(buf, sizeof buf);
  terminate(buf, sizeof buf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf);
}

void cmd_present_shot(int id, const char* req) {
  char path[512];
  if (!debug_require_path(id, req, "path", "psx_present_shot.png", path, sizeof path)) return;
  if (!s_host.present_shot_request || !s_host.present_shot_request(path)) {
    debug_send_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
    return;
  }
  const uint32_t seq = s_host.present_shot_seq ? s_host.present_shot_seq() : 0;
  char shown[1024];
  json_escape_string(shown, path);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%u}", id, shown, seq);
}

void cmd_present_shot_seq(int id, const char*) {
  const uint32_t seq = s_host.present_shot_seq ? s_host.present_shot_seq() : 0;
  const int wrote = s_host.present_shot_ok ? s_host.present_shot_ok() : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%u,\"wrote\":%d}", id, seq, wrote);
}

void cmd_turbo(int id, const char* req) {
  int v = json_get_int(req, "enabled", -1);
  if (v < 0) v = json_get_int(req, "on", -1);
  if (v < 0) {
    debug_send_error(id, "missing enabled");
    return;
  }
  s_turbo_enabled = v != 0 ? 1 : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

void cmd_turbo_state(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

int debug_server_turbo_enabled(void) { return s_turbo_enabled; }

void cmd_pause(int id, const char*) {
  debug_send_error(id,
                   "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) "
                   "instead of synthesizing a snapshot");
}

void cmd_continue(int id, const char*) {
  debug_send_error(id, "continue is removed (pause is removed; nothing to resume)");
}

void cmd_step(int id, const char*) {
  debug_send_error(id,
                   "step is removed; query a ring buffer over the window of interest instead of advancing N "
                   "frames synchronously");
}

void cmd_run_to_frame(int id, const char*) {
  debug_send_error(id,
                   "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring "
                   "buffer instead");
}

void cmd_quit(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
  psx_crash_trace_set_exit_origin("tcp_quit");
  debug_server_shutdown();
  fflush(stdout);
  exit(0);
}
