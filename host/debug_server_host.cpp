#include "host/debug_server_host.h"

#include "debug_server/server.h"
#include "host/host_present.h"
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
  };
  debug_server_set_host_ports(&kHost);
}
