#include "config/game_options.h"

#include <fmt/format.h>
#include <toml.hpp>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "config/file_replace.h"
#include "config/text_file.h"
#include "config/toml_access.h"
#include "core/memory.h"

namespace KestromV4 {

std::vector<GameOption> load_game_options(const std::filesystem::path& path) {
  std::vector<GameOption> out;
  if (path.empty()) return out;
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) return out;
  std::string text;
  std::string reason;
  if (!read_text_file(path, text, reason)) {
    throw std::runtime_error(fmt::format("{}: cannot read file: {}", path.string(), reason));
  }
  cfg::require_utf8(text, path);
  cfg::require_shallow_nesting(text, path);
  std::istringstream stream(std::move(text));
  const toml::value root = toml::parse(stream, path.string());  // syntax errors propagate
  if (!cfg::has(root, "option")) return out;
  for (const toml::value& e : cfg::at(root, "option").as_array()) {
    GameOption o;
    o.name = cfg::get_string(e, "name");
    o.addr = cfg::get_hex(e, "addr", fmt::format("game_options [[option]] '{}' addr", o.name));
    const int64_t size = cfg::get_int(e, "size");
    if (size != 1 && size != 2) {
      throw std::runtime_error(
          fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size));
    }
    o.size = static_cast<uint32_t>(size);
    if (cfg::has(e, "init_store_pc")) {
      o.init_store_pc =
          cfg::get_hex(e, "init_store_pc", fmt::format("game_options '{}' init_store_pc", o.name));
    }
    if (cfg::has(e, "max")) {
      o.max = cfg::get_int(e, "max");
      o.min = cfg::has(e, "min") ? cfg::get_int(e, "min") : 0;
      if (o.max < o.min) {
        throw std::runtime_error(
            fmt::format("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min));
      }
      o.has_range = true;
    }
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace KestromV4

namespace {

// The armed options; process-wide, used on the main thread only.
int g_count;
uint32_t g_addr[GAME_OPTIONS_MAX];
uint8_t g_size[GAME_OPTIONS_MAX];
char g_name[GAME_OPTIONS_MAX][GAME_OPTIONS_NAME_MAX + 1];
int32_t g_vmin[GAME_OPTIONS_MAX];
int32_t g_vmax[GAME_OPTIONS_MAX];
uint32_t g_loaded[GAME_OPTIONS_MAX];
uint8_t g_loaded_valid[GAME_OPTIONS_MAX];
int g_have_file;
char g_path[GAME_OPTIONS_PATH_MAX + 1];
int g_dbg_fopen;
int g_dbg_matched;
int g_dbg_rejected;
int g_dbg_ver_bad;

constexpr int kFormatVersion = 1;

void copy_cut(char* dst, const char* src, size_t max_chars) {
  size_t n = 0;
  while (n < max_chars && src[n]) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = '\0';
}

// strtol in base 0, saturated to 32 bits.
int32_t parse_value(const char* text) {
  const long long v = std::strtoll(text, nullptr, 0);
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

void load_values_file() {
  std::FILE* f = std::fopen(g_path, "r");
  if (!f) return;
  g_dbg_fopen = 1;
  int accepted = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    const int32_t value = parse_value(eq + 1);
    if (std::strcmp(line, "format_version") == 0) {
      if (value > kFormatVersion) {
        g_dbg_ver_bad = 1;
        std::fclose(f);
        return;
      }
      continue;
    }
    for (int i = 0; i < g_count; ++i) {
      if (std::strcmp(g_name[i], line) != 0) continue;
      if (value < g_vmin[i] || value > g_vmax[i]) {
        ++g_dbg_rejected;
      } else {
        g_loaded[i] = static_cast<uint32_t>(value);
        g_loaded_valid[i] = 1;
        ++accepted;
      }
      break;
    }
  }
  std::fclose(f);
  g_dbg_matched = accepted;
  g_have_file = accepted > 0 ? 1 : 0;
}

// The option's current value, read byte by byte from guest memory.
uint32_t current_value(int i) {
  uint32_t v = psx_read_byte(g_addr[i]) & 0xFFu;
  if (g_size[i] == 2) v |= (psx_read_byte(g_addr[i] + 1) & 0xFFu) << 8;
  return v;
}

// snprintf-style appending that never writes past the buffer; `len` counts
// what the whole text needs.
struct JsonOut {
  char* buf;
  int size;
  int len = 0;

  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, fmt);
    char* at = len < size ? buf + len : nullptr;
    const int room = len < size ? size - len : 0;
    const int n = std::vsnprintf(at, static_cast<size_t>(room), fmt, args);
    va_end(args);
    if (n > 0) len += n;
  }
  // A JSON string; `slashes` turns every backslash into a slash first.
  void str(const char* s, bool slashes) {
    add("\"");
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
      const unsigned char c = (slashes && *p == '\\') ? '/' : *p;
      if (c == '"' || c == '\\') {
        add("\\%c", c);
      } else if (c < 0x20) {
        add("\\u%04x", c);
      } else {
        add("%c", c);
      }
    }
    add("\"");
  }
};

}  // namespace

