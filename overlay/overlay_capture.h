#pragma once
// Overlay capture: the code the game loads from disc at run time, collected
// while it runs and written with the addresses the guest executed and entered
// to the capture store, a JSON file the external compile script reads. Every
// store version is also kept in a content-addressed history folder beside the
// store ("<store>.d"), and with durable history on each new version is logged
// as one line of an addendum file.
//
// Capture is inactive until the first completed CD-ROM DMA after the game has
// started; the DMA hooks, snapshot taking and bit clearing run on the main
// thread, the writers only on their own copies.
#include <cstdint>

// Refuses (0, with a message) a path longer than 767 bytes; null or empty
// means "overlay_captures.json". Creates the commit lock, starts the preserve
// writer and returns 1.
int overlay_capture_set_path(const char* path);
// Both set the store path to "<dir>/overlay_captures.json" ("." when null).
void overlay_capture_init(const char* dir);
void overlay_capture_set_out_dir(const char* dir);
void overlay_capture_set_enabled(int on);
// Once, after the store path: durable history on or off, the folder for
// immutable copies (null or empty = none) and the game id naming them.
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);

// The DMA controller: before the first word of a CD-ROM DMA into RAM, and
// after it completed (address a RAM offset, length in bytes).
void overlay_capture_before_dma(uint32_t address, uint32_t length);
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* bytes);

// The shutdown or manual snapshot, written synchronously.
void overlay_capture_write_json(void);
// Exit step: hands an unwritten autocapture job to the preserve writer, then
// lets the writer finish its queue and joins it.
void overlay_capture_wait_pending(void);

// Captured regions recorded.
int overlay_capture_count(void);
// CRC-32 of [address, address + size) rebuilt from the captured regions.
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size);
