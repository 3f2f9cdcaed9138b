#pragma once
// Bounded JSON text for the loader's dumps: each piece goes in whole or not
// at all, with room kept for what must still close the text, so a dump cut
// short by its buffer is still closed JSON.
#include <cstdint>

struct JsonOut {
  char* buf;
  int size;
  int used;
};

// Appends the formatted piece when it fits with keep bytes left after it
// (the closing text and the terminating NUL); false, with nothing appended,
// when it does not.
bool json_out_add(JsonOut* out, int keep, const char* format, ...) __attribute__((format(printf, 3, 4)));
