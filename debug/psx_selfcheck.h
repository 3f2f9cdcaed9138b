#pragma once
// Rollback self-check: while the game runs, every few seconds snapshot the
// machine at a block edge, record N frames (input and state digests), then
// load the snapshot and re-simulate the same frames with the recorded input
// several times, comparing digests frame by frame. Lines go to stderr.
#include <cstddef>
#include <cstdint>

#include "debug/netplay_state_digest.h"

struct CPUState;

// What the self-check asks of the machine, filled by the host (this library
// sits below the devices). A load's `resume_at` long-jumps into the
// scheduler and does not return.
struct SelfcheckPorts {
  int (*hle_scheduler_enabled)(void);
  int (*idle_skip_get)(void);
  void (*idle_skip_set)(int on);
  int (*netplay_active)(void);
  int (*display_depth24)(void);
  int (*savestate_pending)(void);
  void (*set_overlay_load_freeze)(int on);
  void (*top_level_resume_clear)(void);
  int (*pad_on_multitap)(int slot);
  void (*set_pad_config_capable)(int slot, int on);
  void (*set_pad_state_slot)(int slot, uint16_t buttons);
  void (*set_pad_sticks)(int slot, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
  void (*request_pad_type)(int slot, int analog);
  void (*log_last_vblank)(const char* tag);
  uint32_t (*last_irq_check_pc)(void);
  uint32_t (*compiled_irq_resume_pc)(void);
  int (*dispatchable)(uint32_t pc);
  // The state container: save (an owned malloc'd image) and load.
  int (*save)(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out, size_t* len);
  int (*load)(const uint8_t* image, size_t len, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu);
  // Clocks, interrupts, audio, overlays and presentation brought in line
  // with a loaded state; the host frame counter set back.
  void (*resync_after_load)(CPUState* cpu, uint32_t cycles_since_vblank, uint64_t host_frame);
  // "dirty_resume=... kb_mism=..." diagnostics of the load line.
  void (*load_diag_text)(char* buf, size_t cap);
  void (*resume_at)(uint32_t pc);
};
void psx_selfcheck_set_ports(const SelfcheckPorts* ports);

struct SelfcheckPadRecord {
  uint16_t buttons;  // active low
  uint8_t axis[4];   // left X, left Y, right X, right Y
  uint8_t mode;      // non-zero: analog
  uint8_t present;   // noted this frame
};

struct SelfcheckFrameRecord {
  SelfcheckPadRecord pads[8];
  CoreDigestParts core;
  uint32_t av, aux, cd, spad, dma;
  SioDigestParts sio;
  uint32_t missing;  // NETPLAY_DIG_* bits of parts that could not be digested
};

// Reads the settings; start-up calls it once the CPU record is registered.
void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
// 1 when the rollback self-check is configured.
int psx_selfcheck_enabled(void);
int psx_selfcheck_defer_present(void);
// Live input is ignored while recording or re-simulating.
int psx_selfcheck_resim_active(void);
int psx_selfcheck_input_locked(void);
// Recorded input replaces sampling.
int psx_selfcheck_replay_input(void);
// Pad sampling's record of one pad for the frame being recorded.
void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t left_x, uint8_t left_y, uint8_t right_x,
                            uint8_t right_y, int analog);
// Mash mode: writes pad 1's button word and returns 1; else 0.
int psx_selfcheck_mash_override(uint16_t* word);
// One self-check step at a block edge with its resume pc.
void psx_selfcheck_poll(CPUState* ctx, uint32_t pc);
// Once per host frame, after input: a non-zero veto keeps a window from opening.
void psx_selfcheck_finish_frame(int veto);
// Right after presentation: a load deferred to this point.
void psx_selfcheck_flush_load(void);

// For test programs only (the program leaves it empty): called at every
// frame end while a window is open, before the frame is handled, with the
// window number, the phase (2..5), the pass (0 while warming or before the
// first re-simulation) and the index of the frame being recorded or
// re-simulated. A test may disturb the machine or hold the frame here.
using SelfcheckTestHook = void (*)(uint32_t window, int phase, uint32_t pass, uint32_t idx);
void psx_selfcheck_set_test_hook(SelfcheckTestHook hook);

// The parts in which two frame records differ, in comparison order, joined
// by "," into text (cap bytes, at most 128 used); returns how many.
int psx_selfcheck_compare(const SelfcheckFrameRecord* a, const SelfcheckFrameRecord* b, char* text, size_t cap);
// The register difference line for tag (at most 12 entries, then " ...").
void psx_selfcheck_gpr_diff_text(const uint32_t kept[32], const uint32_t now[32], char* out, size_t cap, int* count);
