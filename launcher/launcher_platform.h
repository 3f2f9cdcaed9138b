#pragma once
// The launcher's platform layer: what it reports about the machine's
// controllers to the views and the binding glue.
#include <cstdint>

// One connected controller as the launcher's controller poll sees it.
struct LauncherGamepadInfo {
  int32_t instance_id;  // SDL joystick instance id
  char name[64];        // SDL's name, or "Gamepad" when it has none
  char guid[40];        // SDL's GUID text (32 hexadecimal digits)
  int32_t gyro_valid;   // 1 when this poll read a gyro sample
  float gyro_z;         // angular rate about Z, radians per second
};
