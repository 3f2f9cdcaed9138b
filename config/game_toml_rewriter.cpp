#include "config/game_toml_rewriter.h"

#include <system_error>
#include <vector>

#include "config/file_replace.h"
#include "config/text_file.h"

namespace KestromV4 {
namespace {

namespace fs = std::filesystem;

// Index of the first character that is neither a blank nor a tab.
size_t first_solid(const std::string& line) { return line.find_first_not_of(" \t"); }

bool is_table_header(const std::string& line) {
  const size_t at = first_solid(line);
  return at != std::string::npos && line[at] == '[';
}

// "[controller]", also when a comment follows; not "[ controller ]" or "[[controller]]".
bool is_controller_header(const std::string& line) {
  if (!is_table_header(line)) return false;
  const size_t open = line.find('[');
  const size_t close = line.find(']');
  return close != std::string::npos && close > open &&
         line.substr(open + 1, close - open - 1) == "controller";
}

bool is_blank_or_comment(const std::string& line) {
  const size_t at = first_solid(line);
  return at == std::string::npos || line[at] == '#';
}

// The key, then optional blanks or tabs, then '='.
bool sets_key(const std::string& line, const std::string& key) {
  const size_t at = first_solid(line);
  if (at == std::string::npos || line.compare(at, key.size(), key) != 0) return false;
  const size_t after = line.find_first_not_of(" \t", at + key.size());
  return after != std::string::npos && line[after] == '=';
}

std::string rewrite(const std::string& text, const std::string& key, const std::string& setting) {
  const bool final_newline = !text.empty() && text.back() == '\n';
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }

  size_t header = 0;
  while (header < lines.size() && !is_controller_header(lines[header])) ++header;
  if (header == lines.size()) {
    std::string out = text;
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out + "\n[controller]\n" + setting + "\n";
  }
  size_t end = header + 1;
  while (end < lines.size() && !is_table_header(lines[end])) ++end;

  bool replaced = false;
  for (size_t i = header + 1; i < end && !replaced; ++i) {
    if (is_blank_or_comment(lines[i])) continue;
    if (sets_key(lines[i], key)) {
      lines[i] = setting;
      replaced = true;
    }
  }
  if (!replaced) {
    size_t insert_after = header;
    for (size_t i = header + 1; i < end; ++i) {
      if (first_solid(lines[i]) != std::string::npos) insert_after = i;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_after + 1), setting);
  }

  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  if (final_newline) out += '\n';
  return out;
}

}  // namespace

bool upsert_game_toml_controller_bool(const fs::path& path, const std::string& key, bool value,
                                      std::string* error) {
  if (key.empty()) return false;
  std::string text;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec && st.type() != fs::file_type::not_found) {
    if (error) *error = path.string() + ": " + ec.message();
    return false;
  }
  if (fs::exists(st)) {
    std::string reason;
    // A game.toml that exists but cannot be read is never overwritten.
    if (!read_text_file(path, text, reason)) {
      if (error) *error = path.string() + ": cannot read file: " + reason;
      return false;
    }
  }
  const std::string setting = key + " = " + (value ? "true" : "false");
  return replace_file(path, rewrite(text, key, setting), error);
}

}  // namespace KestromV4
