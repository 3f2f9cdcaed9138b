#pragma once
// The dashboard's controller panel: one card per visible player with the pad
// art, the pad mode buttons, the input source picker, "Configure" and the
// connection status.
#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// One gamepad a source list offers.
struct PadSourceEntry {
  char guid[40];
  char name[64];  // as shown: "Controller" for an empty or "Gamepad" name
  int32_t instance_id;
  uint8_t connected;
};
inline constexpr int kPadSourceMax = 32;

// The gamepads player `index`'s source list offers, at most kPadSourceMax and
// one per GUID: on the PlayStation profile the pads remembered in input.ini
// (in file order) and the player's own pad; then every connected pad (g_pads)
// not yet listed. Returns the count.
int pad_source_entries(const LauncherModel* model, int index, PadSourceEntry* out);
// Whether another visible player already uses the GUID as a gamepad source.
bool pad_source_taken(const LauncherModel* model, int index, const char* guid);
// Cards per row for an available width, a gap and n cards: at least 300
// pixels a card, 1..n.
int controller_cards_per_row(float avail_width, float gap, int n);
// The lobby table's slot 21 as the card title uses it, the local seat query:
// fills {active flag, seat} and returns non-zero when it answered. Slot 22 is
// the release called when the lookup finds nothing.
struct NetplaySeatAnswer {
  int32_t active;
  int32_t seat;
};
using NetplaySeatQuery = int (*)(void*, NetplaySeatAnswer*);
// The query in the form the table's untyped slot holds.
using NetplayUntypedSlot = void (*)(void*);
NetplayUntypedSlot netplay_seat_slot(NetplaySeatQuery query);

// The seat number card 0 shows while netplay is offered (1 without a lobby
// seat; a lookup that finds nothing releases the table's lookup).
int controller_netplay_seat(const LauncherModel* model);
// Mode presses apply only to the players whose modes the settings keep.
bool controller_mode_buttons_enabled(int index);

// One player card `width` pixels wide.
void draw_player_panel(LauncherModel* model, const LauncherTheme& theme, int index, float width);
// The items of player `index`'s source combo ("None", the keyboard items and
// the gamepads connected or remembered in input.ini); the caller opens and
// closes the combo.
void draw_source_selectables(LauncherModel* model, int index);
