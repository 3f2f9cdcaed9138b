#pragma once
// The written form of key names inside binding values, read by the launcher
// and the game alike: keybinds.ini inputs ("Primary, Alternate") and the
// hotkeys of config.ini [KeyMap] ("Alt+Return, Ctrl+F"). Items are separated
// by "," and "#" starts a comment in [KeyMap], so a name that holds either
// ("," "Keypad ," "#" "Ctrl+Keypad #") is written between double quotes:
//   cross     = ",", X
//   VolumeUp  = "Shift+#"
// A quoted item reads as the text between its quotes; commas and "#" inside
// quotes belong to the item. Every other name is written bare, and a value
// without quotes reads exactly as it always did.
#include <cstddef>
#include <string>
#include <vector>

// The name as written: quoted when it holds "," or "#", else unchanged.
std::string bind_item_text(const std::string& name);
// The name an item stands for: trimmed, and its quotes removed when it is
// quoted (starts and ends with '"', at least two characters).
std::string bind_item_name(const std::string& item);
// The position of the first "," outside quotes; npos when there is none.
size_t bind_item_separator(const std::string& value, size_t from = 0);
// The position of the first "#" outside quotes; npos when there is none.
size_t bind_item_comment(const std::string& value);
// Every item of the value, split at the commas outside quotes, as names.
std::vector<std::string> bind_item_names(const std::string& value);
