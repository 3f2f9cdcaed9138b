#pragma once
// Save-state slots: twelve numbered slots per BIOS and per disc, each a file
// holding one state-snapshot image with a thumbnail beside it. Requests only
// set flags; savestate_poll does the work at a point where the CPU record
// describes a resumable state.
#include <cstddef>
#include <cstdint>

struct CPUState;

inline constexpr int kSaveStateSlots = 12;

void savestate_set_disc_scope(int disc);
void savestate_configure(const char* dir, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum);
const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t* out_checksum, uint32_t* out_entry);

int savestate_slot_path(int slot, char* buffer, size_t capacity);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, int64_t* out_time);
int savestate_capture_thumb(int slot);
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height);
int savestate_read_slot(int slot, uint8_t** out_data, size_t* out_length);
int savestate_slot_compatible(int slot, char* reason, size_t capacity);
int savestate_write_slot(int slot, const uint8_t* data, size_t length);

int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t* data, size_t length);

int savestate_pending(void);
int savestate_status_json(char* buffer, size_t capacity);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
// The slot file and why, of the last refused load ("" when none).
const char* savestate_last_load_failure(void);
int savestate_take_save_failed(void);
// The last requested save's file and cause when it could not be written,
// "state_80010000_slot00.pst (Read-only file system)"; "" otherwise.
const char* savestate_last_write_failure(void);
uint32_t savestate_last_save_pc(void);

// Performs a queued save or load when one is pending; a successful load
// resumes the thread scheduler at the restored pc and does not return.
void savestate_poll(CPUState* ctx, uint32_t pc);

// The millisecond clock of the save deferral (tests pass their own; null
// restores the host clock).
void savestate_set_clock(uint64_t (*clock_ms)(void));
// Forgets the configuration and every request (tests; start of a run).
void savestate_reset(void);

// Thumbnail size.
inline constexpr int kThumbWidth = 128;
inline constexpr int kThumbHeight = 96;
