#pragma once
// OpenGL renderer: its renderer operations table.
#include "gpu/gpu_render.h"

// The OpenGL table, or null while the OpenGL back end is not available.
const GrBackend* gl_backend_get();
