#include "host/launcher_callbacks.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "config/text_file.h"
#include "disc/crc32.h"
#include "devices/memcard.h"
#include "disc/disc_identity.h"
#include "host/bios_select.h"
#include "host/disc_select.h"
#include "host/frontend_config.h"
#include "host/window_icon.h"
#include "mods/mod_runtime.h"

namespace fs = std::filesystem;

const char* g_lnch_argv0 = nullptr;
std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;
bool g_lnch_netplay_available = false;
std::string g_session_disc_fp;
bool g_session_netplay_disc_ok = false;
std::string g_cvn_config_ini_path;
std::string g_cvn_keybinds_path;

namespace {

const char* const kPsxRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
const char* const kPsxHostShortcutLabels[] = {"Rewind", "Save states"};
constexpr uint32_t kScph1001Crc = 0x37157331u;

template <size_t N>
void set_text(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

const char* argv0_or_empty() { return g_lnch_argv0 ? g_lnch_argv0 : ""; }

std::string window_icon_path_text;

}  // namespace

int qo_fill_psx_launcher_game_info(CorvaneLauncherCGameInfo* info, const char* title, const char* region,
                                   int player_count, bool vulkan_offered, bool pad_modes_locked,
                                   bool controller_panel_hidden, int locked_pad_mode, const char* const* languages,
                                   int language_count) {
  if (!info) return 0;
  info->title = title;
  info->region = region;
  info->player_count = player_count;
  info->console_name = "PLAYSTATION";
  info->system_tag = "psx";
  info->config_path = g_cvn_config_ini_path.empty() ? nullptr : g_cvn_config_ini_path.c_str();
  info->keybinds_path = g_cvn_keybinds_path.empty() ? nullptr : g_cvn_keybinds_path.c_str();
  // Players always choose a pad mode; a game that locks the modes gives every
  // player the locked one.
  info->pad_mode_selectable = 1;
  info->pad_mode_per_player = pad_modes_locked ? 0 : 1;
  info->forced_pad_mode = locked_pad_mode;
  info->pad_option_offered = controller_panel_hidden ? 1 : 0;
  info->aspect_mask = 0;
  info->widescreen_offered = 0;
  info->window_size_offered = info->renderer_offered = info->supersampling_offered = 1;
  info->antialiasing_offered = info->texture_filter_offered = info->screen_kind_offered = 1;
  info->frame_interp_offered = 0;
  info->spu_hq_offered = 1;
  info->deadzone_offered = 1;
  info->skip_fmv_offered = 0;
  info->bios_selectable = psx_bios_has_selectable() ? 1 : 0;
  info->media_noun = "Disc";
  const bool have_languages = languages && language_count > 0;
  info->language_names = have_languages ? languages : nullptr;
  info->language_count = have_languages ? language_count : 0;
  info->verify_disc = qo_disc_verify;
  info->inspect_memcard = qo_memcard_inspect;
  info->renderer_names = kPsxRendererLabels;
  info->renderer_name_count = vulkan_offered ? 3 : 2;
  info->netplay_offered = 0;
  info->netplay_callbacks = nullptr;
  info->verify_bios = qo_bios_verify;
  info->mod_provider = static_cast<const CorvaneLauncherCModProvider*>(KestromV4::mod_runtime_launcher_provider());
  info->perspective_offered = 1;
  info->rewind_offered = 1;
  info->vsync_offered = 1;
  info->assist_offered = 1;
  info->assist_labels = kPsxHostShortcutLabels;
  info->assist_count = 2;
  info->fmv_filter_offered = 1;
  window_icon_path_text = psx_window_icon_path(g_lnch_argv0);
  info->icon_path = window_icon_path_text.c_str();
  g_lnch_netplay_available = false;
  return 1;
}

int qo_bios_verify(const char* path, CorvaneLauncherCBiosVerify* out, LauncherModel*) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  try {
    if (!path || !*path) {
      // Nothing chosen: the image at bios/openbios.bin is the one a run uses.
      const fs::path own = bundled_bios_path(argv0_or_empty());
      std::error_code ec;
      if (s_openbios_allowed && psx_bios_bundled() && fs::is_regular_file(own, ec)) {
        out->ok = 1;
        set_text(out->message, "Using bundled OpenBIOS.");
      } else {
        set_text(out->message, "PlayStation BIOS required (SCPH1001.BIN).");
      }
      return 1;
    }
    fs::path resolved = resolve_bios_path(path, argv0_or_empty());
    if (resolved.empty()) resolved = path;
    // A regular file only, opened without blocking: a FIFO would wait for a writer.
    std::string reason;
    uint64_t file_size = 0;
    const int fd = KestromV4::open_regular_file(resolved, reason, &file_size);
    if (fd < 0) {
      set_text(out->message, errno == ENOENT ? "BIOS file not found." : "not a BIOS image (" + reason + ")");
      return 1;
    }
    ::close(fd);
    const long long size = static_cast<long long>(file_size);
    if (size != PSX_BIOS_IMAGE_SIZE) {
      char text[160];
      std::snprintf(text, sizeof text, "BIOS must be exactly 512 KiB (got %lld). Use SCPH1001.BIN.", size);
      set_text(out->message, text);
      return 1;
    }
    std::string bytes;
    if (!KestromV4::read_text_file(resolved, bytes, reason) || bytes.size() != PSX_BIOS_IMAGE_SIZE) {
      set_text(out->message, "Failed to read BIOS file.");
      return 1;
    }
    const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
    if (crc == kScph1001Crc) {
      set_text(out->message, "SCPH1001.BIN (CRC OK).");
    } else {
      out->warning = 1;
      char text[160];
      std::snprintf(text, sizeof text, "CRC32 %08X (validated dump is SCPH1001 CRC32 37157331).", crc);
      set_text(out->message, text);
    }
    if (bios_backend_for_file(resolved, nullptr, nullptr)) {
      out->ok = 1;
    } else {
      out->ok = 0;
      out->needs_regeneration = 1;
      set_text(out->message,
               "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).");
    }
  } catch (const std::exception& e) {
    set_text(out->message, std::string("BIOS check failed: ") + e.what());
  } catch (...) {
    set_text(out->message, "BIOS check failed.");
  }
  return 1;
}

