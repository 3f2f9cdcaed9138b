#pragma once
// A renderer table that records every operation the GPU core calls, with its
// arguments, instead of drawing. Reads and uploads act on the GPU's own vram
// array, so mask tests and GPUREAD see what the core stored there.
#include <string>
#include <vector>

#include "gpu/gpu_render.h"

struct GrCall {
  std::string name;
  std::vector<double> args;
};

// The recording table; calls accumulate in gr_recorded_calls().
const GrBackend* gr_recording_backend();
std::vector<GrCall>& gr_recorded_calls();
// "name a b c" with integers printed as integers.
std::string gr_call_text(const GrCall& call);
