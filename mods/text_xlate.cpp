// The translation layer's tables: language selection and the loader of the
// TOML files in the `translations` folder.
#include "mods/text_xlate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include "config/toml_access.h"
#include "mods/mod_packages_manifest.h"
#include "mods/mod_runtime.h"
#include "mods/text_xlate_internal.h"

namespace text_xlate {

// Holds the translation layer's shared state and fills it from the table files. Start-up or a
// language change picks the language, then load_tables_locked empties the tables, reads the files
// in name order, passes each parsed root to the row loaders and publishes the pending counters and
// the armed flag. The run-time passes and the argument scan work from that result. Loading needs
// g_mtx held throughout, and the language, folder and capture flag must be set before it starts.
std::mutex g_mtx;
std::string g_lang = "en";
std::string g_dir;
std::atomic<bool> g_capture_on{false};
std::atomic<bool> g_apply_armed{false};
std::unordered_map<uint64_t, TableEntry> g_table;
std::vector<MsgInplace> g_msg_inplace;
std::vector<GlyphLabel> g_glyph_labels;
std::vector<VramPatch> g_vram_patches;
std::vector<MsgSep> g_msg_seps;
std::atomic<int> g_glyph_pending{0};
std::atomic<int> g_vram_patch_n{0};
std::atomic<int> g_msg_inplace_pending{0};
std::atomic<int> g_msg_sep_pending{0};
std::atomic<uint64_t> g_calls{0};
std::atomic<uint64_t> g_hits{0};
// Kept across reloads, unlike the tables; a reload recomputes just the translated flag of each
// record.
std::unordered_map<uint64_t, CapturedString> g_inv;
// Guest addresses of the latest 32 scratch copies, so the argument scan skips a pointer to its own
// output; 0 marks an unused slot.
uint32_t g_scratch_ring[kScratchRingSize];
std::atomic<uint32_t> g_scratch_pos{0};

namespace {

namespace fs = std::filesystem;
using KestromV4::mod_manifest::lenient_int;
using KestromV4::mod_manifest::lenient_string;

// The elements of the root array `key`; none when the key is missing or
// holds something else.
const toml::array* rows_of(const toml::value& root, const char* key) {
  // The result points into `root`, which must outlive the loop over the rows.
  if (!root.contains(key)) return nullptr;
  const toml::value& v = root.at(key);
  return v.is_array() ? &v.as_array() : nullptr;
}

// The row's text for the current language: its own key when present (a
// value that is empty or no string skips the row), else `en`.
std::string chosen_text(const toml::value& row) {
  if (row.contains(g_lang)) return lenient_string(row, g_lang.c_str(), "");
  return lenient_string(row, "en", "");
}

// The fallback is narrowed too: -1 becomes 0xFFFFFFFF, which load_vram_patches casts back to -1
// and rejects as a missing coordinate.
uint32_t low32(const toml::value& row, const char* key, int64_t fallback) {
  return (uint32_t)lenient_int(row, key, fallback);
}

// Any other word, a misspelt one included, gives kNul, which in a redirect means "end as the
// string found in RAM ended".
Term term_of(const std::string& text) {
  if (text == "ffff" || text == "FFFF") return Term::kFfff;
  if (text == "none") return Term::kNone;
  return Term::kNul;
}

// entry rows; returns how many were accepted.
size_t load_entries(const toml::value& root) {
  const toml::array* rows = rows_of(root, "entry");
  if (!rows) return 0;
  size_t count = 0;
  for (const toml::value& row : *rows) {
    if (!row.is_table()) continue;
    std::vector<uint8_t> bytes = hex_to_bytes(lenient_string(row, "src_hex", ""));
    if (bytes.empty()) continue;
    std::string text = chosen_text(row);
    if (text.empty()) continue;
    const Term term = term_of(lenient_string(row, "term", "nul"));
    const uint64_t key = source_key(bytes.data(), bytes.size());
    const uint32_t addr = low32(row, "ram_addr", 0);
    // A row with an address serves both routes: written in place there, and looked up by key for
    // argument strings. The key is computed before `bytes` is moved away, and `text` is copied
    // here because the next line moves it.
    if (addr != 0) g_msg_inplace.push_back({addr, std::move(bytes), text, term, false});
    g_table[key] = TableEntry{std::move(text), term};
    // Counts rows, not distinct keys, so a repeated source makes this larger than g_table.
    ++count;
  }
  return count;
}

void load_labels(const toml::value& root) {
  const toml::array* rows = rows_of(root, "glyph_label");
  if (!rows) return;
  for (const toml::value& row : *rows) {
    if (!row.is_table()) continue;
    const uint32_t addr = low32(row, "addr", 0);
    std::vector<uint8_t> src = hex_to_bytes(lenient_string(row, "src_hex", ""));
    if (addr == 0 || src.empty()) continue;
    // Width is in bytes and may exceed the source to make room: a 4-byte source with width 12
    // takes six characters, padded with full-width spaces.
    const uint32_t width = low32(row, "width", (int64_t)src.size());
    if (width == 0 || width < src.size()) continue;
    std::string text = chosen_text(row);
    if (text.empty()) continue;
    g_glyph_labels.push_back({addr, width, std::move(src), std::move(text), false});
  }
}

void load_vram_patches(const toml::value& root) {
  const toml::array* rows = rows_of(root, "vram_patch");
  if (!rows) return;
  for (const toml::value& row : *rows) {
    if (!row.is_table() || !row.contains("src_hex")) continue;
    const int x = (int)low32(row, "x", -1), y = (int)low32(row, "y", -1);
    const int w = (int)low32(row, "w", 0), h = (int)low32(row, "h", 0);
    // Video memory is 1024 by 512 halfwords: x=1000 with w=24 ends exactly at the edge and passes,
    // w=25 does not. The sum is 64-bit so that a huge x cannot overflow int.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || (int64_t)x + w > 1024 || (int64_t)y + h > 512) continue;
    const std::string own = g_lang + "_hex";
    // An own-language value that is a string but empty does not fall back to `en_hex`; it fails
    // the size check below and drops the row.
    const std::string hex = row.contains(own) && row.at(own).is_string() ? lenient_string(row, own.c_str(), "")
                                                                         : lenient_string(row, "en_hex", "");
    std::vector<uint16_t> expected = hex_to_halfwords(lenient_string(row, "src_hex", ""));
    std::vector<uint16_t> replacement = hex_to_halfwords(hex);
    const size_t pixels = (size_t)w * (size_t)h;
    // The apply pass indexes both vectors by row * w + col without a bounds check, so the sizes
    // must match exactly: 16 by 8 needs 128 pixels, or 512 hex digits, in each.
    if (expected.size() != pixels || replacement.size() != pixels) continue;
    g_vram_patches.push_back({x, y, w, h, std::move(expected), std::move(replacement), 0});
  }
}

void load_separators(const toml::value& root) {
  const toml::array* rows = rows_of(root, "msg_sep");
  if (!rows) return;
  for (const toml::value& row : *rows) {
    if (!row.is_table()) continue;
    const uint32_t addr = low32(row, "addr", 0);
    if (addr != 0) g_msg_seps.push_back({addr, false});
  }
}

// The table files directly in the folder, by name (the last row read wins
// for a repeated source, so the order is kept stable).
std::vector<fs::path> table_files(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code forms end the walk on an unreadable folder instead of throwing.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate code, so one file whose type cannot be read does not stop the walk.
    std::error_code type_ec;
    if (it->path().extension() == ".toml" && fs::is_regular_file(it->path(), type_ec)) files.push_back(it->path());
  }
  // Directory order is unspecified; after sorting, a row in `b.toml` replaces the same source from
  // `a.toml`.
  std::sort(files.begin(), files.end());
  return files;
}

// PSX_LANG when set and not empty, else null.
const char* env_language() {
  const char* v = std::getenv("PSX_LANG");
  return v && *v ? v : nullptr;
}

}  // namespace

