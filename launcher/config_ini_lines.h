#pragma once
// The line rules of config.ini's key sections ([KeyMap], [GamepadMap]), one
// reader for the launcher and the game's hotkeys: lines trimmed of blanks
// (and a CR), lines beginning with "#" or ";" skipped, a header's name (up
// to "]" or the end) compared without regard to case, the key before the
// first "=" and the value after it trimmed, the value cut at its first "#"
// outside double quotes (the written form of launcher/bind_item_text.h).
#include <functional>
#include <string>

// Calls on_key(key, value) for every key line of the section, in file
// order, until it returns false.
void config_ini_read_section(const std::string& text, const char* section,
                             const std::function<bool(const std::string& key, const std::string& value)>& on_key);
