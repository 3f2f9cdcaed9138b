#pragma once
// The text form of keybinds.ini, shared by the launcher's binding store and
// the running game's keyboard pads: key names to binding codes and back, the
// reading of the file's lines and the form of a written input line.
//
// Binding codes: 0 unbound, 1..512 an SDL scancode, 513..517 mouse buttons
// 1..5 ("Mouse1".."Mouse5").
#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr int kPsxKbPlayers = 5;
inline constexpr int kPsxKbInputs = 24;

// Code of a key name: SDL's scancode names (any case), then the aliases
// (enter, esc, rshift, lmb, mouse1..5, mouse left, ...); 0 for an empty or
// unknown name and for "None". Blanks around the name are ignored.
uint32_t psx_kb_code_from_name(const char* name);
// The same for the other consoles' keyboard files: SDL's names, then only
// enter, return, tab, space, lshift, rshift, lctrl, rctrl, backslash,
// escape, esc and backspace; anything else (such as "None") is 0.
uint32_t kb_scancode_from_name(const char* name);
// SDL's name of a scancode ("Return2" and "Menu2" for the second scancode of
// a name SDL gives two); "None" for 0 and for a code SDL cannot name.
const char* kb_scancode_name(uint32_t code);
// The same for SDL key codes (hotkeys): a name that reads back as the same
// key code through kb_keycode_from_name; SDL's name otherwise.
const char* kb_keycode_name(int32_t keycode);
int32_t kb_keycode_from_name(const char* name);
// The name written for a code: "None" for 0 and for a code SDL cannot name,
// "Mouse1".."Mouse5", else SDL's name. Never null.
const char* psx_kb_code_name(uint32_t code);

// "name      = Primary" or "name      = Primary, Alternate" (the name in a
// field of 9, the alternate only when bound, key names in their written form
// of launcher/bind_item_text.h), with a line feed.
void psx_kb_format_line(char* out, size_t capacity, const char* input, uint32_t primary, uint32_t alternate);

// Reads a keybinds.ini: lines are taken in pieces of at most 255 characters;
// lines starting with "#" or ";" are comments; "[playerN]" (N 1..5, case-sensitive "player",
// anything after the digits ignored) selects a player and any other header
// none; "name = Primary[, Alternate]" under a player calls on_key with the
// player (1..5), the trimmed name as written and both codes (the alternate
// 0 when absent; the value splits at its first "," outside quotes).
using PsxKbKeyFn = void (*)(void* ctx, int player, const char* name, uint32_t primary, uint32_t alternate);
void psx_kb_read(std::FILE* file, PsxKbKeyFn on_key, void* ctx);