// Every row starts unpatched again, but guest RAM and video memory are not restored. A place that
// already shows a replacement therefore stays unmatched until its source bytes return.
void load_tables_locked() {
  g_table.clear();
  g_glyph_labels.clear();
  g_vram_patches.clear();
  g_msg_inplace.clear();
  g_msg_seps.clear();
  g_glyph_pending = 0;
  g_vram_patch_n = 0;
  g_msg_inplace_pending = 0;
  g_msg_sep_pending = 0;
  for (auto& [key, record] : g_inv) record.translated = false;

  std::error_code ec;
  if (g_dir.empty() || !fs::exists(g_dir, ec)) {
    g_apply_armed = false;
    // Runs with g_mtx held, so nothing it reaches may lock that non-recursive mutex. It follows
    // the store to g_apply_armed because text_xlate_wants_calls reads that flag.
    mod_runtime_refresh_call_entry();
    return;
  }
  // Entries are still loaded when off, so captured strings keep a correct translated flag; the
  // flag below stays unarmed and nothing is applied.
  const bool off = g_lang.empty() || g_lang == "jp" || g_lang == "off";
  size_t entries = 0, files = 0;
  for (const fs::path& file : table_files(g_dir)) {
    toml::value root;
    try {
      // Parsing completes before any row is taken, so a malformed file adds nothing.
      root = KestromV4::cfg::parse_toml_file(file);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[xlate] %s (file left out)\n", e.what());  // the rest still load
      continue;
    }
    if (!root.is_table()) continue;
    entries += load_entries(root);
    if (!off) {
      load_labels(root);
      load_vram_patches(root);
      load_separators(root);
    }
    ++files;
  }
  // The counters start at the full list sizes; each run-time pass then replaces its own with the
  // number of rows still waiting.
  g_glyph_pending = (int)g_glyph_labels.size();
  g_vram_patch_n = (int)g_vram_patches.size();
  g_msg_inplace_pending = (int)g_msg_inplace.size();
  g_msg_sep_pending = (int)g_msg_seps.size();
  g_apply_armed = !off && (!g_table.empty() || !g_glyph_labels.empty() || !g_vram_patches.empty() ||
                           !g_msg_inplace.empty() || !g_msg_seps.empty());
  for (auto& [key, record] : g_inv) record.translated = g_table.count(key) != 0;
  std::fprintf(stderr,
               "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) "
               "in %s (lang=%s apply=%s)\n",
               entries, g_glyph_labels.size(), g_vram_patches.size(), g_msg_inplace.size(), files, g_dir.c_str(),
               g_lang.c_str(), g_apply_armed ? "on" : "off");
  mod_runtime_refresh_call_entry();
}

}  // namespace text_xlate

using namespace text_xlate;

void text_xlate_init(const char* base_dir, const char* default_language) {
  std::lock_guard<std::mutex> lock(g_mtx);
  // With neither source set, the initial "en" stays.
  if (const char* env = env_language()) {
    g_lang = env;
  } else if (default_language && *default_language) {
    g_lang = default_language;
  }
  if (base_dir && *base_dir) g_dir = (std::filesystem::path(base_dir) / "translations").string();
  const char* capture = std::getenv("PSX_XLATE_CAPTURE");
  // Just the first character counts, and any other value leaves the flag alone. It is set before
  // the load, whose final refresh depends on it.
  if (capture && capture[0] == '0') g_capture_on = false;
  if (capture && capture[0] == '1') g_capture_on = true;
  load_tables_locked();
}

void text_xlate_set_language(const char* language) {
  const char* env = env_language();
  // Null becomes the empty string, which the loader treats as off.
  const std::string wanted = env ? env : language ? language : "";
  std::lock_guard<std::mutex> lock(g_mtx);
  if (wanted == g_lang) return;
  g_lang = wanted;
  load_tables_locked();
}

// The pointer refers to g_lang's own buffer, so it must not be kept across a language change.
const char* text_xlate_language(void) { return g_lang.c_str(); }
