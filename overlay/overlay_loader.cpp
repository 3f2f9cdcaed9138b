#include "overlay/overlay_loader.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "core/data_shards.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_image_warm.h"
#include "overlay/overlay_region_load.h"
#include "overlay/overlay_shard_load.h"

static uint32_t s_code_write_gen = 0;
static char s_last_msg[256];
// Read by the preparation of published shards on another thread.
static std::atomic<int> s_active{0};

void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash) {
  overlay_image_warm_reset();
  overlay_shard_load_reset();
  overlay_region_load_reset();
  overlay_cache_configure(cache_dir, game_id, config_hash);
  ds_init(cache_dir, game_id);
  overlay_callbacks_fill();
  scan_cache_dir();
  load_bios_resident_shards();
  overlay_image_warm_configure();
  overlay_image_warm_seed_boot_text();
  s_active.store(1);
}

int overlay_loader_active(void) { return s_active.load(); }

const char* overlay_loader_last_msg(void) { return s_last_msg; }

void overlay_loader_set_msg(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(s_last_msg, sizeof s_last_msg, format, args);
  va_end(args);
}

void overlay_loader_note_code_write(void) { s_code_write_gen++; }
uint32_t overlay_loader_code_write_gen(void) { return s_code_write_gen; }

// No native candidate is loaded until the loader is built: nothing to mark.
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}

// No shadow comparison runs until the loader is built: nothing to clean up.
void overlay_loader_shadow_escape_fixup(uint64_t) {}
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }

// No shard is loaded and no candidate captured until the loader is built:
// every RAM address stays with the interpreter and nothing is logged.
int overlay_loader_dispatch(CPUState*, uint32_t) { return 0; }
int overlay_loader_call_native(CPUState*, uint32_t) { return 0; }
int overlay_loader_is_candidate(uint32_t) { return 0; }
int overlay_fp_enabled(void) { return 0; }
void overlay_regs_snap(OverlayRegSnap*, const CPUState*) {}
void overlay_fp_log(uint32_t, const OverlayRegSnap*, const CPUState*, int) {}

namespace {

void code_write(uint32_t offset, uint32_t width) {
  overlay_loader_note_code_write();
  overlay_loader_active_write_check(offset, width);
}

void ram_restored(void) {
  overlay_loader_note_code_write();
  overlay_loader_resync_validation_after_restore();
}

}  // namespace

void overlay_register_exec_hooks(void) {
  ExecHookState& h = g_exec_hooks;
  h.overlay_is_candidate = overlay_loader_is_candidate;
  h.overlay_dispatch = overlay_loader_dispatch;
  h.overlay_call_native = overlay_loader_call_native;
  h.overlay_code_write = code_write;
  h.overlay_ram_restored = ram_restored;
  h.overlay_escape_fixup = overlay_loader_shadow_escape_fixup;
  h.overlay_scheduler_escape_fixup = overlay_loader_shadow_scheduler_escape_fixup;
  h.overlay_thread_switch_bail = overlay_loader_shadow_native_thread_switch_bail;
  h.overlay_trace_enabled = overlay_fp_enabled;
  h.overlay_trace_snap = overlay_regs_snap;
  h.overlay_trace_log = overlay_fp_log;
}
