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
// 12 Q subchannel bytes into buf (len at least 12); *generated receives
// whether the reader made them up from its track list.
int iso_read_subq(void* handle, uint32_t lba, uint8_t* buf, int len, int32_t* generated);
int32_t iso_sector_count(void* handle);
int32_t iso_track_count(void* handle);
int32_t iso_track_start_lba(void* handle, int32_t n);
int32_t iso_track_pregap_lba(void* handle, int32_t n);
int iso_track_is_audio(void* handle, int32_t n);

#ifdef __cplusplus
}
#endif
