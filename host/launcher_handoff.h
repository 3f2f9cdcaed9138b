#pragma once
// Start-up's hand-off to the in-process launcher: a snapshot of every
// user-facing setting and a description of the game go in, the launcher
// window runs on the main thread, and on PLAY the launcher's choices are
// taken back into start-up's values, the BIOS and disc are remembered in
// their sidecar files and settings.toml is rewritten.
#include <cstddef>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "host/psx_netplay.h"
#include "host/startup_values.h"
#include "launcher/launcher_ng_capi.h"

struct StartupArgs;

// The launcher's window run. Start-up calls it through this pointer, which
// holds corvane_launcher_run_window; tests point it at a stand-in.
using LauncherRunWindowFn = int (*)(const char* title, CorvaneLauncherCSettings* settings,
                                    const CorvaneLauncherCGameInfo* game_info, void* reserved,
                                    const char* initial_path, char* out_path, size_t out_size);
extern LauncherRunWindowFn g_launcher_run_window;

// The launch parameters the launcher's lobby pages leave in the settings
// record's 180-byte netplay_session field.
struct LauncherNetplaySession {
  int32_t online;  // 1 when the user chose an online session
  int32_t slot;
  int32_t input_player;
  char bind[64];
  char peer[64];
  int32_t session_id;
  int32_t delay;
  int32_t prediction;
  int32_t player_count;
  int32_t slot_mask;
  int32_t launcher_flag;
  int32_t force_turn;
  int32_t rollback;
};
static_assert(sizeof(LauncherNetplaySession) <= sizeof(CorvaneLauncherCSettings{}.netplay_session));

enum class LauncherOutcome {
  kSkipped,    // SDL could not be initialised, or there is no display: no launcher
  kPlay,       // the choices were taken back
  kQuit,       // the user closed the launcher
  kDiscarded,  // the window did not open (or play-and-relaunch): nothing changed
};

// The region label the launcher shows: the configured region text; without
// one, the game id's prefix ("(USA)", "(Europe)", "(Japan)"), else empty.
std::string launcher_region_label(const std::string& region, const std::string& game_id);

// False for SDL video drivers that show nothing on a screen ("offscreen",
// "dummy") and for no driver at all: the launcher is then skipped.
bool launcher_video_driver_is_display(const char* driver);

// Conversions between start-up's values and the launcher's settings record.
int launcher_deadzone_percent(int deadzone);
int launcher_deadzone_from_percent(int percent);
int launcher_size_step(int window_width);
int launcher_aspect_mode(int num, int den);

// The whole hand-off without SDL: prepares the records, runs the window
// through g_launcher_run_window and acts on its result. args->disc is
// dropped when the launcher chose the disc to play.
LauncherOutcome launcher_handoff_exchange(const char* argv0, StartupArgs* args, StartupValues* v,
                                          PsxNetplayConfig* net);

// Start-up's launcher path: SDL for the launcher (a failure skips it), the
// exchange, and on quit the closing line. The caller joins its worker and
// returns 0 on kQuit.
LauncherOutcome launcher_handoff_run(const char* argv0, StartupArgs* args, StartupValues* v,
                                     PsxNetplayConfig* net);
