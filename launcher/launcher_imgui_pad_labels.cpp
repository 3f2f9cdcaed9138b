/*
 * Turns a stored gamepad code into the text a binding cell shows. Codes 1 to 99 are a button
 * number plus 1, 100 to 999 a signed axis, and 1000 and up a bit mask of buttons held together.
 * Single buttons and chords take their names from the same rename table, so both read alike.
 */
#include "launcher/launcher_imgui_pad_labels.h"

#include <SDL2/SDL_gamecontroller.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui_panels.h"

namespace {

// Appends text to buf (size bytes) without ever writing past its end.
void append_bounded(char* buf, size_t size, const char* text) {
  const size_t used = std::strlen(buf);
  if (used + 1 >= size) return;
  std::snprintf(buf + used, size - used, "%s", text);
}

}  // namespace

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

void settings_pad_label(int code, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  // Built whole, then cut to the 47 characters a binding cell shows.
  char text[96] = "";
  if (code >= 1 && code <= 99) {
    append_bounded(text, sizeof text, settings_pad_button_label(code - 1));
  } else if (code >= 100 && code <= 999) {
    // Each axis owns two codes, even for minus and odd for plus: 103 gives 103 / 2 - 50 = axis 1
    // with '+'.
    const char* axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code / 2 - 50));
    std::snprintf(text, sizeof text, "%s%c", axis && *axis ? axis : "axis", (code & 1) ? '+' : '-');
  } else if (code >= 1000) {
    // 1003 leaves mask 3, bits 0 and 1, which reads "a + b".
    const unsigned mask = static_cast<unsigned>(code - 1000);
    for (int b = 0; b < 32; ++b) {
      if (!(mask & (1u << b))) continue;
      if (text[0]) append_bounded(text, sizeof text, " + ");
      append_bounded(text, sizeof text, settings_pad_button_label(b));
    }
  }
  // Codes of 0 or less and a chord with an empty mask (1000) arrive here with no text.
  if (!text[0]) std::snprintf(text, sizeof text, "(unbound)");
  const size_t limit = out_size < 48 ? out_size : 48;
  std::snprintf(out, limit, "%s", text);
}
