#pragma once
// The launcher's controller poll: lists the connected game controllers each
// frame and keeps up to 8 of them open so that their buttons, axes and gyro
// can be read. Main thread only.
#include <cstdint>

#include "launcher/launcher_platform.h"

// Fills up to capacity (at most 8) records, one per connected game
// controller, and returns how many; opens newly seen controllers into a free
// slot (a controller seen while all 8 slots are held is listed unopened) and
// closes the slots of controllers that left. With want_gyro the gyro sensor
// is switched on and read, without it switched off.
int launcher_input_poll(LauncherGamepadInfo* pads, int capacity, int want_gyro);
// Bit n set while SDL game-controller button n (0..20) is held; 0 for a
// controller no slot holds.
uint32_t launcher_input_gamepad_button_mask(int32_t instance_id);
// 1 when no button is held and every axis lies within -7999..7999, and for a
// controller no slot holds; else 0.
int launcher_input_gamepad_at_rest(int32_t instance_id);
// Closes every open controller.
void launcher_input_shutdown(void);
