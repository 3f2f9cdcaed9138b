/*
 * Applies the player's choices for saves and peripherals to a LauncherModel and, where a choice
 * concerns a file, acts on the disk as well. Setters check the model, then an index or an offered
 * flag where one applies, and return without a change when a check fails. New memory-card and
 * Transfer Pak paths go straight to host callbacks, whose verdicts are kept in the model beside
 * the settings. Battery-save edits need a successful backup before the old file is replaced or
 * removed. The MSU-1 patch writes a second image and makes it current through
 * launcher_model_set_rom.
 */
#include "launcher/launcher_model_peripherals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/file_replace.h"
#include "config/text_file.h"
#include "launcher/ips_patch.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_model_players.h"
#include "launcher/lm_common.h"
#include "launcher/memcard_format.h"

namespace {

// Game images and patches are read whole; nothing larger is taken.
constexpr size_t kMaxImageBytes = size_t{1} << 30;

bool valid_slot(int slot) { return slot == 0 || slot == 1; }
// The index must be below both the game's tpak_count and the fixed limit of 4, so a larger count
// cannot lead past the four slots.
bool valid_tpak(const LauncherModel* m, int i) { return i >= 0 && i < m->tpak_count && i < 4; }
bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx"); }
// Any non-zero value counts as on and becomes 0, so after a flip the field holds exactly 0 or 1.
void flip(int32_t& v) { v = v ? 0 : 1; }

// The old results are cleared first, so an empty path, a missing callback or a failed inspection
// leaves the slot uninspected with no blocks, not with the previous card's data.
void inspect_card(LauncherModel* m, int slot) {
  m->card_blocks[slot] = 0;
  m->card_formatted[slot] = 0;
  m->card_inspected[slot] = 0;
  const char* path = m->settings.memcard_path[slot];
  CorvaneLauncherCMemcard r{};
  if (!m->inspect_memcard || !*path || !m->inspect_memcard(path, &r)) return;
  m->card_inspected[slot] = 1;
  m->card_formatted[slot] = r.formatted ? 1 : 0;
  // Bit b stands for block b: with only blocks 0 and 3 used, card_blocks becomes 1 | 8 = 9.
  for (int b = 0; b < 15; ++b)
    if (r.block_used[b]) m->card_blocks[slot] = static_cast<uint16_t>(m->card_blocks[slot] | (1u << b));
}

// Runs after each ROM or save change, because the callback judges the two together. A ROM is
// required; an empty save path is passed as null.
void validate_tpak(LauncherModel* m, int i) {
  m->tpak_info[i] = ::tpak_info{};
  m->tpak_valid[i] = 0;
  const char* rom = m->settings.tpak_rom[i];
  if (!m->verify_tpak || !*rom) return;
  const char* save = m->settings.tpak_save[i][0] ? m->settings.tpak_save[i] : nullptr;
  ::tpak_info info{};
  // The callback fills a local copy, so a failed check cannot leave half-filled info in the model.
  if (!m->verify_tpak(rom, save, &info, i)) return;
  m->tpak_info[i] = info;
  m->tpak_valid[i] = 1;
}

// The error_code overload reports file system errors as false instead of throwing. A folder at
// that path does not count as a save.
bool battery_save_exists(const LauncherModel* m) {
  std::error_code ec;
  return m->battery_save_path && *m->battery_save_path && std::filesystem::is_regular_file(m->battery_save_path, ec);
}

// Copies the file whole over dest (a new file replaced in one step).
bool lm_copy_file(const char* from, const std::string& dest) {
  // The source is read completely before dest is touched, so a failed read leaves dest as it was.
  std::string data;
  return lm_read_whole_file(from, data) && KestromV4::replace_file(dest, data);
}

// The save file's previous content goes to "<save>.bak".
bool back_up_battery_save(const LauncherModel* m) {
  char backup[600];
  // snprintf returns the full length it needed; a name of 600 or more characters is refused, since
  // a cut one would put the backup under another name.
  const int n = std::snprintf(backup, sizeof backup, "%s.bak", m->battery_save_path);
  return n > 0 && n < static_cast<int>(sizeof backup) && lm_copy_file(m->battery_save_path, backup);
}

// Blanks and tabs trimmed at both ends, cut to the field.
template <size_t N>
void set_trimmed(char (&field)[N], const char* text) {
  if (!text) text = "";
  while (*text == ' ' || *text == '\t') ++text;
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  if (n > N - 1) n = N - 1;
  std::memcpy(field, text, n);
  field[n] = '\0';
}

}  // namespace

