#pragma once
// The N64 profile's bindings (input.cfg): two devices (0 keyboard "kb",
// 1 controller "pad", shared by all gamepads) x 18 inputs x 2 slots (0
// primary, 1 alternate), each a kind and a value. Every change rewrites the
// whole file. Main thread only.
#include <cstddef>

// Kinds of a slot; an empty slot is {kN64None, -1}.
enum {
  kN64None = 0,
  kN64Key = 1,      // SDL scancode
  kN64Button = 2,   // SDL game-controller button
  kN64AxisPos = 3,  // game-controller axis, positive half
  kN64AxisNeg = 4,
  kN64JoyButton = 5,  // raw joystick button
  kN64JoyAxisPos = 6,
  kN64JoyAxisNeg = 7,
};

inline constexpr int kN64Inputs = 18;
extern const char* const kN64InputKey[kN64Inputs];

// Loads the defaults and the file (null or empty path: "input.cfg"); 1 when
// the file was read.
int cvn_n64_binds_init(const char* path);
void cvn_n64_binds_get(const char* path, unsigned device, unsigned input, unsigned slot, int* out_kind,
                       int* out_value);
void cvn_n64_binds_set(const char* path, unsigned device, unsigned input, unsigned slot, int kind, int value);
void cvn_n64_binds_reset_device(const char* path, unsigned device);
// The display text of a binding ("X", "LB", "R-Stick Up", "Btn 3", ...).
void cvn_n64_binds_label(int kind, int value, char* buffer, size_t size);
