/*
 * Holds two players' key and controller bindings in static tables, with an INI file as their
 * lasting copy. The first get, or the first set or reset within range, loads both players:
 * defaults first, then the file's lines over them. The setters and reset change the table and then
 * call gen_write_player, which merges that player's 24 lines into the file's current text.
 */
#include "launcher/genesis_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/line_file.h"

const char* const kGenKeyName[12] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};

namespace {

// kind takes the kGenPad values; index is the button or axis number. direction is -1 or 1 for an
// axis and 0 otherwise.
struct PadBind {
  int kind, index, direction;
};

// One row per player, with columns in the order of kGenKeyName.
const uint32_t kGenDefaultKey[2][12] = {{82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
                                        {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56}};
const PadBind kGenDefaultPad[12] = {{1, 11, 0}, {1, 12, 0}, {1, 13, 0}, {1, 14, 0}, {1, 1, 0},  {1, 0, 0},
                                    {1, 2, 0},  {1, 6, 0},  {1, 3, 0},  {1, 9, 0},  {1, 10, 0}, {1, 4, 0}};

uint32_t s_key[2][12];
PadBind s_pad[2][12];
int s_init = 0;

const char* file_of(const char* path) { return (path && *path) ? path : "settings.ini"; }

void reset_player(unsigned p) {
  std::memcpy(s_key[p], kGenDefaultKey[p], sizeof s_key[p]);
  std::memcpy(s_pad[p], kGenDefaultPad, sizeof s_pad[p]);
}

size_t skip_blanks(const std::string& s, size_t at = 0) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) at++;
  return at;
}

std::string strip(const std::string& s) {
  const size_t b = skip_blanks(s);
  size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) e--;
  return s.substr(b, e - b);
}

int input_of(const std::string& name) {
  for (int i = 0; i < 12; i++)
    if (name == kGenKeyName[i]) return i;
  return -1;
}

// player is -1 outside the two known sections, so key lines there are skipped. An input the file
// does not mention keeps what reset_player put in.
void gen_load_ini(const std::vector<std::string>& pieces) {
  int player = -1;
  for (const std::string& piece : pieces) {
    const std::string line = strip(piece);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t end = line.find(']');
      if (end == std::string::npos) continue;
      const std::string name = line.substr(1, end - 1);
      player = name == "input.p1" ? 0 : name == "input.p2" ? 1 : -1;
      continue;
    }
    const size_t eq = line.find('=');
    if (player < 0 || eq == std::string::npos) continue;
    const std::string name = strip(line.substr(0, eq)), value = strip(line.substr(eq + 1));
    if (name.rfind("key.", 0) == 0) {
      const int i = input_of(name.substr(4));
      if (i >= 0) s_key[player][i] = static_cast<uint32_t>(std::atoi(value.c_str()));
    } else if (name.rfind("pad.", 0) == 0) {
      const int i = input_of(name.substr(4));
      if (i < 0) continue;
      PadBind& b = s_pad[player][i];
      // Cleared first, so "none" or a value of neither form below leaves the input unbound.
      b = {0, 0, 0};
      if (value.rfind("button:", 0) == 0) {
        b = {1, std::atoi(value.c_str() + 7), 0};
      } else if (value.rfind("axis:", 0) == 0) {
        // The sign follows the last colon: "axis:2:-" gives {2, 2, -1}, as atoi stops at the
        // second colon. With "axis:2" the last colon is the one before the 2, so the direction is
        // 1.
        b = {2, std::atoi(value.c_str() + 5), value[value.rfind(':') + 1] == '-' ? -1 : 1};
      }
    }
  }
}

// "name =" after leading blanks, with optional blanks before the "=".
bool names_key(const std::string& line, const std::string& name) {
  const size_t at = skip_blanks(line);
  if (line.compare(at, name.size(), name) != 0) return false;
  const size_t after = skip_blanks(line, at + name.size());
  // The "=" must come next, so a longer name that merely begins with this one does not match.
  return after < line.size() && line[after] == '=';
}

bool is_header(const std::string& line) {
  const size_t at = skip_blanks(line);
  return at < line.size() && line[at] == '[';
}

