#pragma once
// Autocapture: while the game runs code from RAM that no native shard covers,
// a snapshot of every RAM page that ran code is written to the capture store
// in the background and the active code provider is asked to compile it.
// Snapshots are spaced by frames and host time, failed writes and refused
// requests are retried with growing delays, and a request that would only
// repeat the last one backs off. Everything here runs on the main thread.
#include <cstdint>

struct CodeProvider;

// What the tick reads from the rest of the program. The host installs its
// frame counter and clock; a null entry keeps the default (frame 0, the
// monotonic clock, the machine's CD-ROM load probe, the registered native
// candidates, the active code provider).
struct AutocaptureInputs {
  uint64_t (*frame)(void);
  uint64_t (*now_ms)(void);
  int (*cd_loading)(void);
  int (*registered_count)(void);
  const CodeProvider* (*provider)(void);
};
void overlay_autocapture_set_inputs(const AutocaptureInputs* inputs);

void overlay_autocapture_set_enabled(int on);
// Once per host frame.
void overlay_autocapture_tick(void);
// Exit step: waits for a running write; a job waiting for its retry is left
// to overlay_capture_wait_pending.
void overlay_autocapture_shutdown(void);

// Status; every out-pointer may be null.
void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* last_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile);
void overlay_autocapture_get_gates(int* capture_active, int* write_state, int* job_pending, uint32_t* job_retries,
                                   int* provider_pending, uint32_t* provider_attempts);
// The gate that ended the last tick: "none", "write-join", "write-retry",
// "provider-pending", "disabled", "write-busy" or "interval".
const char* overlay_autocapture_gate_name(void);
// Host ms since the last sample; 0 when never sampled.
uint64_t overlay_autocapture_ms_since_sample(void);
