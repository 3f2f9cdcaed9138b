#pragma once
// The launcher's entry points for start-up: runs the launcher window over the
// caller's settings and game description.
#include <stddef.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

// The hand-back after the frame loop returned result: on PLAY (1) and PLAY
// and relaunch (3) the model's settings go into settings and the image path
// to run (the model's, else initial_path, else "") into out_path, and a
// relaunch keeps the model's relaunch path; returns the run's result code.
int launcher_window_run_finish(const LauncherModel* model, int result, CorvaneLauncherCSettings* settings,
                               const char* initial_path, char* out_path, size_t out_size);

extern "C" {
// 0 PLAY, 1 quit, 2 the window did not open, 3 PLAY and relaunch a rebuilt
// program. On 0 and 3 the edited settings are copied back and the image path
// to run written into out_path.
int corvane_launcher_run_window(const char* title, CorvaneLauncherCSettings* settings,
                                const CorvaneLauncherCGameInfo* game_info, void* reserved, const char* initial_path,
                                char* out_path, size_t out_size);
// Non-zero keeps SDL alive when the launcher window closes.
void corvane_launcher_set_preserve_sdl(int preserve);
// A check the frame loop makes every frame; non-zero closes the launcher at
// once as its window's close button does (a termination signal). Null: none.
void corvane_launcher_set_close_check(int (*close_requested)(void));
// After a run that returned 3 with a relaunch path: copies it and returns 1.
int corvane_launcher_relaunch_exe(char* buffer, size_t size);
}
