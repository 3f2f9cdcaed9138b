#pragma once
// What plugins linked into the program reach the runtime through: the option
// values and resource paths the user chose, guest memory, the mod memory
// pools and a few facts about the display and the game's progress. For the
// main thread, from plugin callbacks; no locks.
#include <cstdint>

extern "C" {

// 1 once the game proper has started.
int psx_mod_game_started(void);
// The option's value in effect in the store's current selection, copied with
// its terminator: 1, or 0 (and an empty text when the buffer has room) for a
// bad argument, a runtime without a committed plan, an empty value or a
// buffer too small.
int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                         uint32_t size);
// The path of a resource of the package and feature whose plugin callback is
// running, the same way; 0 outside a callback.
int psx_mod_current_resource_path(const char* resource_id, char* buffer, uint32_t size);

// Guest memory through the game's own load and store paths.
uint8_t psx_mod_read_byte(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint8_t value);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
// The store for guest code: the word is also marked as changed code, so that
// compiled or cached code for it is examined again.
void psx_mod_write_code_word(uint32_t address, uint32_t value);

// Zeroed guest memory from the mods' pool, or from the pool GPU DMA reaches;
// 0 when the pool is exhausted or the arguments are bad.
uint32_t psx_mod_alloc_guest_memory(int length, int alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(int length, int alignment);

int psx_mod_widescreen_x_margin(void);
int psx_mod_display_width(void);
int psx_mod_display_height(void);

// Function-entry plugins: `callback` runs with the guest's 32 general
// registers (changes stay) each time the interpreter enters guest code at
// exactly `pc` from RAM. 0 for an empty name, pc 0, a null callback or a
// name and address already registered.
int psx_mod_register_function_entry_plugin(const char* name, uint32_t pc, void (*callback)(uint32_t* gpr, uint32_t pc));
}
