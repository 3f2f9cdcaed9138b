// The kestrom program with a stand-in for the launcher window, for the tests
// of start-up's hand-off. The stand-in records what start-up offers beside
// the program ("offer.bin": the settings record's bytes; "offer.txt": the
// call's other arguments, one "key=value" line each), then answers:
//   PROBE_RESULT  the result code (default 0, PLAY);
//   PROBE_EDIT    "field=value" pairs separated by ';' changed in the record
//                 (whatever the result, as a launcher might);
//   PROBE_DISC    the text written into the output buffer (default: none,
//                 the buffer stays as start-up zeroed it).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/kestrom_main.h"
#include "host/launcher_handoff.h"
#include "host/runtime_paths.h"

namespace fs = std::filesystem;

namespace {

// Each row ties a PROBE_EDIT name to a byte offset inside the settings record, so apply_edit can
// write a member without a branch of its own for it. text_size doubles as the kind of the member:
// 0 means four bytes of int32, anything else is the full capacity of a char array, terminator
// included.
struct Field {
  const char* name;
  size_t offset;
  size_t text_size;  // 0: an int32
};

// An INT_FIELD member must be 32 bits wide, because apply_edit copies exactly four bytes to its
// offset. An array member is named with a fixed index, which offsetof turns into the offset of
// that one element.
#define INT_FIELD(n, member) {n, offsetof(CorvaneLauncherCSettings, member), 0}
#define TEXT_FIELD(n, member) {n, offsetof(CorvaneLauncherCSettings, member), sizeof(CorvaneLauncherCSettings{}.member)}
const Field kFields[] = {
    INT_FIELD("deadzone_pct0", deadzone_pct[0]), INT_FIELD("deadzone_pct1", deadzone_pct[1]),
    INT_FIELD("source0", source[0]),             INT_FIELD("source1", source[1]),
    INT_FIELD("pad_mode0", pad_mode[0]),         INT_FIELD("window_width", window_width),
    INT_FIELD("aspect_index", aspect_index),     INT_FIELD("renderer", renderer),
    INT_FIELD("multitap_analog", multitap_analog), INT_FIELD("skip_launcher", skip_launcher),
    INT_FIELD("language", language),             INT_FIELD("disc_number", disc_number),
    TEXT_FIELD("bios_path", bios_path),          TEXT_FIELD("pad_guid0", pad_guid[0]),
    INT_FIELD("volume", volume),                 INT_FIELD("assist_key0", assist_key[0]),
    INT_FIELD("assist_key1", assist_key[1]),     INT_FIELD("assist_pad0", assist_pad[0]),
    INT_FIELD("assist_pad1", assist_pad[1]),     INT_FIELD("sample_rate", sample_rate),
    INT_FIELD("fullscreen", fullscreen),         INT_FIELD("supersampling", supersampling),
    INT_FIELD("antialiasing", antialiasing),     INT_FIELD("texture_filter", texture_filter),
    INT_FIELD("screen_kind", screen_kind),       INT_FIELD("fmv_filter", fmv_filter),
    INT_FIELD("spu_hq", spu_hq),                 INT_FIELD("rewind_enabled", rewind_enabled),
    INT_FIELD("rewind_depth", rewind_depth),     INT_FIELD("rewind_interval", rewind_interval),
    INT_FIELD("geometry_correction", geometry_correction),
    INT_FIELD("perspective_texturing", perspective_texturing),
    INT_FIELD("multitap", multitap),             INT_FIELD("memcard_enabled0", memcard_enabled[0]),
    INT_FIELD("memcard_enabled1", memcard_enabled[1]), TEXT_FIELD("memcard_path0", memcard_path[0]),
    TEXT_FIELD("memcard_path1", memcard_path[1]), INT_FIELD("source1", source[1]),
    INT_FIELD("pad_mode1", pad_mode[1]),
};
#undef INT_FIELD
#undef TEXT_FIELD

// Finds the row by exact, case-sensitive name and writes through its offset; a name with no row
// leaves the record untouched.
void apply_edit(CorvaneLauncherCSettings* settings, const std::string& name, const std::string& value) {
  for (const Field& f : kFields) {
    if (name != f.name) continue;
    char* at = reinterpret_cast<char*>(settings) + f.offset;
    if (f.text_size) {
      // The capacity bounds the write: a longer value is cut to text_size - 1 characters and still
      // ends in a null.
      std::snprintf(at, f.text_size, "%s", value.c_str());
    } else {
      // atoi gives 0 for text that is no number, so "volume=abc" stores 0 instead of being
      // refused.
      const int32_t number = std::atoi(value.c_str());
      std::memcpy(at, &number, sizeof number);
    }
    return;
  }
  std::fprintf(stderr, "launcher probe: unknown field %s\n", name.c_str());
}

// Walks the list from left to right, so a later pair overrides an earlier one for the same field.
// "volume=50;language=2" becomes two apply_edit calls; an unset variable makes none.
void apply_edits(CorvaneLauncherCSettings* settings) {
  const char* edits = std::getenv("PROBE_EDIT");
  std::string rest = edits ? edits : "";
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string pair = rest.substr(0, end);
    // Without a further ';' the pair above took the whole rest, and emptying it here ends the
    // loop.
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
    // Only the first '=' splits, so a value may hold more of them but cannot hold a ';'. A piece
    // without '=', such as the empty one in ";;", is skipped.
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) apply_edit(settings, pair.substr(0, eq), pair.substr(eq + 1));
  }
}

// A null pointer must not reach "%s", and the marker keeps null apart from an empty string in
// offer.txt.
const char* or_null(const char* text) { return text ? text : "<null>"; }

int stand_in(const char* title, CorvaneLauncherCSettings* settings, const CorvaneLauncherCGameInfo* info,
             void* reserved, const char* initial_path, char* out_path, size_t out_size) {
  const fs::path dir = exe_dir_from_argv(nullptr);
  // The raw struct is dumped, so a reader needs the same record layout. Opening with "wb" replaces
  // the offer of an earlier start.
  if (FILE* f = std::fopen((dir / "offer.bin").c_str(), "wb")) {
    std::fwrite(settings, sizeof *settings, 1, f);
    std::fclose(f);
  }
  if (FILE* f = std::fopen((dir / "offer.txt").c_str(), "w")) {
    std::fprintf(f, "title=%s\nregion=%s\ngame_title=%s\ninitial=%s\nreserved=%s\nplayers=%d\n", or_null(title),
                 or_null(info->region), or_null(info->title), or_null(initial_path), reserved ? "set" : "null",
                 info->player_count);
    std::fprintf(f, "mod_provider=%s\nverify_bios=%s\nrenderer_names=%d\ndisc_entries=%d\nlanguages=%d\n",
                 info->mod_provider ? "set" : "null", info->verify_bios ? "set" : "null", info->renderer_name_count,
                 info->disc_entry_count, info->language_count);
    // out_zeroed looks at the first byte only, and is 0 for a null buffer too.
    std::fprintf(f, "keybinds=%s\nconfig_ini=%s\nout_size=%zu\nout_zeroed=%d\n", or_null(info->keybinds_path),
                 or_null(info->config_path), out_size, out_path && out_path[0] == '\0' ? 1 : 0);
    std::fclose(f);
  }
  apply_edits(settings);
  const char* result = std::getenv("PROBE_RESULT");
  const char* disc = std::getenv("PROBE_DISC");
  if (disc) std::snprintf(out_path, out_size, "%s", disc);
  return result ? std::atoi(result) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_launcher_run_window = stand_in;
  return kestrom_main(argc, argv);
}
