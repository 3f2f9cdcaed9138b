#include "host/launcher_handoff_record.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "devices/sio.h"
#include "gpu/gpu_gl_present.h"
#include "host/frontend_config.h"
#include "host/host_volume.h"
#include "host/launcher_handoff.h"
#include "host/netplay_barrier.h"
#include "host/pad_sampling.h"
#include "host/runtime_paths.h"
#include "host/user_settings_apply.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultRewindPad = 1272;
constexpr int kDefaultSaveStateMenuPad = 2040;

template <size_t N>
void set_text(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// The text of a fixed character field that may lack its terminator.
template <size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A device that names one particular controller, not "any controller".
bool names_a_controller(const std::string& device) {
  if (KestromV4::launcher_source_from_device(device) != 2) return false;
  const std::string d = uppercase_ascii(trim_copy(device));
  return d != "AUTO" && d != "GAMEPAD" && d != "CONTROLLER";
}

int language_index(const StartupValues& v) {
  for (size_t i = 0; i < v.languages.size(); ++i)
    if (v.languages[i].code == v.language) return static_cast<int>(i);
  return 0;
}

// The offered renderer: anything out of range is OpenGL, and software only
// when the user's own settings asked for it (a game's default does not).
int offered_renderer(int renderer, const LauncherRecordInputs& in) {
  const int highest = in.vulkan_offered ? 2 : 1;
  if (renderer < 0 || renderer > highest) return 1;
  if (renderer == 0 && !in.settings_named_renderer) return 1;
  return renderer;
}

void take_back_players(const CorvaneLauncherCSettings& rec, StartupValues* v, KestromV4::UserSettings* snap) {
  for (int p = 0; p < 2; ++p) {
    const std::string name = field_text(rec.pad_guid[p]);
    switch (rec.source[p]) {
      case 1:
        v->device[p] = "keyboard";
        v->pad_mode[p] = 2;
        break;
      case 0:
        v->device[p] = "none";
        break;
      default:
        if (!name.empty())
          v->device[p] = name;
        else if (KestromV4::launcher_source_from_device(v->device[p]) != 2)
          v->device[p] = "gamepad";
        break;
    }
    if (rec.source[p] != 1) v->pad_mode[p] = rec.pad_mode[p];
    v->player_deadzone[p] = launcher_deadzone_from_percent(rec.deadzone_pct[p]);
    snap->pad_device[p] = v->device[p];
    snap->pad_mode[p] = v->pad_mode[p];
    snap->pad_deadzone[p] = v->player_deadzone[p];
  }
  v->deadzone = v->player_deadzone[0];
  controller_deadzone = v->deadzone;
  snap->deadzone = v->deadzone;
}

void take_back_cards(const CorvaneLauncherCSettings& rec, StartupValues* v, KestromV4::UserSettings* snap) {
  for (int c = 0; c < 2; ++c) {
    v->card_enabled[c] = rec.memcard_enabled[c] != 0;
    v->card_path[c] = field_text(rec.memcard_path[c]);
  }
  v->multitap = rec.multitap != 0;
  v->multitap_analog = g_force_digital_pads ? false : rec.multitap_analog != 0;
  sio_set_multitap_analog(v->multitap_analog ? 1 : 0);
  snap->enable1 = v->card_enabled[0];
  snap->enable2 = v->card_enabled[1];
  snap->card1 = v->card_path[0];
  snap->card2 = v->card_path[1];
  snap->has_card1 = !v->card_path[0].empty();
  snap->has_card2 = !v->card_path[1].empty();
  snap->multitap = v->multitap;
  snap->multitap_analog = v->multitap_analog;
}

void take_back_netplay(const CorvaneLauncherCSettings& rec, PsxNetplayConfig* net) {
  LauncherNetplaySession session;
  std::memcpy(&session, rec.netplay_session, sizeof session);
  if (!session.online) {
    g_netplay_from_lobby = 0;
    return;
  }
  net->enabled = 1;
  net->slots = 2;
  net->slot = session.slot;
  net->input_player = session.input_player;
  net->delay = session.delay;
  net->prediction = session.prediction;
  net->launcher_flag = session.launcher_flag;
  net->force_turn = session.force_turn;
  net->mode = session.rollback ? 1 : 0;
  net->session_id = static_cast<uint32_t>(session.session_id);
  net->launcher_player_count = session.player_count < 1 ? 2 : session.player_count;
  net->launcher_slot_mask = session.slot_mask;
  std::snprintf(net->bind, sizeof net->bind, "%.63s", field_text(session.bind).c_str());
  std::snprintf(net->peer, sizeof net->peer, "%.63s", field_text(session.peer).c_str());
  g_netplay_from_lobby = 1;
  std::printf("kestrom: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n", net->slot,
              net->slots, static_cast<unsigned>(net->launcher_slot_mask), net->bind, net->peer, net->session_id);
  std::fflush(stdout);
}

}  // namespace

