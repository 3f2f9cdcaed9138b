/*
 * Decodes image files into RGBA pixels and uploads them as OpenGL textures. A file load runs
 * through decoding, optional colour keying and upload, after which the pixels are freed and only
 * the texture remains. Each upload and deletion advances one shared counter. The texture functions
 * need a current OpenGL context; decoding and keying work without one.
 */
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/launcher_platform_sdl2.h"

// The decoder is compiled into this file alone, with internal linkage.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height) {
  if (!path || !*path) return nullptr;
  FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  int w = 0;
  int h = 0;
  int channels = 0;
  // The final 4 forces four channels whatever the file holds, so a pixel always takes 4 bytes;
  // channels only receives the file's own count.
  uint8_t* pixels = stbi_load_from_file(file, &w, &h, &channels, 4);
  std::fclose(file);
  if (!pixels) return nullptr;
  if (w <= 0 || h <= 0) {
    stbi_image_free(pixels);
    return nullptr;
  }
  if (width) *width = w;
  if (height) *height = h;
  return pixels;
}

void launcher_image_free(uint8_t* pixels) {
  if (pixels) stbi_image_free(pixels);
}

void launcher_image_color_key(uint8_t* rgba, int width, int height, int tolerance) {
  if (!rgba || width <= 0 || height <= 0) return;
  if (tolerance < 0) tolerance = 0;
  // Copied out before the loop. The first pixel differs from itself by 0, so it always turns
  // transparent.
  const int key[3] = {rgba[0], rgba[1], rgba[2]};
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = rgba + i * 4;
    int diff = 0;
    for (int c = 0; c < 3; ++c) diff = SDL_max(diff, std::abs(p[c] - key[c]));
    // With key 255, 0, 255 and tolerance 10, the pixel 250, 8, 255 differs by 8 and is cleared,
    // while 240, 0, 255 differs by 15 and stays. The colour bytes are kept.
    if (diff <= tolerance) p[3] = 0;
  }
}

namespace {

uint32_t s_texture_changes = 0;

LauncherTexture texture_from_rgba(const uint8_t* pixels, int w, int h, GLint filter) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Only level 0 is uploaded, and OpenGL's default minifying filter expects mipmaps, so a filter
  // without them must be set.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  ++s_texture_changes;
  glBindTexture(GL_TEXTURE_2D, 0);
  return {name, w, h};
}

LauncherTexture texture_from_file(const char* path, bool keyed, int tolerance) {
  int w = 0;
  int h = 0;
  uint8_t* pixels = launcher_image_load_rgba(path, &w, &h);
  if (!pixels) return {0, 0, 0};
  if (keyed) launcher_image_color_key(pixels, w, h, tolerance);
  const LauncherTexture texture = texture_from_rgba(pixels, w, h, GL_LINEAR);
  launcher_image_free(pixels);
  return texture;
}

}  // namespace

LauncherTexture launcher_texture_load(const char* path) { return texture_from_file(path, false, 0); }

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
  return texture_from_file(path, true, tolerance);
}

LauncherTexture launcher_texture_white_texel(void) {
  const uint8_t white[4] = {255, 255, 255, 255};
  return texture_from_rgba(white, 1, 1, GL_NEAREST);
}

void launcher_texture_free(LauncherTexture* texture) {
  // The zeroed id makes a second call do nothing, so the counter moves once per deleted texture.
  if (!texture || !texture->id) return;
  const GLuint name = texture->id;
  glDeleteTextures(1, &name);
  ++s_texture_changes;
  texture->id = 0;
}

uint32_t launcher_texture_changes(void) { return s_texture_changes; }
