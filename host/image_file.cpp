#include "host/image_file.h"

#include "launcher/launcher_platform_sdl2.h"

// One image decoder in the program: the launcher's, which the front end's
// pictures share.
bool host_image_load_rgba(const std::string& path, std::vector<uint8_t>* rgba, int* width, int* height) {
  int w = 0, h = 0;
  uint8_t* pixels = launcher_image_load_rgba(path.c_str(), &w, &h);
  if (!pixels) return false;
  rgba->assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  *width = w;
  *height = h;
  launcher_image_free(pixels);
  return true;
}
