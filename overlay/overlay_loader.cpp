/*
 * Starts the overlay loader and connects it to the core's hook tables. Initialization resets the
 * run state, configures and scans the cache, then raises s_active and fills the dispatch hooks.
 * That flag decides whether those hooks hold functions or null. Registration fills them as well,
 * so it may come before or after initialization. The other hooks are set by registration alone,
 * whether or not the loader is active.
 */
#include "overlay/overlay_loader.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/data_shards.h"
#include "debug/diag_hooks.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_image_warm.h"
#include "overlay/overlay_irq.h"
#include "overlay/overlay_publish.h"
#include "overlay/overlay_refusals.h"
#include "overlay/overlay_region_load.h"
#include "overlay/overlay_shard_load.h"

// overlay_loader_last_msg hands out this buffer itself, so a pointer kept by a caller shows the
// next message once one is set.
static char s_last_msg[256];
// Read by the preparation of published shards on another thread.
static std::atomic<int> s_active{0};

static void fill_dispatch_hooks(void);

// Set, not empty and not beginning with "0".
static bool env_on(const char* name) {
  // Only the first character counts: "no" turns a switch on, while "01" leaves it off.
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0' && v[0] != '0';
}

void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash) {
  overlay_native_hot_enable(env_on("PSX_RUNTIME_PERF_DIAG"));
  overlay_image_warm_reset();
  overlay_shard_load_reset();  // the candidates and their indexes too
  overlay_region_load_reset();
  overlay_dispatch_reset();
  overlay_irq_reset();
  overlay_shadow_reset();
  overlay_file_verdicts_reset();
  overlay_cache_configure(cache_dir, game_id, config_hash);
  ds_init(cache_dir, game_id);
  overlay_callbacks_fill();
  // The scan takes no arguments, so the cache folder and game id must have been configured above.
  scan_cache_dir();
  load_bios_resident_shards();
  overlay_image_warm_configure();
  overlay_image_warm_seed_boot_text();
  overlay_native_block_seed(std::getenv("PSX_NATIVE_BLOCK"));
  if (env_on("PSX_OVERLAY_NATIVE_OFF")) {
    // Only native execution is switched off. The scan has already run, and the loader still
    // becomes active below with its dispatch hooks in place.
    overlay_loader_set_native_exec(0);
    overlay_loader_set_msg("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
  }
  overlay_irq_configure_from_env();
  overlay_shadow_configure_from_env();
  // Raised before the hooks are filled, because fill_dispatch_hooks reads the flag and would
  // otherwise store nulls.
  s_active.store(1);
  fill_dispatch_hooks();
}

int overlay_loader_active(void) { return s_active.load(); }

void overlay_loader_power_on(void) {
  if (!overlay_loader_active()) return;
  overlay_cache_rewatch();
  overlay_candidates_rewatch();
  overlay_miss_memo_clear();
  overlay_loader_bump_generation();
}

const char* overlay_loader_last_msg(void) { return s_last_msg; }

void overlay_loader_set_msg(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A message over 255 characters is cut, and the text still ends in a NUL.
  std::vsnprintf(s_last_msg, sizeof s_last_msg, format, args);
  va_end(args);
}


namespace {

void code_write(uint32_t offset, uint32_t width) {
  overlay_loader_note_code_write();
  overlay_loader_active_write_check(offset, width);
}

// The hook table's form of the fingerprint log (its out CRC is not needed).
void trace_log(uint32_t addr, const ExecRegSnap* snapshot, const CPUState* ctx, int native) {
  (void)overlay_fp_log(addr, snapshot, ctx, native);
}

// Restored RAM counts as a code write too: the generation advances, then the candidates are set to
// be checksummed again.
void ram_restored(void) {
  overlay_loader_note_code_write();
  overlay_loader_resync_validation_after_restore();
}

void diag_status(DiagOverlayStatus* out) {
  const OverlayValidationStats& v = overlay_validation_stats();
  const OverlayDispatchStats& d = overlay_dispatch_stats();
  out->inprogress = overlay_loader_get_inprogress();
  out->load_freeze = overlay_loader_load_frozen();
  out->resimulating = overlay_loader_resimulating();
  out->active = overlay_loader_active();
  out->valid_count = overlay_candidate_valid_count();
  out->registered = overlay_candidate_count();
  out->regions_checked = overlay_loader_checked_count();
  out->last_crc = v.last_crc;
  out->last_file_found = overlay_loader_last_file_found();
  out->loads = (uint32_t)overlay_loader_loaded_path_count();
  out->invalidations = v.invalidations;
  out->revalidations = v.revalidations;
  out->stale_blocked = v.stale_blocked;
  out->disp_native = d.disp_native;
  out->disp_interp = d.disp_interp;
}

}  // namespace

// Only an active loader takes the hand-off, so that every other run pays one
// null test per RAM dispatch.
static void fill_dispatch_hooks(void) {
  ExecHookState& h = g_exec_hooks;
  // One reading of the flag decides all four entries, so they are filled or cleared together.
  const bool on = overlay_loader_active() != 0;
  h.overlay_is_candidate = on ? overlay_loader_is_candidate : nullptr;
  h.overlay_dispatch = on ? overlay_loader_dispatch : nullptr;
  h.overlay_call_native = on ? overlay_loader_call_native : nullptr;
  h.overlay_entry_bits = on ? g_overlay_exact_entry_bitmap : nullptr;
}

void overlay_register_exec_hooks(void) {
  ExecHookState& h = g_exec_hooks;
  fill_dispatch_hooks();
  g_diag_hooks.overlay_status = diag_status;
  g_diag_hooks.overlay_inprogress = overlay_loader_get_inprogress;
  h.overlay_code_write = code_write;
  h.overlay_ram_restored = ram_restored;
  h.overlay_escape_fixup = overlay_loader_shadow_escape_fixup;
  h.overlay_scheduler_escape_fixup = overlay_loader_shadow_scheduler_escape_fixup;
  h.overlay_thread_switch_bail = overlay_loader_shadow_native_thread_switch_bail;
  h.overlay_trace_enabled = overlay_fp_enabled;
  h.overlay_trace_snap = overlay_regs_snap;
  h.overlay_trace_log = trace_log;
}
