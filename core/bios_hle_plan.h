#pragma once
// Which BIOS high-level emulation a run uses: the decision from the settings
// and the active image's anchors, and the start-up step that applies it.
#include <cstdint>
#include <cstdio>

struct PsxBiosHlePlanRequest {
  uint32_t call_hle_requested;        // setting bios_hle (PSX_BIOS_HLE overrides)
  uint32_t keep_intro;                // setting bios_hle_keep_intro (PSX_BIOS_HLE_KEEP_INTRO overrides)
  uint32_t fast_boot;                 // setting fast_boot
  uint32_t has_deliver_event_anchor;  // deliver_event_ret non-zero
  uint32_t has_shell_anchor;          // shell_entry_phys non-zero
  uint32_t boot_skip_permitted;       // start-up knows the game's entry address
};

struct PsxBiosHlePlan {
  uint32_t call_hle_on;
  uint32_t boot_skip_on;
  uint32_t call_hle_unavailable;   // requested, but the image has no DeliverEvent anchor
  uint32_t boot_skip_unavailable;  // wanted, but the image has no shell anchor
};

// The plan for a request; a pure decision.
PsxBiosHlePlan psx_bios_hle_plan(const PsxBiosHlePlanRequest* request);
void psx_bios_hle_plan(PsxBiosHlePlan* out, const PsxBiosHlePlanRequest* in);

// The request for this run: the configured switches with the environment
// overrides applied (each read once; set and non-empty and not starting with
// '0' means on, set otherwise means off), the active image's anchors, and
// whether start-up knows the game's entry address.
PsxBiosHlePlanRequest psx_bios_hle_plan_request(uint32_t bios_hle, uint32_t keep_intro,
                                                uint32_t fast_boot, uint32_t game_entry_known);

// Start-up's step: prints the warnings of the plan, configures the emulation
// with it and prints the summary line, all to out.
void psx_bios_hle_apply_plan(const PsxBiosHlePlan* plan, FILE* out);
