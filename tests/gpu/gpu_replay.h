#pragma once
// Replays a file of GP0/GP1 words against the GPU core, the way the memory
// bus delivers them, and holds the expectations written beside the words.
//
// One directive per line; '#' starts a comment; numbers are hexadecimal
// unless stated otherwise:
//   gp0 W...            words written to GP0 (source: the port address)
//   gp1 W...            words written to GP1
//   read W...           one GPUREAD per value, each must equal it
//   stat W [M]          one GPUSTAT read; (value & M) must equal W (M default all)
//   vblank              one vertical-blank tick
//   expect NAME A...    the next renderer call (decimal or 0x arguments)
//   ignore NAME...      calls left out of the comparison
//   pixel X Y P         VRAM pixel (x, y) after the run (x, y decimal)
//   pixels X Y W H P    every pixel of the rectangle (decimal position, size)
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/gpu/gpu_recorder.h"

struct GpuScriptStep {
  enum Kind { GP0, GP1, READ, STAT, VBLANK } kind;
  std::vector<uint32_t> words;  // port words, expected reads, or {value, mask}
  int line;
};

struct GpuPixelCheck {
  int x, y, w, h;
  uint16_t value;
  int line;
};

struct GpuScript {
  std::string path;
  std::vector<GpuScriptStep> steps;
  std::vector<GrCall> expected_calls;
  std::set<std::string> ignored;
  std::vector<GpuPixelCheck> pixels;
};

// False with "<path>:<line>: <reason>" in error for an unreadable file or a
// malformed line.
bool gpu_script_load(const std::string& path, GpuScript* out, std::string* error);
// Runs the steps; every read that differs from its expectation adds a line to
// failures.
void gpu_script_run(const GpuScript& script, std::vector<std::string>* failures);
// The same one action at a time: an action is one port word, one GPUREAD, one
// GPUSTAT read or one vertical blank. Runs the actions numbered first to
// end - 1, so a run can stop and resume anywhere, inside a command too.
size_t gpu_script_action_count(const GpuScript& script);
void gpu_script_run_actions(const GpuScript& script, size_t first, size_t end, std::vector<std::string>* failures);
// Recorded calls minus the ignored ones, as text, and the expected ones.
std::vector<std::string> gpu_script_calls_seen(const GpuScript& script, const std::vector<GrCall>& calls);
std::vector<std::string> gpu_script_calls_expected(const GpuScript& script);
// Pixels that differ from the checks, one line each.
std::vector<std::string> gpu_script_pixel_mismatches(const GpuScript& script, const uint16_t* vram);
