#include "launcher/launcher_imgui_pad_labels.h"

#include <SDL2/SDL_gamecontroller.h>

#include <cstring>

const char* settings_pad_button_label(int button) {
  static const struct {
    const char* sdl;
    const char* shown;
  } kRenamed[] = {
      {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"},
  };
  const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
  if (!name || !*name) return "button";
  for (const auto& row : kRenamed)
    if (std::strcmp(name, row.sdl) == 0) return row.shown;
  return name;
}
