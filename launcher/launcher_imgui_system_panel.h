#pragma once
// The settings page's system panel (the BIOS choice and the profile-guided
// rebuild) and the "Setup progress" modal that shows a running job.
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// The BIOS row's value before eliding: the chosen path, else what runs
// without one (untranslated).
const char* system_bios_value(const LauncherModel* model);
// Why "Optimize FMV Playback" is disabled (the tooltip text), null when it
// can be pressed.
const char* system_pgo_blocker(const LauncherModel* model);
// The modal's first line: the job's title, else the setup title, else "Setup".
const char* setup_progress_title(const LauncherModel* model);
// Whether a status text is a warning (drawn in the warn colour).
bool setup_progress_status_warns(const char* status);
// The bar's value: the step's progress when there is one, else the whole job's.
float setup_progress_value(const LauncherModel* model);

void draw_system_controls(LauncherModel* model, const LauncherTheme& theme);
// Called every frame while a job is shown; reopens itself while the job runs.
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);