int qo_disc_verify(const char* path, CorvaneLauncherCDiscVerify* out) {
  if (!path || !*path || !out) return 0;
  std::memset(out, 0, sizeof *out);
  const std::string expected = expected_serial_for_disc(path, g_lnch_expected_serial);
  const KestromV4::DiscIdentity id =
      KestromV4::identify_disc(path, expected, g_lnch_expected_crc, g_lnch_has_crc, g_lnch_has_crc, nullptr);
  set_text(out->serial, id.serial.empty() ? expected : id.serial);
  set_text(out->region, id.region);
  out->accepted = id.iso9660 ? 1 : 0;
  out->netplay_ok = 1;
  g_session_disc_fp.clear();
  g_session_netplay_disc_ok = false;
  // Why an image is not a readable disc (a missing track file names itself).
  if (!id.opened || !id.iso9660) set_text(out->detail, id.error.empty() ? "not a disc image" : id.error);
  if (!id.opened || !id.iso9660 || (!expected.empty() && !id.serial_match))
    out->verdict = 3;
  else if (g_lnch_has_crc && id.crc_computed && id.crc32 != g_lnch_expected_crc)
    out->verdict = 2;
  else if (expected.empty() && !g_lnch_has_crc)
    out->verdict = 4;  // no game configuration names the disc: readable, not verified
  else
    out->verdict = 1;
  return 1;
}

int qo_memcard_inspect(const char* path, CorvaneLauncherCMemcard* out) {
  if (!path || !*path || !out) return 0;
  MemcardSummary summary;
  if (memcard_summary_path(path, &summary) != 0) return 0;
  std::memset(out, 0, sizeof *out);
  out->formatted = summary.valid ? 1 : 0;
  out->used_blocks = static_cast<int32_t>(summary.used_blocks);
  std::memcpy(out->block_used, summary.used, sizeof out->block_used);
  return 1;
}
