#include "host/debug_server_host.h"

#include "debug_server/server.h"
#include "host/audio_output.h"
#include "host/frame_decisions.h"
#include "host/frontend_config.h"
#include "host/host_present.h"
#include "host/perf_probes.h"
#include "host/present_ring.h"
#include "host/present_shot.h"
#include "host/psx_netplay.h"
#include "host/savestate.h"

// The present ring entry as the server lists it.
static int present_ring_entry(uint64_t n, DebugPresentRingEntry* out) {
  PresentRingEntry e;
  if (!out || !present_ring_get(n, &e)) return 0;
  *out = DebugPresentRingEntry{e.frame,     present_kind_name(e.kind), e.width,    e.height,         e.present_width,
                               e.nw_offset, e.gameplay,                e.native_43, e.since_tag,     e.gte_prev_verts,
                               e.ovh_prev};
  return 1;
}

// A load-transition edge as the server lists it.
static int load_transition_entry(uint64_t seq, DebugLoadTransition* out) {
  LoadTransitionEntry e;
  if (!out || !load_transition_get(seq, &e)) return 0;
  *out = DebugLoadTransition{e.frame, e.ticks, e.read_active, e.loading, e.accelerated, e.load_run};
  return 1;
}

// The turbo switches the disc-speed commands flip: 0 or 1 sets, anything
// else only reads.
static int turbo_loads_set(int n) {
  if (n == 0 || n == 1) g_turbo_loads_enabled = n;
  return g_turbo_loads_enabled;
}
static uint64_t turbo_loads_frames(void) { return g_turbo_loads_frames; }
static int turbo_audio_sink_set(int n) {
  if (n == 0 || n == 1) g_turbo_audio_sink_enabled = n;
  return g_turbo_audio_sink_enabled;
}
static int turbo_audio_sink_active(void) { return g_turbo_audio_sink_active; }
static uint64_t turbo_audio_sink_frames(void) { return g_turbo_audio_sink_frames; }

static void fmv_config(DebugFmvConfig* out) {
  if (!out) return;
  *out = DebugFmvConfig{g_active_config_path, g_auto_skip_fmv, g_fmv_skip_no_xa_hold, g_fmv_skip_total_table,
                        g_fmv_skip_movie_id};
}

void debug_server_connect_host(void) {
  static const DebugServerHostPorts kHost = {
      .netplay_is_host = psx_netplay_is_host,
      .netplay_request_save = psx_netplay_request_save,
      .netplay_request_load = psx_netplay_request_load,
      .savestate_request_save = savestate_request_save,
      .savestate_request_load = savestate_request_load,
      .savestate_status_json = savestate_status_json,
      .present_shot_request = present_shot_request,
      .present_shot_seq = present_shot_seq,
      .present_shot_ok = present_shot_ok,
      .present_ring_total = present_ring_total,
      .present_ring_get = present_ring_entry,
      .video_get_scanlines = psx_video_get_scanlines,
      .video_set_scanlines = psx_video_set_scanlines,
      .ws_get_native_wide = psx_ws_get_native_wide,
      .ws_set_native_wide = psx_ws_set_native_wide,
      .load_transition_total = load_transition_total,
      .load_transition_get = load_transition_entry,
      .audio_out_stats = psx_audio_out_stats,
      .turbo_loads_set = turbo_loads_set,
      .turbo_loads_frames = turbo_loads_frames,
      .turbo_audio_sink_set = turbo_audio_sink_set,
      .turbo_audio_sink_active = turbo_audio_sink_active,
      .turbo_audio_sink_frames = turbo_audio_sink_frames,
      .fmv_config = fmv_config,
  };
  debug_server_set_host_ports(&kHost);
}
