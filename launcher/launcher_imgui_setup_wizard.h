#pragma once
// The "First-run setup" modal: a toolchain page (when the game asks for a
// build toolchain) and a media page (BIOS, disc images, the host's generate or
// convert job). It only shows the model's state, offers the pickers and calls
// the model's operations; a running job is shown by the "Setup progress"
// modal instead.
//
// Model fields behind the wizard's terms: offered = setup_wizard, open =
// wizard_open, page = toolchain_ok (0 toolchain page), toolchain page offered
// = toolchain_step, kept = toolchain_keep_current, latest version =
// toolchain_available_version, archive = toolchain_zip; the generate step
// runs on the chosen image = wizard_flag, rebuilds after preparing =
// build_after_prepare, finishes by itself = wizard_files_step; its heading
// and explanation = wizard_texts[0] and [1], its button label = setup_text.
#include <cstddef>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

enum SetupConsoleKind : int {
  kSetupConsoleOther = 0,
  kSetupConsolePsx = 1,
  kSetupConsoleGba = 2,
  kSetupConsoleSnes = 3,
};

// media_noun, "ROM" when missing or empty.
const char* setup_media_noun(const LauncherModel* model);
// The console kind a system name names, ignoring ASCII case (0 for null or "").
int setup_console_kind(const char* system_name);
int setup_console_kind(const LauncherModel* model);
// The host offers a generate or convert job.
bool setup_job_offered(const LauncherModel* model);

// The media page's header: title and its explanation, formatted.
struct SetupHeader {
  const char* title;
  std::string text;
};
SetupHeader setup_media_header(const LauncherModel* model);

// The media page's step numbers; 0 = the step is not shown.
struct SetupSteps {
  int bios;
  int images;
  int job;
};
SetupSteps setup_media_steps(const LauncherModel* model);

// Why the finish button is disabled (its tooltip), "" when it may be pressed.
std::string setup_finish_blocker(const LauncherModel* model);
// The finish button's label ("Confirm BIOS and disc", "Confirm disc",
// "Continue to launcher").
const char* setup_finish_label(const LauncherModel* model);
// The extension of a chosen track image (".bin" / ".img" in any case, as
// written), "" for any other file. Only PlayStation images are checked.
std::string setup_track_image_ext(const char* path);
// The image step's status word is "Needed" (else "OK").
bool setup_image_needed(const LauncherModel* model);
// Update mode of the toolchain page.
bool setup_toolchain_update_mode(const LauncherModel* model);

// The web addresses set when the program is built ("" when not set).
const char* setup_redumper_url();
const char* setup_toolchain_url();
const char* setup_toolchain_releases_url();
// The label of the toolchain repository link: the address's path.
std::string setup_toolchain_repo_label(const char* url);

// Pieces the two pages share.
void setup_tooltip_always(const char* text);
void setup_wrapped(const LauncherColor& colour, const char* text);
void setup_header(const LauncherTheme& theme, const char* title, const char* text);
// job_status (ok) and job_error (warn) when set, then 14 pixels.
void setup_job_lines(const LauncherModel* model, const LauncherTheme& theme);
// A link that opens url, plain text when the address may not be opened.
void setup_link(const char* label, const char* url, const LauncherTheme& theme);

// The media page's images step under its number.
void draw_setup_images_step(LauncherModel* model, const LauncherTheme& theme, int step, int kind);

// The pages; true when the wizard's popup should close this frame.
bool draw_setup_media_page(LauncherModel* model, const LauncherTheme& theme);
bool draw_setup_toolchain_page(LauncherModel* model, const LauncherTheme& theme);

void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);
