#pragma once
// C-linkage access to a disc image for the CD-ROM controller, over an
// opaque reader handle. Every sector read through it passes through the mod
// runtime's disc patches; other readers of the same image see the stock disc.
// A null handle gives neutral answers (one data track, no sectors), so the
// controller runs without a disc.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A reader on which Open(path) succeeded, or null.
void* iso_open(const char* path);
// Why the most recent iso_open failed ("<file>: <reason>"); empty after a
// success. Valid until the next iso_open.
const char* iso_open_error(void);
void iso_close(void* handle);
// 2,048 user-data bytes into buf: 1, or 0 on failure.
int iso_read_sector(void* handle, uint32_t lba, uint8_t* buf);
// 2,352 raw bytes into buf (len at least 2,352): 1, or 0 on failure and for
// 2,048-byte images.
int iso_read_raw_sector(void* handle, uint32_t lba, uint8_t* buf, int len);
// The same 2,352 bytes in place, valid while iso_holds_raw_sector answers 1
// for every later read through the handle; null when they cannot be had in
// place or when a mod plan is active (its patches need a copy): read them
// with iso_read_raw_sector then.
const uint8_t* iso_peek_raw_sector(void* handle, uint32_t lba);
// 1 when a read of that raw sector leaves what was had in place as it is.
int iso_holds_raw_sector(void* handle, uint32_t lba);
// 12 Q subchannel bytes into buf (len at least 12); *generated receives
// whether the reader made them up from its track list.
int iso_read_subq(void* handle, uint32_t lba, uint8_t* buf, int len, int32_t* generated);
int32_t iso_sector_count(void* handle);
int32_t iso_track_count(void* handle);
int32_t iso_track_start_lba(void* handle, int32_t n);
int32_t iso_track_pregap_lba(void* handle, int32_t n);
int iso_track_is_audio(void* handle, int32_t n);
// 1 when the latest failed sector read failed because the image holds the
// sector but cannot deliver it (the console's read error), 0 when no track
// holds it or the read succeeded.
int iso_read_failed_on_media(void* handle);

#ifdef __cplusplus
}
#endif