bool lm_read_whole_file(const char* path, std::string& out) {
  std::string reason;
  return path && *path && KestromV4::read_text_file(path, out, reason, kMaxImageBytes);
}

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
  if (!m || !valid_slot(slot)) return;
  lm_set_text(m->settings.memcard_path[slot], path);
  // Cleared for every chosen path; launcher_model_new_memcard sets it again after its call here,
  // so that order matters.
  m->card_created[slot] = 0;
  inspect_card(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
  if (m && valid_slot(slot)) flip(m->settings.memcard_enabled[slot]);
}

void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
  if (!m || !valid_slot(slot) || !path || !*path) return;
  if (corvane_memcard_format_file(path) != 0) return;
  launcher_model_set_memcard_path(m, slot, path);
  m->card_created[slot] = 1;
}

int launcher_model_multitap_available(const LauncherModel* m) {
  return m && is_psx(m) && m->player_count > 2 ? 1 : 0;
}

int launcher_model_multitap_enabled(const LauncherModel* m) {
  return launcher_model_multitap_available(m) && m->settings.multitap ? 1 : 0;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
  if (!launcher_model_multitap_available(m)) return;
  flip(m->settings.multitap);
  // Counted after the flip, since the multitap setting may change it. With player index 3 selected
  // and 2 now visible, the selection moves to index 1.
  const int visible = launcher_model_visible_player_count(m);
  if (m->selected_player >= visible) m->selected_player = visible - 1;
}

int launcher_model_multitap_analog_available(const LauncherModel* m) {
  // Not available when pad mode 2 is forced and players have no mode of their own.
  return launcher_model_multitap_available(m) && !(!m->pad_mode_per_player && m->forced_pad_mode == 2) ? 1 : 0;
}

int launcher_model_multitap_analog_enabled(const LauncherModel* m) {
  return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog ? 1 : 0;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
  if (launcher_model_multitap_analog_available(m)) flip(m->settings.multitap_analog);
}

int launcher_model_virtual_stylus_available(const LauncherModel* m) { return m && m->virtual_stylus_offered ? 1 : 0; }

int launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
  // Zero, like any positive value, reads as on; only a negative value is off. The toggle therefore
  // writes -1 or 1.
  return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0 ? 1 : 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
  if (!launcher_model_virtual_stylus_available(m)) return;
  m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

void launcher_model_set_tpak_rom(LauncherModel* m, int i, const char* path) {
  if (!m || !valid_tpak(m, i)) return;
  lm_set_text(m->settings.tpak_rom[i], path);
  // Choosing a ROM switches the pak on even if it was off before; an empty path leaves the switch
  // alone.
  if (m->settings.tpak_rom[i][0]) m->settings.tpak_enabled[i] = 1;
  validate_tpak(m, i);
}

void launcher_model_set_tpak_save(LauncherModel* m, int i, const char* path) {
  if (!m || !valid_tpak(m, i)) return;
  lm_set_text(m->settings.tpak_save[i], path);
  validate_tpak(m, i);
}

void launcher_model_clear_tpak(LauncherModel* m, int i) {
  if (!m || !valid_tpak(m, i)) return;
  m->settings.tpak_rom[i][0] = m->settings.tpak_save[i][0] = '\0';
  m->settings.tpak_enabled[i] = 0;
  m->tpak_info[i] = ::tpak_info{};
  m->tpak_valid[i] = 0;
}

int launcher_model_tpak_enabled(const LauncherModel* m, int i) {
  if (!m || !valid_tpak(m, i)) return 0;
  const int32_t v = m->settings.tpak_enabled[i];
  // The switch has three states: positive is on, negative is off, and 0 follows whether a ROM is
  // set.
  return v > 0 || (v == 0 && m->settings.tpak_rom[i][0]) ? 1 : 0;
}

