#include "launcher/bind_item_text.h"

#include "config/value_parsers.h"

namespace {

// The first `wanted` at or after `from` that is outside quotes.
size_t find_outside_quotes(const std::string& value, size_t from, char wanted) {
  bool quoted = false;
  for (size_t i = from; i < value.size(); ++i) {
    if (value[i] == '"') quoted = !quoted;
    else if (!quoted && value[i] == wanted) return i;
  }
  return std::string::npos;
}

}  // namespace

std::string bind_item_text(const std::string& name) {
  if (name.find_first_of(",#") == std::string::npos) return name;
  return "\"" + name + "\"";
}

std::string bind_item_name(const std::string& item) {
  const std::string text = KestromV4::trim_space(item);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

size_t bind_item_separator(const std::string& value, size_t from) { return find_outside_quotes(value, from, ','); }

size_t bind_item_comment(const std::string& value) { return find_outside_quotes(value, 0, '#'); }

std::vector<std::string> bind_item_names(const std::string& value) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t comma = bind_item_separator(value, start);
    out.push_back(bind_item_name(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}
