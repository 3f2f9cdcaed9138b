#include "host/savestate_frontend.h"

#include <cstdio>

#include "gpu/gpu_display.h"
#include "gpu/gpu_gl_renderer.h"
#include "gpu/gpu_vk_renderer.h"
#include "host/audio_output.h"
#include "host/frame_smoothing.h"
#include "host/host_frame.h"
#include "host/host_osd.h"
#include "host/host_present.h"
#include "host/host_time.h"
#include "host/pad_sampling.h"
#include "host/perf_probes.h"
#include "host/psx_savestate_menu.h"
#include "host/savestate.h"
#include "mods/mod_runtime.h"

void psx_frontend_on_savestate_notify(int operation, int slot, int ok) {
  const char* format = nullptr;
  if (operation == 0) {
    if (ok) psx_savestate_menu_note_slots_changed();
    format = ok ? "Saved slot %d" : "Save failed slot %d";
  } else {
    // The key or button that confirmed a load must not reach the game.
    if (ok) savestate_input_guard_arm();
    format = ok ? "Loaded slot %d" : "Load failed slot %d";
  }
  char text[160];
  std::snprintf(text, sizeof text, format, slot + 1);
  // A save that could not be written, or a load that was refused, names the
  // file and why.
  const char* failure = ok ? "" : operation == 0 ? savestate_last_write_failure() : savestate_last_load_failure();
  if (failure[0]) std::snprintf(text, sizeof text, "%s failed: %s", operation == 0 ? "Save" : "Load", failure);
  host_osd_push(text, 2000);
}

void psx_frontend_on_savestate_loaded(void) {
  mod_runtime_on_savestate_loaded();
  // The next frame starts a fresh cadence instead of catching up, the FPS
  // readout a fresh window, and the sound does not render the jump.
  s_frame_pacer.next = 0;
  smooth_60_reset();
  host_frame_restart_fps_readout();
  g_audio_cycle_resync = 1;
  post_load_probe_on_state_loaded();
  gpu_depth24_on_savestate_loaded();
  host_present_note_state_loaded();
  // The loaded VRAM replaces what the GPU side holds; the held frame and the
  // blending history belong to the state that was left.
  gl_renderer_restage_vram_after_savestate();
  vk_renderer_restage_vram_after_savestate();
  gl_renderer_invalidate_present();
}

void psx_frontend_on_rb_snap_loaded(void) {
  g_audio_cycle_resync = 1;
  gpu_depth24_on_savestate_loaded();
  host_present_note_rb_snap_loaded();
  gl_renderer_restage_vram_after_savestate();
  vk_renderer_restage_vram_after_savestate();
  gl_renderer_invalidate_present();
}
