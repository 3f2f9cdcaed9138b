/*
 * Holds eight scancodes in one static table, with a text file as its lasting copy. The first get,
 * set or reset fills the table, defaults first and then the file's lines over them; later ones use
 * the table as it stands. A set or reset changes the table and then writes all eight entries back
 * from it.
 */
#include "launcher/gb_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/line_file.h"

const char* const kGbActionName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};

namespace {

const uint32_t kGbDefaults[8] = {82, 81, 80, 79, 29, 27, 40, 42};
// 0 stands for an unbound action and is written as "=none".
uint32_t s_gb_binds[8];
int s_gb_binds_init = 0;

bool blank(char c) { return c == ' ' || c == '\t'; }
bool space(char c) { return blank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string key_of(int action) { return std::string("keyboard.") + kGbActionName[action] + ".0"; }

void gb_load_prefs(const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) {
    size_t b = 0;
    while (b < piece.size() && blank(piece[b])) b++;
    if (b == piece.size() || piece[b] == '#' || piece[b] == ';') continue;
    const size_t eq = piece.find('=', b);
    if (eq == std::string::npos) continue;
    size_t ne = eq;
    while (ne > b && space(piece[ne - 1])) ne--;
    size_t vb = eq + 1, ve = piece.size();
    while (vb < ve && blank(piece[vb])) vb++;
    while (ve > vb && space(piece[ve - 1])) ve--;
    const std::string name = piece.substr(b, ne - b), value = piece.substr(vb, ve - vb);
    for (int a = 0; a < 8; a++) {
      if (name != key_of(a)) continue;
      // A value of neither form leaves the default standing. strtol stops at the first non-digit,
      // so "key:82x" gives 82, and "key:" gives 0, which is unbound.
      if (value == "none") s_gb_binds[a] = 0;
      else if (value.rfind("key:", 0) == 0) s_gb_binds[a] = static_cast<uint32_t>(std::strtol(value.c_str() + 4, nullptr, 10));
    }
  }
}

// "keyboard.<action>.0" after leading blanks, optional blanks, then "=".
bool names_action(const std::string& line, const std::string& key) {
  size_t at = 0;
  while (at < line.size() && blank(line[at])) at++;
  // at is at most the line's length, so compare cannot throw, and a remainder shorter than the key
  // compares unequal.
  if (line.compare(at, key.size(), key) != 0) return false;
  at += key.size();
  while (at < line.size() && blank(line[at])) at++;
  return at < line.size() && line[at] == '=';
}

void gb_write_prefs(const char* path) {
  std::string text;
  if (!launcher_read_for_rewrite(path, text)) return;
  std::vector<std::string> lines = launcher_split_lines(text);
  for (int a = 0; a < 8; a++) {
    const std::string key = key_of(a);
    const std::string entry = key + (s_gb_binds[a] ? "=key:" + std::to_string(s_gb_binds[a]) : "=none");
    size_t i = 0;
    while (i < lines.size() && !names_action(lines[i], key)) i++;
    if (i < lines.size())
      lines[i] = entry;
    else
      lines.push_back(entry);
  }
  launcher_write_lines(path, lines);
}

void load_if_needed(const char* path) {
  if (!s_gb_binds_init) cvn_gb_binds_init(path);
}

}  // namespace

void cvn_gb_binds_init(const char* path) {
  std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
  std::vector<std::string> pieces;
  if (path && launcher_read_pieces(path, 255, pieces) == LauncherTextRead::kRead) gb_load_prefs(pieces);
  s_gb_binds_init = 1;
}

uint32_t cvn_gb_binds_get(const char* path, unsigned action) {
  load_if_needed(path);
  return action > 7 ? 0 : s_gb_binds[action];
}

void cvn_gb_binds_set(const char* path, unsigned action, uint32_t scancode) {
  if (action > 7) return;
  // Loading comes before the change, since the write puts out all eight entries and the other
  // seven must hold the file's values.
  load_if_needed(path);
  s_gb_binds[action] = scancode;
  if (path) gb_write_prefs(path);
}

void cvn_gb_binds_reset(const char* path) {
  // Marks the table as loaded, or a later get would run init and could replace these defaults with
  // what it reads.
  load_if_needed(path);
  std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
  if (path) gb_write_prefs(path);
}
