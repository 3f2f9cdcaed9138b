// What the footer's buttons do, kept apart from the drawing so the rules can
// be checked without a window.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui_footer.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_model_peripherals.h"
#include "launcher/launcher_netplay_lobby.h"
#include "launcher/lm_common.h"

// Gives a text in every case, even when nothing is wrong, so callers first check that PLAY cannot
// start. The BIOS comes before the media, and the text is written to the caller's buffer, which is
// also returned.
const char* footer_play_tooltip(const LauncherModel* m, char* out, size_t out_size) {
  const char* noun = m->media_noun ? m->media_noun : "ROM";
  if (m->bios_selectable && !m->bios_ok) {
    // A size text of "--" counts as no image, even with image_set on.
    std::snprintf(out, out_size, "%s", "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
  } else if (m->image_set && std::strcmp(m->image_size_text, "--") != 0) {
    const bool verifies = m->profile && m->profile->disc_media == 1;
    const int verdict = m->disc_verify.verdict;
    // With disc_media 1, verdict 0 and the noun "disc" this gives "Select a verified disc first".
    // It ranks above a running job.
    if (verifies && (verdict == 0 || verdict == 3))
      std::snprintf(out, out_size, "Select a verified %s first", noun);
    else if (m->job_running)
      std::snprintf(out, out_size, "%s", "Wait for the current setup job to finish");
    else
      std::snprintf(out, out_size, "Select a valid %s first", noun);
  } else {
    std::snprintf(out, out_size, "Select a valid %s first", noun);
  }
  return out;
}

// Uses the same test as the button's enabled state, so a disabled PLAY shows its tooltip text here
// too. A text can also come back while PLAY is enabled: a refused commit first, then mods that are
// off.
const char* footer_play_reason(const LauncherModel* m, char* out, size_t out_size) {
  if (!launcher_model_can_launch(m) && !launcher_model_bios_blocks_play(m))
    return footer_play_tooltip(m, out, out_size);
  if (m->play_refused[0]) {
    std::snprintf(out, out_size, "%s", m->play_refused);
    return out;
  }
  // The game starts without its mods: say so where PLAY is, not only on the
  // mods page.
  if (!m->mods_off[0]) return nullptr;
  std::snprintf(out, out_size, "Mods are off: %s", m->mods_off);
  return out;
}

// Runs BIOS check, ROM patch and mod commit in that order. The first that stops the start returns
// with `result` untouched.
void footer_play_click(LauncherModel* m) {
  if (launcher_model_bios_blocks_play(m)) {
    launcher_model_bios_play_prompt(m);
    return;
  }
  if (!launcher_model_prepare_rom_patch(m)) {
    if (m->rom_patch_offered && m->settings.rom_patch_enabled) launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
    return;
  }
  const CorvaneLauncherCModProvider* mods = m->mod_provider;
  // No provider, or one without a commit function, counts as success. The ROM path is read after
  // the patch step, so it reflects that step's outcome.
  if (!mods || !mods->commit || mods->commit(mods->context, launcher_model_effective_rom_path(m))) {
    // Clears an earlier refusal, which would otherwise still be shown beside PLAY.
    m->play_refused[0] = '\0';
    m->result = 1;
    return;
  }
  // The error function is optional; a null or empty answer gives the general text below.
  const char* why = mods->error ? mods->error(mods->context) : nullptr;
  lm_set_text(m->mod_status, why && *why ? why : "The mod operation failed.");
  // Shown beside PLAY, whichever page is open, and printed for a terminal.
  lm_set_text(m->play_refused, m->mod_status);
  std::fprintf(stderr, "launcher: PLAY cannot start the game: %s\n", m->play_refused);
}

// A bad disc or a missing player name ends the call before any connection is made or the host
// dialog opens.
void footer_host_lobby(LauncherModel* m) {
  if (!launcher_model_netplay_disc_ok(m)) {
    lm_set_text(m->netplay_status, m->netplay_disc_message[0] ? m->netplay_disc_message : "Mount the supported .cue dump before hosting.");
    return;
  }
  if (!m->settings.player_name[0]) {
    m->player_name_modal_open = 1;
    return;
  }
  np_connect_and_list(m);
  m->host_lan_only = 0;
  np_refresh_host_ip(m);
  // A name already entered is kept; otherwise the player "P1" gets "P1's Lobby". The password
  // below is cleared each time.
  if (!m->lobby_name[0]) std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", m->settings.player_name);
  m->host_password[0] = '\0';
  m->host_modal_open = 1;
}

void footer_reload_lobby_url(LauncherModel* m) {
  const CorvaneLauncherCNetplayCallbacks* np = m->netplay_offered ? m->netplay_callbacks : nullptr;
  const char* url = np && np->lobby_server_url ? np->lobby_server_url(np->user_data) : nullptr;
  lm_set_text(m->lobby_address, url);
}

void footer_network_settings(LauncherModel* m) {
  footer_reload_lobby_url(m);
  m->network_settings_open = 1;
}

void footer_refresh_lobbies(LauncherModel* m) {
  np_connect_and_list(m);
  // The selection is an index, which could point at another lobby once the list is reloaded.
  m->selected_lobby = -1;
}
