#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/launcher_debug.h"

// The encoder is compiled into this file alone, with internal linkage.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

int launcher_capture_png(const char* path, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const size_t row = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> swap;
  bool ok = path != nullptr;
  try {
    pixels.resize(row * static_cast<size_t>(height));
    swap.resize(row);
  } catch (...) {
    ok = false;
  }
  if (ok) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL hands the bottom row first.
    for (int y = 0; y < height / 2; ++y) {
      uint8_t* top = &pixels[row * static_cast<size_t>(y)];
      uint8_t* bottom = &pixels[row * static_cast<size_t>(height - 1 - y)];
      std::memcpy(swap.data(), top, row);
      std::memcpy(top, bottom, row);
      std::memcpy(bottom, swap.data(), row);
    }
    ok = stbi_write_png(path, width, height, 3, pixels.data(), static_cast<int>(row)) != 0;
  }
  if (!ok) {
    std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
    return 0;
  }
  std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  return 1;
}
