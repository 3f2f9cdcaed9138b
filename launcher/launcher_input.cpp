/*
 * Lists the connected game controllers on each poll and keeps them open between polls in one table
 * of 8 slots, keyed by SDL instance id. A controller already in the table is read through its open
 * handle, while a new one is described by device index and opened at the end of its turn. Slots
 * whose id was not listed are closed after the walk. The button and at-rest queries look only at
 * the table, so they see nothing until a poll has opened the controller.
 */
#include "launcher/launcher_input.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kSlots = 8;
constexpr int kButtons = 21;  // SDL's controller buttons A .. touchpad
constexpr int kAxes = 6;

struct OpenSlot {
  int32_t instance_id;
  SDL_GameController* controller;  // null: the slot is free
  uint32_t gyro_enabled;
};

OpenSlot s_open[kSlots];

OpenSlot* find_slot(int32_t instance_id) {
  for (OpenSlot& slot : s_open)
    if (slot.controller && slot.instance_id == instance_id) return &slot;
  return nullptr;
}

SDL_GameController* held(int32_t instance_id) {
  const OpenSlot* slot = find_slot(instance_id);
  return slot ? slot->controller : nullptr;
}

// Switching on is recorded only if SDL accepts it, so a refused sensor is tried again on the next
// poll. Switching off clears the flag whatever SDL answers.
void set_gyro(OpenSlot* slot, bool on) {
  if (SDL_GameControllerSetSensorEnabled(slot->controller, SDL_SENSOR_GYRO, on ? SDL_TRUE : SDL_FALSE) == 0 || !on)
    slot->gyro_enabled = on ? 1 : 0;
}

bool has_gyro(const OpenSlot& slot) {
  return slot.controller && SDL_GameControllerHasSensor(slot.controller, SDL_SENSOR_GYRO);
}

void close_slot(OpenSlot* slot) {
  // The sensor call needs the open handle, so it comes before the close.
  if (slot->gyro_enabled) set_gyro(slot, false);
  SDL_GameControllerClose(slot->controller);
  *slot = OpenSlot{};
}

// Opens the controller at device_index into the first free slot; without
// one the controller stays listed but unopened.
void open_into_free_slot(int device_index, int32_t instance_id, bool want_gyro) {
  for (OpenSlot& slot : s_open) {
    if (slot.controller) continue;
    slot.controller = SDL_GameControllerOpen(device_index);
    slot.instance_id = instance_id;
    // After a failed open the slot still counts as free despite the id just stored, because a null
    // controller marks it so.
    if (!slot.controller) return;
    if (want_gyro && has_gyro(slot))
      set_gyro(&slot, true);
    else if (!want_gyro && slot.gyro_enabled)
      set_gyro(&slot, false);
    return;
  }
}

void follow_gyro(OpenSlot* slot, bool want_gyro, LauncherGamepadInfo* info) {
  if (!want_gyro) {
    if (slot->gyro_enabled) set_gyro(slot, false);
    return;
  }
  // The poll that switches the sensor on does not read it; gyro_valid stays 0 until a later poll
  // finds it enabled.
  if (!slot->gyro_enabled) {
    if (has_gyro(*slot)) set_gyro(slot, true);
    return;
  }
  float rate[3];
  if (SDL_GameControllerGetSensorData(slot->controller, SDL_SENSOR_GYRO, rate, 3) == 0) {
    info->gyro_valid = 1;
    info->gyro_z = rate[2];
  }
}

}  // namespace

int launcher_input_poll(LauncherGamepadInfo* pads, int capacity, int want_gyro) {
  if (!pads || capacity < 1) return 0;
  if (capacity > kSlots) capacity = kSlots;
  // Zeroing first leaves gyro_valid and gyro_z at 0 in records that get no reading.
  std::memset(pads, 0, sizeof *pads * static_cast<size_t>(capacity));
  int count = 0;
  const int devices = SDL_NumJoysticks();
  for (int i = 0; i < devices && count < capacity; ++i) {
    const int32_t id = SDL_JoystickGetDeviceInstanceID(i);
    // SDL answers -1 for a device index that is no longer valid.
    if (id < 0) continue;
    // A controller held open answers from its handle: asking SDL about a
    // device index searches its whole mapping table each time.
    OpenSlot* slot = find_slot(id);
    if (!slot && !SDL_IsGameController(i)) continue;
    LauncherGamepadInfo* info = &pads[count++];
    info->instance_id = id;
    const char* name = slot ? SDL_GameControllerName(slot->controller) : SDL_GameControllerNameForIndex(i);
    std::snprintf(info->name, sizeof info->name, "%s", name ? name : "Gamepad");
    const SDL_JoystickGUID guid =
        slot ? SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(slot->controller)) : SDL_JoystickGetDeviceGUID(i);
    SDL_JoystickGetGUIDString(guid, info->guid, sizeof info->guid);
    if (slot)
      follow_gyro(slot, want_gyro != 0, info);
    else
      open_into_free_slot(i, id, want_gyro != 0);
  }
  // Slots of controllers that left are freed only now, for the next poll.
  for (OpenSlot& slot : s_open) {
    if (!slot.controller) continue;
    bool listed = false;
    for (int k = 0; k < count && !listed; ++k) listed = pads[k].instance_id == slot.instance_id;
    if (!listed) close_slot(&slot);
  }
  return count;
}

uint32_t launcher_input_gamepad_button_mask(int32_t instance_id) {
  SDL_GameController* controller = held(instance_id);
  if (!controller) return 0;
  // Button b sets bit b: A (0) and Start (6) held together give 0x41.
  uint32_t mask = 0;
  for (int b = 0; b < kButtons; ++b)
    if (SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(b))) mask |= 1u << b;
  return mask;
}

int launcher_input_gamepad_at_rest(int32_t instance_id) {
  SDL_GameController* controller = held(instance_id);
  if (!controller) return 1;
  if (launcher_input_gamepad_button_mask(instance_id)) return 0;
  // The triggers are among the six axes, so a half-pulled trigger also counts as not at rest.
  for (int a = 0; a < kAxes; ++a) {
    const int v = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(a));
    if (v < -7999 || v > 7999) return 0;
  }
  return 1;
}

void launcher_input_shutdown(void) {
  for (OpenSlot& slot : s_open)
    if (slot.controller) close_slot(&slot);
}
