/*
 * Reads the whole file into lines, finds the section and then the key inside it, changes or adds
 * one line, and writes all lines back. Section and key names match without regard to letter case,
 * and the first match wins. The helpers look at the lines through string_views, so they copy no
 * text.
 */
#include "launcher/ini_kv_write.h"

#include <strings.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/line_file.h"

namespace {

std::string_view skip_blanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
  return s.substr(i);
}

// The views need not be null-terminated, so the sizes are compared first and then bound
// strncasecmp.
bool equal_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool is_header(std::string_view line) {
  line = skip_blanks(line);
  return !line.empty() && line[0] == '[';
}

bool is_section(std::string_view line, std::string_view section) {
  if (!is_header(line)) return false;
  line = skip_blanks(line).substr(1);
  // Text after the "]" is ignored, so "[Keys] x" matches "keys"; without a "]" the rest of the
  // line is the name.
  const size_t end = line.find(']');
  return equal_ci(line.substr(0, end == std::string_view::npos ? line.size() : end), section);
}

// "key =", "key\t=" or the same behind one "#".
bool is_key_line(std::string_view line, std::string_view key) {
  line = skip_blanks(line);
  if (!line.empty() && line[0] == '#') line = skip_blanks(line.substr(1));
  if (line.size() < key.size() || !equal_ci(line.substr(0, key.size()), key)) return false;
  // The "=" must follow the key, so "upper = 1" is not taken for the key "up".
  line = skip_blanks(line.substr(key.size()));
  return !line.empty() && line[0] == '=';
}

bool is_blank(std::string_view line) { return skip_blanks(line).empty(); }

}  // namespace

void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
  if (!path || !*path || !section || !key) return;
  char entry[768];
  std::snprintf(entry, sizeof entry, "%s = %s", key, value ? value : "");
  char header[96];
  std::snprintf(header, sizeof header, "[%s]", section);

  // A missing file starts empty; one that exists but cannot be read is
  // never replaced, since its other lines would be lost.
  std::string text;
  if (!launcher_read_for_rewrite(path, text)) return;
  std::vector<std::string> lines = launcher_split_lines(text);

  size_t head = 0;
  while (head < lines.size() && !is_section(lines[head], section)) head++;
  if (head == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.emplace_back(header);
    lines.emplace_back(entry);
  } else {
    size_t end = head + 1;
    while (end < lines.size() && !is_header(lines[end])) end++;
    size_t found = head + 1;
    while (found < end && !is_key_line(lines[found], key)) found++;
    if (found < end) {
      lines[found] = entry;
    } else {
      // Starts at the header, so a section without content gets the entry right below it.
      size_t last = head;
      for (size_t i = head + 1; i < end; i++)
        if (!is_blank(lines[i])) last = i;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), entry);
    }
  }

  launcher_write_lines(path, lines);
}
