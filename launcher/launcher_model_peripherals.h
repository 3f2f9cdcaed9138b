#pragma once
// The save and peripheral pages of the launcher model: memory-card slots,
// multitap, audio device, and the options other console profiles use
// (virtual stylus, Transfer Pak, battery saves, MSU-1, solar sensor, integer
// scaling, HD packs, Zapper, game passwords and ROM patches), each gated by
// its game-description switch. Slot and controller arguments out of range do
// nothing.
#include <string>

#include "launcher/launcher_model.h"

void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* model, int slot);
// Writes a blank formatted card at path and makes it the slot's card; when
// the write fails the slot keeps its path and an existing file stays as it was.
void launcher_model_new_memcard(LauncherModel* model, int slot, const char* path);

int launcher_model_multitap_available(const LauncherModel* model);
int launcher_model_multitap_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
int launcher_model_multitap_analog_available(const LauncherModel* model);
int launcher_model_multitap_analog_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);

int launcher_model_virtual_stylus_available(const LauncherModel* model);
int launcher_model_virtual_stylus_enabled(const LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);

void launcher_model_set_tpak_rom(LauncherModel* model, int i, const char* path);
void launcher_model_set_tpak_save(LauncherModel* model, int i, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, int i);
int launcher_model_tpak_enabled(const LauncherModel* model, int i);
void launcher_model_toggle_tpak(LauncherModel* model, int i);

void launcher_model_set_audio_device(LauncherModel* model, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* model);

void launcher_model_import_sram(LauncherModel* model, const char* path);
void launcher_model_clear_sram(LauncherModel* model);
void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* path);
void launcher_model_apply_msu1_patch(LauncherModel* model);
void launcher_model_skip_msu1_patch(LauncherModel* model);

void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, int v);
void launcher_model_set_solar_manual_step(LauncherModel* model, int v);
void launcher_model_set_solar_full_sun(LauncherModel* model, int v);
void launcher_model_toggle_integer_scale(LauncherModel* model);
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* path);
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);

// Game passwords: twelve digits 1..8, kept either as a text line or as a
// 22-byte record inside a save file.
void launcher_model_password_reload(LauncherModel* model);
void launcher_model_password_commit(LauncherModel* model, const char* text);

void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
void launcher_model_toggle_rom_patch(LauncherModel* model);
// Applies the enabled patch to the verified image into the patched-ROM cache
// (called before PLAY): 1 for success or nothing to do, 0 for failure, with
// the outcome in rom_patch_status.
int launcher_model_prepare_rom_patch(LauncherModel* model);

// A whole game image or patch file (an empty file reads as zero bytes);
// false when it cannot be read.
bool lm_read_whole_file(const char* path, std::string& out);
