// Overlay loader commands of the shadow-diff family: the switch of
// shadow-diff mode and the fingerprint file, written only inside the working
// folder.
#include "debug_server/debug_server_internal.h"
#include "debug_server/server.h"
#include "overlay/overlay_fingerprint.h"
#include "overlay/overlay_shadow_diff.h"

void cmd_overlay_diff_on(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":%d}\n", id, overlay_loader_set_diff_mode(1));
}

void cmd_overlay_diff_off(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":%d}\n", id, overlay_loader_set_diff_mode(0));
}

void cmd_overlay_fp_dump(int id, const char* req) {
  char path[512];
  if (!debug_require_path(id, req, "path", "overlay_fp.json", path, sizeof path)) return;
  const int entries = overlay_loader_write_fp_file(path);
  char shown[1024];
  json_escape_string(shown, path);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, shown, entries);
}
