#pragma once
// A window for the OpenGL benchmarks (run under xvfb-run): SDL's video
// started and a 64 x 64 window that asks for an OpenGL 3.3 core context.
#include <SDL2/SDL.h>

// Null when SDL's video or the window cannot be had.
inline SDL_Window* bench_gl_window(const char* title) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  return SDL_CreateWindow(title, 0, 0, 64, 64, SDL_WINDOW_OPENGL);
}
