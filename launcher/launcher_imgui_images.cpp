/*
 * Fills the shared texture variables that the panels draw from, choosing files by the model and
 * its profile, and releases them again. Loading and freeing both walk texture_list, so a texture
 * missing there is neither reset nor freed. Loading overwrites the old handles without releasing
 * them, so a reload must be preceded by launcher_imgui_free_images.
 */
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_setup.h"
#include "launcher/launcher_imgui_widgets.h"

namespace {

constexpr int kArtTolerance = 24;
// The order gives the index in g_cart.
const char* const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                   "cart_green.tga"};

std::string image_path(const char* file) { return asset((std::string("assets/img/") + file).c_str()); }

bool named(const char* s) { return s && *s; }

// The size must equal the number of entries: with fewer, the rest would be null pointers that the
// load loop writes through.
std::array<LauncherTexture*, 17> texture_list() {
  return {&g_boxart,     &g_pad,         &g_pad_analog,  &g_pad_digital,  &g_brand,   &g_wordmark,
          &g_memcard,    &g_verdict_ok,  &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_cart[0],
          &g_cart[1],    &g_cart[2],     &g_cart[3],     &g_cart[4],      &g_white};
}

}  // namespace

// Byte 16 of the 18-byte TGA header is the pixel depth, and 32 bits leave room for an alpha
// channel, which makes a colour key unnecessary. A null path, a file that does not open or a short
// header answers true.
bool launcher_imgui_pad_needs_colorkey(const char* path) {
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return true;
  unsigned char header[18];
  const size_t got = std::fread(header, 1, sizeof header, f);
  std::fclose(f);
  return got != sizeof header || header[16] != 32;
}

LauncherTexture launcher_imgui_load_pad_image(const char* path) {
  return launcher_imgui_pad_needs_colorkey(path) ? launcher_texture_load_colorkey(path, kArtTolerance)
                                                 : launcher_texture_load(path);
}

void launcher_imgui_load_images(const LauncherModel* model) {
  for (LauncherTexture* texture : texture_list()) *texture = LauncherTexture{};
  const LauncherSystemProfile* prof = model->profile;
  // A box art path from the model is resolved as given, while the default comes from the image
  // folder. The temporary strings live until the load call returns, so their pointers stay valid
  // for it.
  g_boxart = launcher_texture_load(named(model->boxart_path) ? asset(model->boxart_path).c_str()
                                                            : image_path("boxart.tga").c_str());
  g_pad = launcher_imgui_load_pad_image(image_path(prof && named(prof->pad_art) ? prof->pad_art : "pad.tga").c_str());
  // Without a file named in the profile these two stay empty, unlike the main pad image, which has
  // a default.
  if (prof && named(prof->pad_art_analog)) g_pad_analog = launcher_texture_load(image_path(prof->pad_art_analog).c_str());
  if (prof && named(prof->pad_art_digital))
    g_pad_digital = launcher_texture_load(image_path(prof->pad_art_digital).c_str());
  // A profile without a brand field takes the common mark; an empty one has none.
  const char* brand = prof && prof->brand_art ? prof->brand_art : "brand_mark.tga";
  if (*brand) g_brand = launcher_texture_load(image_path(brand).c_str());
  // The cartridge images are loaded only when the model has at least one tpak; otherwise the slots
  // stay empty from the reset above.
  if (model->tpak_count > 0)
    for (int i = 0; i < 5; ++i) g_cart[i] = launcher_texture_load(image_path(kCartFiles[i]).c_str());
  g_verdict_ok = launcher_texture_load(image_path("verdict_ok.tga").c_str());
  g_verdict_warn = launcher_texture_load(image_path("verdict_warn.tga").c_str());
  g_verdict_bad = launcher_texture_load(image_path("verdict_bad.tga").c_str());
  g_verdict_none = launcher_texture_load(image_path("verdict_none.tga").c_str());
  g_memcard = launcher_texture_load(image_path("memcard.tga").c_str());
  g_white = launcher_texture_white_texel();
}

void launcher_imgui_free_images() {
  for (LauncherTexture* texture : texture_list()) launcher_texture_free(texture);
}
