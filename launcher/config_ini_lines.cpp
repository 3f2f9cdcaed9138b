#include "launcher/config_ini_lines.h"

#include <strings.h>

#include "launcher/bind_item_text.h"
#include "launcher/line_file.h"

namespace {

std::string trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

void config_ini_read_section(const std::string& text, const char* section,
                             const std::function<bool(const std::string&, const std::string&)>& on_key) {
  bool in = false;
  for (const std::string& raw : launcher_split_lines(text)) {
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t end = line.find(']');
      in = strcasecmp(line.substr(1, end == std::string::npos ? std::string::npos : end - 1).c_str(), section) == 0;
      continue;
    }
    const size_t eq = line.find('=');
    if (!in || eq == std::string::npos) continue;
    const std::string value = line.substr(eq + 1);
    if (!on_key(trimmed(line.substr(0, eq)), trimmed(value.substr(0, bind_item_comment(value))))) return;
  }
}
