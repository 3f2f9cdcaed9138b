#include "gpu/gpu_gl_renderer.h"

// No OpenGL back end is built yet: the selector falls back to software.
const GrBackend* gl_backend_get() { return nullptr; }