int launcher_deadzone_percent(int deadzone) { return (deadzone * 100 + 16383) / 32767; }
int launcher_deadzone_from_percent(int percent) { return percent * 32767 / 100; }

int launcher_size_step(int window_width) {
  if (window_width >= 1280) return 4;
  const int step = window_width / 320;
  return step < 1 ? 1 : step;
}

int launcher_aspect_mode(int num, int den) {
  if (num * 9 == den * 21) return 2;
  if (num * 9 == den * 16) return 1;
  return 0;
}

void launcher_record_fill(const KestromV4::UserSettings& s, const StartupValues& v, const LauncherRecordInputs& in,
                          CorvaneLauncherCSettings* rec) {
  std::memset(rec, 0, sizeof *rec);
  rec->present_mode = 2;
  rec->window_scale = launcher_size_step(s.window_width);
  rec->fullscreen = s.fullscreen;
  rec->linear_filter = s.texture_filtering != 0 ? 1 : 0;
  const int aspect = launcher_aspect_mode(s.aspect_num, s.aspect_den);
  rec->widescreen = rec->reserved_aspect = aspect == 1 ? 1 : 0;
  rec->reserved_audio = 1;
  rec->sample_rate = s.frequency;
  rec->volume = in.volume;
  for (int p = 0; p < 2; ++p) {
    rec->source[p] = KestromV4::launcher_source_from_device(s.pad_device[p]);
    rec->pad_mode[p] = rec->source[p] == 1 ? 2 : s.pad_mode[p];
    rec->deadzone_pct[p] = launcher_deadzone_percent(s.pad_deadzone[p]);
    if (rec->source[p] == 2 && names_a_controller(s.pad_device[p]))
      set_text(rec->pad_guid[p], trim_copy(s.pad_device[p]));
  }
  rec->skip_launcher = s.skip_launcher ? 1 : 0;
  rec->aspect_index = aspect;
  rec->window_width = s.window_width;
  rec->renderer = offered_renderer(s.renderer, in);
  rec->supersampling = s.supersampling;
  rec->antialiasing = s.antialiasing ? 1 : 0;
  rec->texture_filter = s.texture_filtering;
  rec->screen_kind = s.crt_filter;
  rec->frame_interp = s.frame_interpolation ? 1 : 0;
  rec->interp_fps = s.frame_interpolation_fps;
  rec->spu_hq = s.spu_hq ? 1 : 0;
  rec->skip_fmv = s.auto_skip_fmv ? 1 : 0;
  rec->turbo_loads = s.turbo_loads ? 1 : 0;
  rec->language = language_index(v);
  if (s.has_bios_path) set_text(rec->bios_path, s.bios_path.string());
  const fs::path dir(v.memcard_dir);
  set_text(rec->memcard_path[0], (s.has_card1 ? s.card1 : dir / "card1.mcd").string());
  set_text(rec->memcard_path[1], (s.has_card2 ? s.card2 : dir / "card2.mcd").string());
  rec->memcard_enabled[0] = s.enable1 ? 1 : 0;
  rec->memcard_enabled[1] = s.enable2 ? 1 : 0;
  if (s.has_player_name) set_text(rec->player_name, s.player_name);
  rec->geometry_correction = s.geometry_correction ? 1 : 0;
  rec->perspective_texturing = s.perspective_texturing ? 1 : 0;
  rec->multitap = s.multitap ? 1 : 0;
  rec->multitap_analog = s.multitap_analog ? 1 : 0;
  rec->assist_pad[0] = normalize_pad_hotkey(s.rewind_pad, kDefaultRewindPad);
  rec->assist_pad[1] = normalize_pad_hotkey(s.save_state_menu_pad, kDefaultSaveStateMenuPad);
  rec->rewind_depth = s.rewind_depth < 1 ? 50 : s.rewind_depth;
  rec->rewind_interval = s.rewind_interval < 1 ? 15 : s.rewind_interval;
  rec->fmv_filter = s.fmv_filter >= 0 && s.fmv_filter <= 3 ? s.fmv_filter + 1 : 1;
  rec->rewind_enabled = s.rewind ? 1 : 0;
  rec->disc_number = v.disc_index;
}