int game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes,
                           const char* const* names, const int32_t* mins, const int32_t* maxs,
                           int count) {
  g_count = 0;
  if (!path || count <= 0 || !addrs || !sizes) return 0;
  const int n = count < GAME_OPTIONS_MAX ? count : GAME_OPTIONS_MAX;
  copy_cut(g_path, path, GAME_OPTIONS_PATH_MAX);
  for (int i = 0; i < n; ++i) {
    g_addr[i] = addrs[i];
    g_size[i] = sizes[i] == 2 ? 2 : 1;
    copy_cut(g_name[i], (names && names[i]) ? names[i] : "f", GAME_OPTIONS_NAME_MAX);
    g_vmin[i] = mins ? mins[i] : INT32_MIN;
    g_vmax[i] = maxs ? maxs[i] : INT32_MAX;
    g_loaded[i] = 0;  // no value of an earlier arming shows in the report
    g_loaded_valid[i] = 0;
  }
  g_have_file = 0;
  g_dbg_fopen = 0;
  g_dbg_matched = 0;
  g_dbg_rejected = 0;
  g_dbg_ver_bad = 0;
  g_count = n;
  load_values_file();
  return 0;
}

uint32_t psx_game_option_store(uint32_t address, uint32_t value) {
  if (!g_have_file) return value;
  for (int i = 0; i < g_count; ++i) {
    if (((g_addr[i] ^ address) & 0x1FFFFFFFu) != 0) continue;
    return g_loaded_valid[i] ? g_loaded[i] : value;
  }
  return value;
}

void game_options_save_now(void) {
  if (g_count <= 0) return;
  uint32_t values[GAME_OPTIONS_MAX];
  bool any = false;
  for (int i = 0; i < g_count; ++i) {
    values[i] = current_value(i);
    any = any || values[i] != 0;
  }
  if (!any && !g_have_file) return;
  std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
  text += fmt::format("format_version={}\n", kFormatVersion);
  for (int i = 0; i < g_count; ++i) text += fmt::format("{}={}\n", g_name[i], values[i]);
  std::string reason;
  if (!KestromV4::replace_file(g_path, text, &reason)) {
    std::fprintf(stderr, "kestrom: warning: game options not saved: %s\n", reason.c_str());
  }
}

int game_options_debug_json(char* buf, int size) {
  JsonOut out{buf, size > 0 && buf ? size : 0};
  out.add("{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
          "\"version_rejected\":%d,\"format_version\":%d,\"path\":",
          g_count, g_have_file, g_dbg_fopen, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad,
          kFormatVersion);
  out.str(g_path, true);
  out.add(",\"fields\":[");
  for (int i = 0; i < g_count && out.len < out.size; ++i) {
    out.add("%s{\"name\":", i ? "," : "");
    out.str(g_name[i], false);
    out.add(",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,\"valid\":%d,"
            "\"cur\":%u}",
            g_addr[i], g_size[i], g_vmin[i], g_vmax[i], g_loaded[i], g_loaded_valid[i],
            current_value(i));
  }
  const int before_close = out.len;
  out.add("]}");
  return before_close + 2;
}
