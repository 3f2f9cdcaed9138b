#pragma once
// The phase sampler's tables: per wall-clock second (64 slots, second mod
// 64), how many samples found the emulation thread in each execution phase,
// and two hot tables counting the native-overlay and generated functions the
// samples met. One thread records (the debug server's sampler); the debug
// commands read on the emulation thread. Every word is a relaxed atomic, so a
// report may mix samples of adjacent milliseconds but never reads a torn one.
#include <cstdint>

enum : uint32_t {
  PHASE_SLOTS = 64,
  PHASE_HOT_SLOTS = 4096,
  PHASE_HOT_PROBES = 16,
};

// Execution phases as the core reports them: 1 interpreter, 2 native overlay
// code, 3 generated code, 4 GPU work; others count only in the total.
struct PhaseSample {
  uint64_t second;     // wall-clock second of the sample
  int phase;
  uint32_t native_fn;  // native overlay function in progress (0: none)
  uint32_t static_fn;  // last generated function entered (0: none)
  int in_exception;
};
void phase_sampler_record(const PhaseSample& s);

// Sums of the `window` whole seconds before now_sec (window clamped to 1..62).
struct PhaseProfile {
  int window;
  uint32_t samples, interp, native, statics, gpu, exc;
  uint64_t samples_total, interp_total;
};
PhaseProfile phase_sampler_profile(uint64_t now_sec, int window);

struct PhaseHotEntry {
  uint32_t addr;
  uint64_t samples;
};
struct PhaseHotSet {
  uint64_t phase_total;  // samples in the set's phase
  uint64_t drops;        // samples lost to a full probe chain
};
// The `top` entries of the native (static = 0) or generated (static = 1)
// table with the most samples, most first; an entry never overtakes an equal
// one met earlier in slot order. Returns the count written to out.
int phase_sampler_hot(int statics, int top, PhaseHotEntry* out, PhaseHotSet* set);

// Clears every table (tests).
void phase_sampler_reset(void);
