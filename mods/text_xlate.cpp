// The translation layer in its resting state: no translation tables are
// loaded, so there are no VRAM patches to apply.
#include "mods/text_xlate.h"

void text_xlate_vram_upload(int, int, int, int) {}
