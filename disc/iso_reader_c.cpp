/*
 * Wraps ISOReader in plain C functions that take the reader as an untyped handle. iso_open makes
 * the reader and passes its ownership to the caller, who gives it back through iso_close, after
 * which the handle is dead. Sector reads run the reader first and then let the mod runtime patch
 * the caller's buffer, so a failed read is not patched.
 */
#include "disc/iso_reader_c.h"

#include <exception>
#include <memory>
#include <string>

#include "disc/iso_reader.h"
#include "mods/mod_runtime.h"

namespace {

std::string s_open_error;

PS1::ISOReader* reader(void* handle) { return static_cast<PS1::ISOReader*>(handle); }

}  // namespace

extern "C" {

void* iso_open(const char* path) {
  if (!path) {
    s_open_error = "no disc image path given";
    return nullptr;
  }
  try {
    auto r = std::make_unique<PS1::ISOReader>();
    if (r->Open(path)) {
      s_open_error.clear();
      return r.release();
    }
    // Copied out now, as the reader and its error text are destroyed on return.
    s_open_error = r->GetError();
  } catch (const std::exception& e) {
    // Nothing may escape through the C interface.
    s_open_error = std::string(path) + ": cannot open the image: " + e.what();
  }
  return nullptr;
}

const char* iso_open_error(void) { return s_open_error.c_str(); }

void iso_close(void* handle) {
  if (!handle) return;
  reader(handle)->Close();
  delete reader(handle);
}

int iso_read_sector(void* handle, uint32_t lba, uint8_t* buf) {
  if (!handle || !reader(handle)->ReadSector(lba, buf)) return 0;
  mod_runtime_patch_disc_sector(lba, 0, buf, 2048);
  return 1;
}

int iso_read_raw_sector(void* handle, uint32_t lba, uint8_t* buf, int len) {
  // The reader writes 2,352 bytes without knowing the buffer's length, so a short one is refused
  // before the read.
  if (!handle || len < 2352 || !reader(handle)->ReadRawSector(lba, buf)) return 0;
  mod_runtime_patch_disc_sector(lba, 1, buf, 2352);
  return 1;
}

const uint8_t* iso_peek_raw_sector(void* handle, uint32_t lba) {
  if (!handle || mod_runtime_patches_sectors()) return nullptr;
  return reader(handle)->PeekRawSector(lba);
}

int iso_holds_raw_sector(void* handle, uint32_t lba) {
  return handle && reader(handle)->HoldsRawSector(lba) ? 1 : 0;
}

int iso_read_subq(void* handle, uint32_t lba, uint8_t* buf, int len, int32_t* generated) {
  // The reader fills 12 bytes whatever the buffer holds, hence the length check; *generated keeps
  // its old value on failure.
  if (!handle || !buf || !generated || len < 12) return 0;
  bool flag = false;
  if (!reader(handle)->ReadSubChannelQ(lba, buf, &flag)) return 0;
  *generated = flag ? 1 : 0;
  return 1;
}

int32_t iso_sector_count(void* handle) { return handle ? reader(handle)->GetSectorCount() : 0; }

// Without a disc there is one track, which the functions below place at LBA 0 and call data.
int32_t iso_track_count(void* handle) { return handle ? reader(handle)->TrackCount() : 1; }

int32_t iso_track_start_lba(void* handle, int32_t n) {
  return handle ? reader(handle)->TrackStartLBA(n) : 0;
}

int32_t iso_track_pregap_lba(void* handle, int32_t n) {
  return handle ? reader(handle)->TrackPregapLBA(n) : 0;
}

int iso_track_is_audio(void* handle, int32_t n) {
  return handle && reader(handle)->TrackIsAudio(n) ? 1 : 0;
}

int iso_read_failed_on_media(void* handle) { return handle && reader(handle)->ReadFailedOnMedia() ? 1 : 0; }

}  // extern "C"
