#pragma once
// The chosen game image, the disc list of a multi-disc game and the BIOS
// choice in the launcher model: their verification, the PLAY gate, and the
// sidecar files (rom.cfg, disc.cfg, bios.cfg) and host callbacks that
// remember the choice for the next start.
#include "launcher/launcher_model.h"

// Makes path the current image: size text, hashes for cartridge media, disc
// list match, disc verification. Returns the new msu1_offer.
int launcher_model_set_rom(LauncherModel* model, const char* path);
const char* launcher_model_rom_path(const LauncherModel* model);
const char* launcher_model_effective_rom_path(const LauncherModel* model);
int launcher_model_rom_verified(const LauncherModel* model);

int launcher_model_disc_count(const LauncherModel* model);
int launcher_model_disc_selected(const LauncherModel* model);
int launcher_model_disc_number(const LauncherModel* model, int i);
const char* launcher_model_disc_label(LauncherModel* model, int i);
const char* launcher_model_disc_path(const LauncherModel* model, int i);
const char* launcher_model_disc_suggested_name(const LauncherModel* model, int i);
int launcher_model_disc_ready(const LauncherModel* model, int i);
int launcher_model_discs_ready_count(const LauncherModel* model);
void launcher_model_select_disc(LauncherModel* model, int i);
void launcher_model_set_disc_path(LauncherModel* model, int i, const char* path);
// Fills the missing discs of a set from a present sibling's name ("Disc 1" ->
// "Disc 2", "CD1" -> "CD2"); returns how many were found.
int launcher_model_autofill_sibling_discs(LauncherModel* model);

void launcher_model_refresh_bios_status(LauncherModel* model);
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
void launcher_model_bios_confirm_accept(LauncherModel* model);
int launcher_model_bios_blocks_play(const LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
void launcher_model_bios_play_use_openbios(LauncherModel* model);

// The profile's medium is a disc the host verifies; the image's size is known
// (not "--"); the disc verdict is 1 or 2.
bool lm_disc_media(const LauncherModel* model);
bool lm_image_size_known(const LauncherModel* model);
bool lm_disc_verdict_accepted(const LauncherModel* model);

// PLAY is enabled when non-zero.
int launcher_model_can_launch(const LauncherModel* model);
int launcher_model_netplay_disc_ok(const LauncherModel* model);

// Writes rom.cfg, disc.cfg and bios.cfg into the current folder, the
// executable's folder and the relaunch folder, then tells the host.
void lm_persist_setup_sidecars(LauncherModel* model);