// Rewrites the player's lines of the file, every other line kept as it stands.
void gen_write_player(const char* path, unsigned player) {
  std::string text;
  if (!launcher_read_for_rewrite(path, text)) return;
  std::vector<std::string> lines = launcher_split_lines(text);
  std::vector<std::string> own;
  char line[96];
  for (int i = 0; i < 12; i++) {
    std::snprintf(line, sizeof line, "key.%s = %u", kGenKeyName[i], s_key[player][i]);
    own.push_back(line);
  }
  for (int i = 0; i < 12; i++) {
    const PadBind& b = s_pad[player][i];
    if (b.kind == kGenPadButton)
      std::snprintf(line, sizeof line, "pad.%s = button:%d", kGenKeyName[i], b.index);
    else if (b.kind == kGenPadAxis)
      std::snprintf(line, sizeof line, "pad.%s = axis:%d:%c", kGenKeyName[i], b.index, b.direction < 0 ? '-' : '+');
    else
      std::snprintf(line, sizeof line, "pad.%s = none", kGenKeyName[i]);
    own.push_back(line);
  }
  char header[16];
  std::snprintf(header, sizeof header, "[input.p%u]", player + 1);
  size_t head = 0;
  while (head < lines.size() && lines[head].compare(skip_blanks(lines[head]), std::strlen(header), header) != 0) head++;
  if (head == lines.size()) {
    // An empty line sets the new section apart, unless the file is empty or already ends with one.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.emplace_back(header);
    lines.insert(lines.end(), own.begin(), own.end());
  } else {
    for (const std::string& entry : own) {
      // The end is searched anew for each entry, because an insert below moves it by one line.
      size_t end = head + 1;
      while (end < lines.size() && !is_header(lines[end])) end++;
      const std::string name = entry.substr(0, entry.find(' '));
      size_t found = head + 1;
      while (found < end && !names_key(lines[found], name)) found++;
      if (found < end) {
        lines[found] = entry;
        continue;
      }
      // New lines go after the section's last non-blank line, which keeps the blank lines before
      // the next header in place. In an empty section that is the header itself.
      size_t last = head;
      for (size_t i = head + 1; i < end; i++)
        if (!strip(lines[i]).empty()) last = i;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), entry);
    }
  }
  launcher_write_lines(path, lines);
}

void load_if_needed(const char* path) {
  if (!s_init) cvn_genesis_binds_init(path);
}

}  // namespace

int cvn_genesis_binds_init(const char* path) {
  // Defaults go in before the file is read, so a return of 0 still leaves usable bindings.
  reset_player(0);
  reset_player(1);
  s_init = 1;
  std::vector<std::string> pieces;
  if (launcher_read_pieces(file_of(path), 511, pieces) != LauncherTextRead::kRead) return 0;
  gen_load_ini(pieces);
  return 1;
}

uint32_t cvn_genesis_binds_get_key(const char* path, unsigned player, unsigned input) {
  load_if_needed(path);
  return (player > 1 || input > 11) ? 0 : s_key[player][input];
}

void cvn_genesis_binds_get_pad(const char* path, unsigned player, unsigned input, int* out_kind, int* out_index,
                               int* out_direction) {
  load_if_needed(path);
  const PadBind b = (player > 1 || input > 11) ? PadBind{0, 0, 0} : s_pad[player][input];
  if (out_kind) *out_kind = b.kind;
  if (out_index) *out_index = b.index;
  if (out_direction) *out_direction = b.direction;
}

void cvn_genesis_binds_set_key(const char* path, unsigned player, unsigned input, uint32_t scancode) {
  if (player > 1 || input > 11) return;
  // gen_write_player writes all of the player's bindings, so the table must hold the file's values
  // before one of them changes.
  load_if_needed(path);
  s_key[player][input] = scancode;
  gen_write_player(file_of(path), player);
}

void cvn_genesis_binds_set_pad(const char* path, unsigned player, unsigned input, int kind, int index, int value) {
  if (player > 1 || input > 11) return;
  load_if_needed(path);
  // An axis with value -5 is stored with direction -1 and written with "-"; 0 counts as positive.
  s_pad[player][input] = {kind, index, kind == kGenPadAxis ? (value < 0 ? -1 : 1) : 0};
  gen_write_player(file_of(path), player);
}

void cvn_genesis_binds_reset(const char* path, unsigned player) {
  if (player > 1) return;
  // Needed even though this player is overwritten: it sets s_init, so no later lazy load puts the
  // file's values over the defaults, for instance after a failed write.
  load_if_needed(path);
  reset_player(player);
  gen_write_player(file_of(path), player);
}
