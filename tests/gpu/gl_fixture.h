#pragma once
// A window with an OpenGL 3.3 core context on Mesa under Xvfb for the OpenGL
// renderer's tests, and helpers to compare its VRAM with the CPU copy. Tests
// skip when no such context can be created.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_gl_internal.h"
#include "gpu/gpu_render.h"

namespace {

struct Diff {
  int ret = 0;
  int32_t count = -1;
  std::array<int32_t, 4> box{};
  std::array<int32_t, 16> pos{};
  std::array<uint32_t, 8> vals{};
};

inline Diff vram_diff() {
  Diff d;
  d.ret = gl_renderer_vram_diff(&d.count, d.box.data(), d.pos.data(), d.vals.data());
  return d;
}

constexpr std::array<int32_t, 4> kNoBox = {1024, 512, -1, -1};

// Coherence entries of one kind written since a sequence number.
inline int coh_count(uint64_t since, int kind) {
  int n = 0;
  GLCoherenceEntry e;
  for (uint64_t s = since; s < gl_renderer_coh_total(); ++s)
    if (gl_renderer_coh_get(s, &e) && e.kind == kind) ++n;
  return n;
}

// A repeatable word pattern with every bit used, the mask bit included.
inline uint16_t pattern(uint32_t i) {
  uint32_t x = i * 2654435761u;
  x ^= x >> 15;
  return static_cast<uint16_t>(x);
}

// The current window's back buffer as RGBA rows, bottom row first, and its size.
inline void read_back_buffer(std::vector<uint8_t>* out, int* w, int* h) {
  SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), w, h);
  out->assign(static_cast<size_t>(*w) * *h * 4, 0);
  glf.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, *w, *h, GL_RGBA, GL_UNSIGNED_BYTE, out->data());
}

// The X server resets when its last client leaves and refuses new clients
// while it does; SDL_Init then falls back to its offscreen driver, whose
// surface never takes a new window size. One connection held for the whole
// test program keeps the server from resetting between tests. A connection
// refused by a reset already under way is tried again a bounded number of
// times. libX11 is opened the way SDL opens it, which keeps its macros out of
// the tests. True when a connection is held.
inline bool hold_x_server() {
  static const bool held = [] {
    if (!std::getenv("DISPLAY")) return false;
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    using OpenDisplay = void* (*)(const char*);
    const auto open = lib ? reinterpret_cast<OpenDisplay>(dlsym(lib, "XOpenDisplay")) : nullptr;
    if (!open) return false;
    for (int i = 0; i < 1000; ++i)
      if (open(nullptr)) return true;
    return false;
  }();
  return held;
}

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const bool x_held = hold_x_server();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video driver: " << SDL_GetError();
    if (x_held) {
      ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11") << "the X server refused SDL";
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    win_ = SDL_CreateWindow("kestrom gl test", 0, 0, win_w_, win_h_, SDL_WINDOW_OPENGL);
    if (!win_) GTEST_SKIP() << "no OpenGL window: " << SDL_GetError();
    SDL_GLContext probe = SDL_GL_CreateContext(win_);
    if (!probe) GTEST_SKIP() << "no OpenGL 3.3 core context: " << SDL_GetError();
    SDL_GL_DeleteContext(probe);
    gr_set_backend(GR_BACKEND_OPENGL);
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_scale(1);
    gpu_init();
  }

  void TearDown() override {
    gl_renderer_shutdown();
    gl_prims_set_fetch(1);
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_backend(GR_BACKEND_SOFTWARE);
    if (win_) SDL_DestroyWindow(win_);
    SDL_Quit();
  }

  // Creates the pipeline; the output lines land in *out when given.
  bool start(int scale, bool dual, std::string* out = nullptr) {
    gl_renderer_set_cpu_auth_dual(dual);
    gr_set_scale(scale);
    testing::internal::CaptureStdout();
    const int ok = gl_renderer_init_context(win_);
    std::fflush(stdout);
    const std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return ok == 1;
  }

  SDL_Window* win_ = nullptr;
  int win_w_ = 64, win_h_ = 64;  // the window's size when it is created
};

}  // namespace
