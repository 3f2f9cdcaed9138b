/*
 * Decides which BIOS emulation a run uses and puts it into effect. psx_bios_hle_plan_request
 * merges settings, environment and image anchors, psx_bios_hle_plan turns that into a plan, and
 * psx_bios_hle_apply_plan reports and configures it. The anchors are read when the request is
 * built, so the active image must be settled by then.
 */
#include "core/bios_hle_plan.h"

#include <cstdlib>

#include "core/bios_hle.h"
#include "core/psx_bios_backend.h"

PsxBiosHlePlan psx_bios_hle_plan(const PsxBiosHlePlanRequest* r) {
  PsxBiosHlePlan p = {};
  p.call_hle_on = r->call_hle_requested && r->has_deliver_event_anchor;
  p.call_hle_unavailable = r->call_hle_requested && !r->has_deliver_event_anchor;
  // Requesting call emulation brings the boot skip with it, unless keep_intro is set without
  // fast_boot; with both set, fast_boot wins. Without that request fast_boot alone decides. The
  // request counts here even when the DeliverEvent anchor is lacking.
  const bool considered = r->call_hle_requested ? !(r->keep_intro && !r->fast_boot) : r->fast_boot != 0;
  if (considered) {
    p.boot_skip_on = r->boot_skip_permitted && r->has_shell_anchor;
    p.boot_skip_unavailable = r->boot_skip_permitted && !r->has_shell_anchor;
  }
  return p;
}

void psx_bios_hle_plan(PsxBiosHlePlan* out, const PsxBiosHlePlanRequest* in) {
  *out = psx_bios_hle_plan(in);
}

// An environment override: -1 not read yet, 0 off, 1 on, 2 unset.
static int read_override(int* cache, const char* name) {
  if (*cache < 0) {
    const char* v = std::getenv(name);
    *cache = v == nullptr ? 2 : (v[0] != '\0' && v[0] != '0') ? 1 : 0;
  }
  return *cache;
}

static uint32_t with_override(int* cache, const char* name, uint32_t configured) {
  const int o = read_override(cache, name);
  // A set variable beats the setting in both directions: "0" turns off a switch configured as 1.
  return o == 2 ? (configured != 0) : uint32_t(o);
}

PsxBiosHlePlanRequest psx_bios_hle_plan_request(uint32_t bios_hle, uint32_t keep_intro,
                                                uint32_t fast_boot, uint32_t game_entry_known) {
  static int s_env_bios_hle = -1;
  static int s_env_keep_intro = -1;
  PsxBiosHlePlanRequest r = {};
  r.call_hle_requested = with_override(&s_env_bios_hle, "PSX_BIOS_HLE", bios_hle);
  r.keep_intro = with_override(&s_env_keep_intro, "PSX_BIOS_HLE_KEEP_INTRO", keep_intro);
  r.fast_boot = fast_boot != 0;
  r.has_deliver_event_anchor = psx_bios_image.deliver_event_ret != 0;
  r.has_shell_anchor = psx_bios_image.shell_entry_phys != 0;
  r.boot_skip_permitted = game_entry_known != 0;
  return r;
}

void psx_bios_hle_apply_plan(const PsxBiosHlePlan* plan, FILE* out) {
  const char* image = psx_bios_image.image_id ? psx_bios_image.image_id : "?";
  if (plan->call_hle_unavailable) {
    std::fprintf(out,
                 "kestrom: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); "
                 "kernel calls stay LLE\n",
                 image);
  }
  if (plan->boot_skip_unavailable) {
    std::fprintf(out,
                 "kestrom: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the "
                 "real intro\n",
                 image);
  }
  // Must come before the summary line, which prints the state that configure leaves behind, not
  // the plan.
  psx_bios_hle_configure(plan->call_hle_on, plan->boot_skip_on);
  std::fprintf(out, "kestrom: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
               psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", image);
  std::fflush(out);
}