void launcher_record_take_back(const CorvaneLauncherCSettings& rec, StartupValues* v, KestromV4::UserSettings* s,
                               PsxNetplayConfig* net) {
  s->renderer = g_video_renderer = rec.renderer;
  s->supersampling = g_video_scale = rec.supersampling;
  s->antialiasing = rec.antialiasing != 0;
  g_video_aa = s->antialiasing ? 1 : 0;
  s->texture_filtering = g_video_texfilter = rec.texture_filter != 0 ? 1 : 0;
  s->fmv_filter = g_video_fmv_filter = rec.fmv_filter >= 1 && rec.fmv_filter <= 4 ? rec.fmv_filter - 1 : 0;
  s->geometry_correction = rec.geometry_correction != 0;
  g_video_geometry_correction = s->geometry_correction ? 1 : 0;
  s->perspective_texturing = rec.perspective_texturing != 0;
  g_video_perspective_texturing = s->perspective_texturing ? 1 : 0;
  s->crt_filter = g_video_screen = rec.screen_kind;
  s->frame_interpolation = rec.frame_interp != 0;
  g_frame_interpolation = s->frame_interpolation ? 1 : 0;
  s->frame_interpolation_fps = g_frame_interpolation_fps = rec.interp_fps;
  s->fullscreen = g_fullscreen = rec.fullscreen;
  s->window_width = g_video_win_w = rec.window_width;
  g_video_win_w_explicit = rec.window_width > 0;
  s->skip_launcher = v->skip_launcher = rec.skip_launcher != 0;
  switch (rec.aspect_index) {
    case 1:
      s->aspect_num = 16;
      s->aspect_den = 9;
      break;
    case 2:
      s->aspect_num = 21;
      s->aspect_den = 9;
      break;
    default:
      s->aspect_num = 4;
      s->aspect_den = 3;
      break;
  }
  g_video_aspect_num = s->aspect_num;
  g_video_aspect_den = s->aspect_den;
  s->frequency = g_audio_freq = rec.sample_rate;
  s->spu_hq = rec.spu_hq != 0;
  g_audio_spu_hq = s->spu_hq ? 1 : 0;
  s->rewind = rec.rewind_enabled != 0;
  g_rewind_enabled = s->rewind ? 1 : 0;
  s->rewind_depth = g_rewind_depth = rec.rewind_depth < 1 ? 50 : rec.rewind_depth;
  s->rewind_interval = g_rewind_interval = rec.rewind_interval < 1 ? 15 : rec.rewind_interval;
  s->rewind_pad = g_hotkey_pad_rewind = normalize_pad_hotkey(rec.assist_pad[0], kDefaultRewindPad);
  s->save_state_menu_pad = g_hotkey_pad_save_state_menu =
      normalize_pad_hotkey(rec.assist_pad[1], kDefaultSaveStateMenuPad);
  host_volume_set(rec.volume);
  s->volume = host_volume_get();
  // The scanlines are not the launcher's: they keep their values and apply now.
  gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
  // Movie skipping and load acceleration belong to mods: off, and dropped
  // from the saved file.
  g_auto_skip_fmv = 0;
  g_turbo_loads_enabled = 0;
  s->has_auto_skip_fmv = false;
  s->has_turbo_loads = false;

  take_back_players(rec, v, s);
  take_back_cards(rec, v, s);
  if (rec.language >= 0 && rec.language < static_cast<int>(v->languages.size())) {
    v->language = v->languages[static_cast<size_t>(rec.language)].code;
    s->language = v->language;
  }
  take_back_netplay(rec, net);
}
