// The region a disc was made for, as GetID answers it: the licence text in
// the system area (sector 4) reads "Licensed by Sony Computer Entertainment"
// and then "Inc." (Japan), "Amer ica" (America) or "Euro pe" (Europe). The
// words sit in fixed-width fields, so their spacing is odd and differs
// between discs; only the letters are compared.
#include <cctype>
#include <cstring>

#include "disc/cdrom_internal.h"
#include "disc/iso_reader_c.h"

namespace cdr {

namespace {

constexpr uint32_t kLicenceSector = 4;
constexpr int32_t kLicenceBytes = 128;  // both lines and the region's tail
constexpr char kLicensor[] = "sonycomputerentertainment";

}  // namespace

char licence_region_letter(const uint8_t* bytes, int32_t count) {
  char letters[kLicenceBytes + 1];
  int n = 0;
  for (int32_t i = 0; i < count && i < kLicenceBytes; i++) {
    if (std::isalpha(bytes[i])) letters[n++] = (char)std::tolower(bytes[i]);
  }
  letters[n] = '\0';
  const char* at = std::strstr(letters, kLicensor);
  if (!at) return 0;
  at += sizeof kLicensor - 1;
  if (std::strncmp(at, "europe", 6) == 0) return 'E';
  if (std::strncmp(at, "america", 7) == 0) return 'A';
  if (std::strncmp(at, "inc", 3) == 0) return 'I';
  return 0;
}

char disc_licence_region() {
  uint8_t user[2048];
  keep_borrowed_sectors();
  if (!iso_handle || !iso_read_sector(iso_handle, kLicenceSector, user)) return 0;
  return licence_region_letter(user, (int32_t)sizeof user);
}

}  // namespace cdr
