#pragma once
// The Transfer Pak tiles (a Game Boy cartridge in each controller port that
// offers one) and their "Transfer Pak" dialog, where a cartridge and its
// battery save are chosen.
#include <cstddef>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// The port whose dialog should open (-1 none), set by a tile, and the port
// the open dialog shows.
extern int g_tpak_open_req;
extern int g_tpak_modal_slot;

// The cartridge art of a port: the cartridge's colour once the host accepted
// it, else the empty cartridge.
const LauncherTexture& tpak_cart_texture(const LauncherModel* model, int port);
// The cartridge's title when accepted and titled, else the ROM's file name.
const char* tpak_title_line(const LauncherModel* model, int port);
// "Trainer NAME  ·  ID N", "Trainer NAME" or "No save data".
void tpak_trainer_line(const LauncherModel* model, int port, char* out, size_t out_size);

// One tile; the controller configuration view draws it too.
void draw_tpak_tile(LauncherModel* model, const LauncherTheme& theme, int port);
