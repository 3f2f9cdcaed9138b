// The C services plugins call. Option values come from the store's current
// selection and resources from the active plan, both only once a commit has
// made a plan active; everything else goes straight to the core or through
// the host ports.
#include "mods/mod_guest_services.h"

#include <cstring>
#include <string>

#include "core/code_tracking.h"
#include "core/memory.h"
#include "debug/fntrace.h"
#include "mods/mod_host_ports.h"
#include "mods/mod_runtime_state.h"

namespace {

using namespace KestromV4;

// Clears the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000, the one
// physical address behind the two mirrors.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

// Empties the buffer when it has room for a terminator.
void clear_text(char* buffer, uint32_t size) {
  if (buffer && size) buffer[0] = '\0';
}

// Both flags must hold before option values or resource paths are handed out; until then the two
// text services answer 0.
bool plan_active() {
  const RuntimeMods& mods = state();
  return mods.initialized && mods.active.ok;
}

// Copies a non-empty text with its terminator when it fits.
int copy_text(const std::string& text, char* buffer, uint32_t size) {
  // The added 1 is the terminator: 31 bytes of text fit a 32-byte buffer, 32 bytes are refused
  // rather than cut. A refusal leaves the buffer untouched, so it keeps the empty text the caller
  // put there.
  if (text.empty() || text.size() + 1 > size) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

// Negative arguments are refused before the casts, because -1 would otherwise reach the allocator
// as 4294967295. Zero is passed on for the allocator to judge.
uint32_t pool_alloc(uint32_t (*alloc)(uint32_t, uint32_t), int length, int alignment) {
  if (length < 0 || alignment < 0) return 0;
  return alloc(static_cast<uint32_t>(length), static_cast<uint32_t>(alignment));
}

}  // namespace

extern "C" {

int psx_mod_game_started(void) { return fntrace_is_game_started(); }

int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                         uint32_t size) {
  // Runs ahead of the argument checks so that each failure below leaves an empty text and not the
  // buffer's earlier content.
  clear_text(buffer, size);
  if (!package_id || !feature_id || !option_id || !buffer || !size || !plan_active()) return 0;
  return copy_text(state().manager.feature_option_value(package_id, feature_id, option_id), buffer, size);
}

int psx_mod_current_resource_path(const char* resource_id, char* buffer, uint32_t size) {
  clear_text(buffer, size);
  const RuntimeMods& mods = state();
  // The test for a running plugin must come before the dereference that follows.
  if (!resource_id || !*resource_id || !buffer || !size || !plan_active() || !mods.current_plugin) return 0;
  const ModResolution::Plugin& plugin = *mods.current_plugin;
  for (const ModResolution::Resource& resource : mods.active.resources) {
    // All three must match, since another package or feature may use the same resource id, such as
    // "artwork".
    if (resource.package != plugin.package || resource.feature != plugin.feature || resource.id != resource_id)
      continue;
    const std::u8string path = resource.path.u8string();
    return copy_text(std::string(path.begin(), path.end()), buffer, size);
  }
  return 0;
}

uint8_t psx_mod_read_byte(uint32_t address) { return static_cast<uint8_t>(psx_read_byte(address)); }
uint16_t psx_mod_read_half(uint32_t address) { return static_cast<uint16_t>(psx_read_half(address)); }
uint32_t psx_mod_read_word(uint32_t address) { return psx_read_word(address); }
void psx_mod_write_byte(uint32_t address, uint8_t value) { psx_write_byte(address, value); }
void psx_mod_write_half(uint32_t address, uint16_t value) { psx_write_half(address, value); }
void psx_mod_write_word(uint32_t address, uint32_t value) { psx_write_word(address, value); }

void psx_mod_write_code_word(uint32_t address, uint32_t value) {
  psx_write_word(address, value);
  // Marked after the store, by physical address and for the 4 bytes just written.
  dirty_ram_mark_executable_range(address & kPhysMask, 4);
}

uint32_t psx_mod_alloc_guest_memory(int length, int alignment) {
  return pool_alloc(psx_mod_memory_alloc, length, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(int length, int alignment) {
  return pool_alloc(psx_mod_gpu_dma_memory_alloc, length, alignment);
}

int psx_mod_widescreen_x_margin(void) { return mod_host_ports().ws_x_margin(); }

int psx_mod_display_width(void) {
  uint32_t width = 0, lines = 0;
  // The port fills both values in one call; the line count is dropped here.
  mod_host_ports().display_size(&width, &lines);
  return static_cast<int>(width);
}

int psx_mod_display_height(void) {
  uint32_t width = 0, lines = 0;
  mod_host_ports().display_size(&width, &lines);
  return static_cast<int>(lines);
}

}  // extern "C"
