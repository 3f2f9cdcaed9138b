#include "host/mod_disc_reader.h"

#include <new>

#include "disc/disc_path.h"
#include "disc/iso_reader.h"
#include "mods/disc_fingerprint.h"

namespace {

void resolve(const std::filesystem::path& selected, std::filesystem::path* mount_path,
             std::filesystem::path* data_path) {
  const KestromV4::DiscPathResolution r = KestromV4::resolve_disc_path(selected);
  *mount_path = r.mount_path;
  *data_path = r.data_path;
}

void* open_image(const std::string& path) {
  PS1::ISOReader* reader = new (std::nothrow) PS1::ISOReader();
  if (reader && !reader->Open(path)) {
    delete reader;
    return nullptr;
  }
  return reader;
}

PS1::ISOReader* as_reader(void* image) { return static_cast<PS1::ISOReader*>(image); }

int32_t sector_count(void* image) { return as_reader(image)->GetSectorCount(); }
bool read_raw_sector(void* image, uint32_t lba, uint8_t* out) { return as_reader(image)->ReadRawSector(lba, out); }
bool read_sector(void* image, uint32_t lba, uint8_t* out) { return as_reader(image)->ReadSector(lba, out); }
void close_image(void* image) { delete as_reader(image); }
int32_t track_count(void* image) { return as_reader(image)->TrackCount(); }
// Track numbers run from 1 without gaps.
bool track(void* image, int32_t index, KestromV4::ModDiscTrack* out) {
  const PS1::ISOReader* reader = as_reader(image);
  const int32_t number = index + 1;
  if (index < 0 || index >= reader->TrackCount()) return false;
  out->number = number;
  out->audio = reader->TrackIsAudio(number);
  out->start_lba = reader->TrackStartLBA(number);
  out->pregap_lba = reader->TrackPregapLBA(number);
  return true;
}

constexpr KestromV4::ModDiscImageReader kReader = {resolve,     open_image,  sector_count, read_raw_sector,
                                                   read_sector, close_image, track_count,  track};

}  // namespace

void mod_disc_reader_install(void) { KestromV4::mod_set_disc_image_reader(&kReader); }
