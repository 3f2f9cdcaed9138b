#pragma once
// The line rules of input.ini, one reader for the launcher's gamepad store
// and the running game's pad maps:
// - lines end at LF (a CR before it is blank space); everything from the
//   first ";" or "#" is a comment; the rest is trimmed, and empty lines are
//   skipped;
// - a line that starts with "[" and ends with "]" is a section header, its
//   name the text between, trimmed and lowered;
// - any other line is a key line when it holds "=": the key before the
//   first "=", trimmed and lowered, and the value after it, trimmed.
#include <functional>
#include <string>

struct InputIniLine {
  bool header;          // a section header: `section` is its name
  std::string section;  // the current section ("" before the first header)
  std::string key;      // key lines: lowered
  std::string value;    // key lines: up to a comment, trimmed
  // Key lines: everything after the "=", comment characters included,
  // trimmed; for display names, which may hold "#" or ";".
  std::string raw_value;
};

// The section name of one line of the file; false when the line is no header.
bool input_ini_header(const std::string& line, std::string* name);

// Calls on_line for every header and key line of the text, in order.
void input_ini_read(const std::string& text, const std::function<void(const InputIniLine&)>& on_line);
