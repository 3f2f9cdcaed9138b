/*
 * Turns the text into header and key events for a callback, line by line. One InputIniLine is
 * reused throughout, which is how a key line carries the section of the last header. In a header
 * call the key and value fields still hold the previous key line's text.
 */
#include "launcher/input_ini_lines.h"

#include "config/value_parsers.h"
#include "launcher/line_file.h"

namespace {

// The line without its comment, trimmed.
std::string content_of(const std::string& line) {
  const size_t comment = line.find_first_of(";#");
  return KestromV4::trim_space(comment == std::string::npos ? line : line.substr(0, comment));
}

}  // namespace

bool input_ini_header(const std::string& line, std::string* name) {
  const std::string text = content_of(line);
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  if (name) *name = KestromV4::lower_ascii(KestromV4::trim_space(text.substr(1, text.size() - 2)));
  return true;
}

void input_ini_read(const std::string& text, const std::function<void(const InputIniLine&)>& on_line) {
  InputIniLine item{false, "", "", "", ""};
  for (const std::string& raw : launcher_split_lines(text)) {
    if (input_ini_header(raw, &item.section)) {
      item.header = true;
      on_line(item);
      continue;
    }
    const std::string line = content_of(raw);
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    item.header = false;
    item.key = KestromV4::lower_ascii(KestromV4::trim_space(line.substr(0, eq)));
    item.value = KestromV4::trim_space(line.substr(eq + 1));
    // An "=" was found before any comment, so the first "=" in raw is the same one. "name = Pad
    // #2" gives value "Pad" and raw_value "Pad #2".
    item.raw_value = KestromV4::trim_space(raw.substr(raw.find('=') + 1));
    on_line(item);
  }
}
