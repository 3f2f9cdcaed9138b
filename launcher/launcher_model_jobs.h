#pragma once
// Background jobs of the launcher model and the gates of the first-run setup
// wizard. Each job is a host callback run on a detached worker thread; the
// launcher thread never waits for it and picks the result up in its per-frame
// poll. One job exists at a time. Without the game description's callbacks
// (as start-up leaves them) every operation reports that nothing is to be done.
#include "launcher/launcher_model.h"

enum {
  LAUNCHER_JOB_PREPARE = 0,
  LAUNCHER_JOB_REBUILD = 1,
  LAUNCHER_JOB_TOOLCHAIN = 2,
  LAUNCHER_JOB_PGO = 3,
  LAUNCHER_JOB_FMV_TIMING = 4,
};

void launcher_model_start_prepare_disc(LauncherModel* model, const char* path);
void launcher_model_start_rebuild(LauncherModel* model);
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
int launcher_model_can_advance_toolchain(const LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);
void launcher_model_start_ensure_toolchain(LauncherModel* model);
// Called every frame while a job runs: moves the bar, takes progress reports
// and, once the worker has finished, its result.
void launcher_model_poll_prepare_disc(LauncherModel* model);

int launcher_model_setup_media_confirm_only(const LauncherModel* model);
int launcher_model_setup_needs_bios_regen(const LauncherModel* model);
// Why the BIOS cannot be regenerated now, or null.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model);
int launcher_model_can_start_bios_regen(const LauncherModel* model);
void launcher_model_setup_start_bios_regen(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);
int launcher_model_can_finish_setup(const LauncherModel* model);
void launcher_model_finish_setup(LauncherModel* model);

// The BIOS regeneration flow: closes the wizard and prompts, checks the
// toolchain and starts the prepare job on the image (which chains into the
// rebuild).
void lm_bios_kick_generate(LauncherModel* model);

// How the worker thread is started: true when it runs. Tests replace it to
// see a thread that cannot be created; null restores the default.
typedef bool (*LauncherJobThreadStart)(void (*entry)(unsigned generation), unsigned generation);
void launcher_jobs_set_thread_start(LauncherJobThreadStart start);