void launcher_model_toggle_tpak(LauncherModel* m, int i) {
  if (!m || !valid_tpak(m, i)) return;
  int32_t& v = m->settings.tpak_enabled[i];
  // Flips what launcher_model_tpak_enabled reports: 0 with a ROM shows as on and becomes -1, while
  // 0 without one becomes 1. The result is never 0, so the choice no longer depends on the ROM
  // path.
  v = v > 0 ? -1 : v < 0 ? 1 : m->settings.tpak_rom[i][0] ? -1 : 1;
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
  if (m) lm_set_text(m->settings.audio_device, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
  if (!m) return "";
  return m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

void launcher_model_import_sram(LauncherModel* m, const char* path) {
  if (!m || !m->battery_save_path || !*m->battery_save_path || !path || !*path) return;
  // An existing save is overwritten only once its backup is written; with no save yet there is
  // nothing to back up.
  if (battery_save_exists(m) && !back_up_battery_save(m)) return;
  lm_copy_file(path, m->battery_save_path);
}

void launcher_model_clear_sram(LauncherModel* m) {
  if (!m || !battery_save_exists(m)) return;
  // Without a backup the save stays in place.
  if (!back_up_battery_save(m)) return;
  std::error_code ec;
  std::filesystem::remove(m->battery_save_path, ec);
}

void launcher_model_toggle_msu1(LauncherModel* m) {
  if (m && m->msu1_offered) flip(m->settings.msu1_enabled);
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* path) {
  if (m) lm_set_text(m->settings.msu1_dir, path);
}

void launcher_model_apply_msu1_patch(LauncherModel* m) {
  if (!m || !m->msu1_offer || !m->image_set || !m->msu1_patch_path || !*m->msu1_patch_path) return;
  std::string image, patch;
  uint8_t* out = nullptr;
  uint64_t out_size = 0;
  // Patching happens in memory, so a failure here leaves no output file. On success this function
  // owns out and must release it with std::free.
  if (!lm_read_whole_file(m->image_path, image) || !lm_read_whole_file(m->msu1_patch_path, patch) ||
      !ips_apply(reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                 reinterpret_cast<const uint8_t*>(patch.data()), patch.size(), &out, &out_size)) {
    std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
    return;
  }
  // game.sfc gives game.msu1.sfc beside it.
  const char* name = lm_file_name_part(m->image_path);
  // The dot is searched in the file name only, so a dot in a folder name is not taken for the
  // extension.
  const char* dot = std::strrchr(name, '.');
  const int folder_len = static_cast<int>(name - m->image_path);
  const int stem_len = static_cast<int>(dot ? dot - name : static_cast<long>(std::strlen(name)));
  char output[600];
  // For "/roms/game.sfc" folder_len is 6 and stem_len is 4, giving "/roms/game.msu1.sfc"; a name
  // without a dot just gains ".msu1".
  std::snprintf(output, sizeof output, "%.*s%.*s.msu1%s", folder_len, m->image_path, stem_len, name, dot ? dot : "");
  FILE* f = std::fopen(output, "wb");
  if (!f) {
    std::fprintf(stderr, "launcher: cannot write %s\n", output);
    std::free(out);
    return;
  }
  const bool whole = std::fwrite(out, 1, out_size, f) == out_size;
  std::free(out);
  // fclose comes first in the test so the file is closed even after a short write; its own failure
  // counts too, as buffered bytes may only reach the disk then.
  if (std::fclose(f) != 0 || !whole) {
    std::fprintf(stderr, "launcher: short write to %s\n", output);
    return;
  }
  std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", output);
  // Set before launcher_model_set_rom, which works out the offer anew for the patched image.
  m->msu1_offer_dismissed = 1;
  launcher_model_set_rom(m, output);
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
  if (!m || !m->msu1_offer) return;
  m->msu1_offer_dismissed = 1;
  m->msu1_offer = 0;
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
  if (m && m->solar_offered) set_trimmed(m->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
  if (m && m->solar_offered) set_trimmed(m->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel* m, int v) {
  if (m && m->solar_offered) m->settings.solar_source = v ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int v) {
  if (m && m->solar_offered) m->settings.solar_manual_step = lm_clamp_int(v, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int v) {
  if (m && m->solar_offered) m->settings.solar_full_sun = lm_clamp_int(v, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
  if (m && m->integer_scale_offered) flip(m->settings.integer_scale);
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
  if (m && m->hdpack_offered) flip(m->settings.hdpack_enabled);
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* path) {
  if (m) lm_set_text(m->settings.hdpack_dir, path);
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
  if (!m || !m->zapper_offered) return;
  m->zapper_mouse = m->zapper_mouse ? 0 : 1;
  // Both flags are passed on together, so changing one hands over the other's current value too.
  launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
  if (!m || !m->zapper_offered) return;
  m->zapper_crosshair = m->zapper_crosshair ? 0 : 1;
  launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}
