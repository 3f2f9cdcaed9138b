#pragma once
// The NES profile's keybinds.ini: two players x 8 keys, 12 camera keys and
// the Zapper light-gun flags. Changes go into the file one entry at a time
// through the INI key writer, so the file's other lines (its [gamepadN]
// sections among them) stay. Players 0..1. Main thread only.
#include <cstdint>

extern const char* const kNesKbKeyName[8];
extern const char* const kNesCameraKeyName[12];

// Defaults, then the file; a missing file is created with the defaults, an
// older one gains the camera keys it lacks.
void cvn_nes_binds_init(const char* path);
uint32_t cvn_nes_binds_get(const char* path, unsigned player, unsigned input);
void cvn_nes_binds_set(const char* path, unsigned player, unsigned input, uint32_t scancode);
void cvn_nes_binds_reset(const char* path, unsigned player);
void cvn_nes_zapper_get(const char* path, int* out_mouse, int* out_crosshair);
void cvn_nes_zapper_set(const char* path, int mouse, int crosshair);
uint32_t cvn_nes_camera_bind_get(const char* path, unsigned index);
void cvn_nes_camera_bind_set(const char* path, unsigned index, uint32_t scancode);
void cvn_nes_camera_bind_reset(const char* path);
