#include "config/toml_access.h"

#include <fmt/format.h>

#include <sstream>
#include <stdexcept>

#include "config/text_file.h"
#include "config/toml_text.h"

namespace KestromV4::cfg {

toml::value parse_toml_file(const std::filesystem::path& path) {
  std::string text;
  std::string reason;
  if (!read_text_file(path, text, reason)) {
    throw std::runtime_error(fmt::format("{}: cannot read file: {}", path.string(), reason));
  }
  require_utf8(text, path);
  require_shallow_nesting(text, path);
  std::istringstream stream(std::move(text));
  try {
    return toml::parse(stream, path.string());
  } catch (const toml::syntax_error& e) {
    throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", path.string(), e.what()));
  }
}

void require_utf8(const std::string& text, const std::filesystem::path& path) {
  const size_t bad = first_invalid_utf8(text);
  if (bad != std::string_view::npos) {
    throw std::runtime_error(fmt::format("{}: not UTF-8 text (byte {})", path.string(), bad));
  }
}

namespace {

// Nesting no real file comes near; the parser recurses once per level, so a
// bound far below what the stack takes keeps every reader safe.
constexpr int kMaxTomlNesting = 64;

// Offset just past the string starting at `at` (which holds its first quote).
size_t skip_string(const std::string& text, size_t at) {
  const char quote = text[at];
  const bool multiline = text.compare(at, 3, std::string(3, quote)) == 0;
  size_t i = at + (multiline ? 3 : 1);
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\' && quote == '"') {
      i += 2;
    } else if (multiline && text.compare(i, 3, std::string(3, quote)) == 0) {
      // Up to two more quotes before the closing three belong to the text.
      size_t end = i + 3;
      while (end < text.size() && end < i + 5 && text[end] == quote) ++end;
      return end;
    } else if (!multiline && (c == quote || c == '\n')) {
      return i + 1;
    } else {
      ++i;
    }
  }
  return i;
}

}  // namespace

void require_shallow_nesting(const std::string& text, const std::filesystem::path& path) {
  int depth = 0;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = skip_string(text, i);
      continue;
    }
    if (c == '#') {
      const size_t end = text.find('\n', i);
      i = end == std::string::npos ? text.size() : end;
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > kMaxTomlNesting) throw std::runtime_error(fmt::format("{}: nested too deeply", path.string()));
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    ++i;
  }
}

std::string error_naming(const std::filesystem::path& path, const std::string& message) {
  const std::string named = path.string() + ": ";
  return message.starts_with(named) ? message : named + message;
}

std::vector<uint32_t> get_hex_list(const toml::value& t, const std::string& k,
                                   const std::string& field) {
  std::vector<uint32_t> out;
  for (const std::string& s : get_strings(t, k)) out.push_back(parse_hex(s, field));
  return out;
}

std::filesystem::path resolve_path(const std::filesystem::path& project_root,
                                   const std::string& value) {
  return std::filesystem::absolute(project_root / std::filesystem::path(value));
}

}  // namespace KestromV4::cfg
