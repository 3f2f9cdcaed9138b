/*
 * Computes SHA-256 digests of disc images and other files, finds the file behind a cue sheet and
 * unpacks an image to raw sectors. CHD images are read sector by sector through one replaceable
 * function table, while other files are read straight from a descriptor. A range digest picks one
 * of two helpers by extension, and both feed the same hash context, which is turned into hex once
 * the whole range has been read. The table is shared state, so the real one has to be installed
 * before a CHD can be opened; until then opening fails with an error.
 */
#include "mods/disc_fingerprint.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "config/text_file.h"
#include "disc/psx_sha256.h"
#include "mods/mod_packages_files.h"

namespace KestromV4 {

namespace {

constexpr uint32_t kRawSectorBytes = 2352;
constexpr uint32_t kUserSectorBytes = 2048;
constexpr uint32_t kRawUserDataOffset = 24;  // sync, header and subheader of a mode-2 form-1 sector
// Whole files are hashed in pieces of 1 MiB, so memory use does not grow with the size of the
// image.
constexpr size_t kFingerprintPieceBytes = 1u << 20;

void unwired_resolve(const std::filesystem::path& selected, std::filesystem::path* mount_path,
                     std::filesystem::path* data_path) {
  *mount_path = selected;
  *data_path = selected;
}
void* unwired_open(const std::string&) { return nullptr; }
int32_t unwired_sector_count(void*) { return 0; }
bool unwired_read(void*, uint32_t, uint8_t*) { return false; }
void unwired_close(void*) {}
int32_t unwired_track_count(void*) { return 0; }
bool unwired_track(void*, int32_t, ModDiscTrack*) { return false; }

constexpr ModDiscImageReader kUnwiredReader = {unwired_resolve, unwired_open,        unwired_sector_count,
                                               unwired_read,    unwired_read,        unwired_close,
                                               unwired_track_count, unwired_track};
// Do not swap the table while an OpenImage is alive: its destructor calls close through whatever
// table is current, which would hand the handle to a different implementation.
ModDiscImageReader s_reader = kUnwiredReader;

// Returns false so that a caller can set the message and leave in one statement; a null error
// drops the message.
bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// The extension passed in needs its leading dot, since path.extension() keeps it.
bool has_extension_ci(const std::filesystem::path& path, const char* extension) {
  return strcasecmp(path.extension().c_str(), extension) == 0;
}

// An image opened through the reader table, closed when it goes out of scope.
struct OpenImage {
  // The handle may be null, so test it before use. Copying is deleted because two owners would
  // close the same handle twice.
  explicit OpenImage(const std::filesystem::path& path) : handle(s_reader.open(path.string())) {}
  ~OpenImage() {
    if (handle) s_reader.close(handle);
  }
  OpenImage(const OpenImage&) = delete;
  OpenImage& operator=(const OpenImage&) = delete;
  void* handle;
};

// Owns a file descriptor and closes it on every way out. A negative value marks a failed open and
// is left alone.
struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// Finalising ends the context, so nothing may be added to it afterwards.
std::string finish(SHA256Context& ctx) {
  uint8_t digest[32];
  psx_sha256_final(&ctx, digest);
  return hex_bytes(digest, sizeof digest);
}

// Reads exactly `size` bytes at `position`; false on an error or a short read.
bool read_at(int fd, uint64_t position, uint8_t* out, size_t size) {
  // pread may return fewer bytes than asked, so the loop continues from what it has. A signal
  // interruption is retried, and a return of 0 means the file ended early.
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(position + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// The name a cue line's FILE entry gives, or empty.
}  // namespace

// A line such as FILE "a b.bin" BINARY gives a b.bin; without quotes the name ends at the first
// blank. The keyword matches in any letter case, and an unclosed quote gives an empty name.
std::string cue_file_name(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line.size() - i < 4) return {};
  if (strncasecmp(line.c_str() + i, "FILE", 4) != 0) return {};
  i = line.find_first_not_of(" \t", i + 4);
  if (i == std::string::npos) return {};
  if (line[i] == '"') {
    const size_t close = line.find('"', i + 1);
    return close == std::string::npos ? std::string() : line.substr(i + 1, close - i - 1);
  }
  // With no blank after the name the count becomes very large, and substr clamps it to the end of
  // the line.
  return line.substr(i, line.find_first_of(" \t", i) - i);
}

namespace {

// The offset counts bytes in the target's own space, so the sector is offset / unit. For user data
// at offset 5000 that is sector 2, starting at byte 904, with at most 1144 bytes taken before
// moving to the next sector.
bool sha256_chd_range(const std::filesystem::path& disc_path, ModPatchTarget target, uint64_t offset,
                      uint64_t length, SHA256Context& ctx, std::string* error) {
  OpenImage image(disc_path);
  if (!image.handle) return fail(error, "cannot open stock CHD range: " + disc_path.string());
  const bool raw = target == ModPatchTarget::kDiscRaw;
  const uint32_t unit = raw ? kRawSectorBytes : kUserSectorBytes;
  // A negative count is raised to 0 first; cast directly it would become a huge unsigned value and
  // disable the range check below.
  const uint64_t sectors = static_cast<uint64_t>(std::max<int32_t>(0, s_reader.sector_count(image.handle)));
  uint8_t sector[kRawSectorBytes];
  uint64_t position = offset;
  uint64_t remaining = length;
  while (remaining > 0) {
    const uint64_t lba = position / unit;
    // Checked before the cast to 32 bits: a sector below the count fits, so the cast cannot wrap
    // to a wrong sector.
    if (lba >= sectors) return fail(error, "overlay expected range exceeds stock CHD");
    const bool read = raw ? s_reader.read_raw_sector(image.handle, static_cast<uint32_t>(lba), sector)
                          : s_reader.read_sector(image.handle, static_cast<uint32_t>(lba), sector);
    if (!read) return fail(error, "cannot decode stock CHD overlay range");
    const uint32_t start = static_cast<uint32_t>(position % unit);
    const uint64_t take = std::min<uint64_t>(unit - start, remaining);
    psx_sha256_update(&ctx, sector + start, static_cast<size_t>(take));
    position += take;
    remaining -= take;
  }
  return true;
}

bool sha256_file_range(const std::filesystem::path& disc_path, ModPatchTarget target, uint64_t offset,
                       uint64_t length, SHA256Context& ctx, std::string* error) {
  const std::filesystem::path image = raw_image_path(disc_path, error);
  if (image.empty()) return false;
  std::string reason;
  const Descriptor file(open_regular_file(image, reason));
  if (file.fd < 0) return fail(error, "cannot open stock image range: " + image.string());
  // The seek only measures the file; read_at uses explicit positions, so the moved file offset
  // does not matter.
  const off_t end = ::lseek(file.fd, 0, SEEK_END);
  if (end < 0) return fail(error, "cannot size stock image: " + image.string());
  const uint64_t size = static_cast<uint64_t>(end);
  // User data of a raw image sits inside each 2,352-byte sector.
  const bool mapped = target == ModPatchTarget::kDiscUser && size != 0 && size % kRawSectorBytes == 0;
  uint8_t piece[kUserSectorBytes];
  uint64_t position = offset;
  uint64_t remaining = length;
  while (remaining > 0) {
    uint64_t take = std::min<uint64_t>(remaining, kUserSectorBytes);
    uint64_t file_position = position;
    // Turns a user-data position into a file position. Position 5000 is byte 904 of sector 2, so
    // it is read at 2 * 2352 + 24 + 904 = 5632. The piece stops at the sector's end because the
    // next user byte lies beyond a gap. Unmapped images use the position as it stands.
    if (mapped) {
      const uint64_t in_sector = position % kUserSectorBytes;
      take = std::min<uint64_t>(take, kUserSectorBytes - in_sector);
      const uint64_t lba = position / kUserSectorBytes;
      if (lba >= size / kRawSectorBytes) return fail(error, "overlay expected range exceeds stock image");
      file_position = lba * kRawSectorBytes + kRawUserDataOffset + in_sector;
    }
    // Compared by subtraction, after the position is known to be within the file, so neither side
    // can overflow.
    if (file_position > size || take > size - file_position)
      return fail(error, "overlay expected range exceeds stock image");
    if (!read_at(file.fd, file_position, piece, static_cast<size_t>(take)))
      return fail(error, "cannot read stock image overlay range");
    psx_sha256_update(&ctx, piece, static_cast<size_t>(take));
    position += take;
    remaining -= take;
  }
  return true;
}

}  // namespace

// The table is copied, so the caller's struct need not outlive the call, but the functions it
// points to must.
void mod_set_disc_image_reader(const ModDiscImageReader* reader) { s_reader = reader ? *reader : kUnwiredReader; }

bool sha256_file(const std::filesystem::path& path, std::string& digest, std::string* error) {
  // Cleared first and set only at the end, so a failure never leaves an old or partial digest.
  digest.clear();
  if (path.empty()) return true;
  std::filesystem::path mount_path;
  std::filesystem::path data_path;
  s_reader.resolve(path, &mount_path, &data_path);
  SHA256Context ctx;
  psx_sha256_init(&ctx);
  // The resolved mount path decides, not the selected one, so a selection that resolves to a CHD
  // is hashed by its decoded sectors.
  if (has_extension_ci(mount_path, ".chd")) {
    OpenImage image(mount_path);
    if (!image.handle) return fail(error, "cannot decode image fingerprint: " + mount_path.string());
    const int32_t sectors = s_reader.sector_count(image.handle);
    uint8_t sector[kRawSectorBytes];
    for (int32_t lba = 0; lba < sectors; ++lba) {
      if (!s_reader.read_raw_sector(image.handle, static_cast<uint32_t>(lba), sector))
        return fail(error, "cannot finish decoding image fingerprint: " + mount_path.string());
      psx_sha256_update(&ctx, sector, sizeof sector);
    }
  } else {
    std::string reason;
    const Descriptor file(open_regular_file(data_path, reason));
    if (file.fd < 0) return fail(error, "cannot fingerprint image: " + data_path.string());
    std::vector<uint8_t> piece(kFingerprintPieceBytes);
    for (;;) {
      const ssize_t n = ::read(file.fd, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(error, "cannot finish fingerprinting image: " + data_path.string());
      if (n == 0) break;
      psx_sha256_update(&ctx, piece.data(), static_cast<size_t>(n));
    }
  }
  digest = finish(ctx);
  return true;
}

std::filesystem::path disc_mount_path(const std::filesystem::path& path) {
  std::filesystem::path mount_path, data_path;
  s_reader.resolve(path, &mount_path, &data_path);
  return mount_path;
}

// The tracks pointer must not be null. The track list is read before the output is opened, so a
// failure there leaves an existing file untouched. A later failure leaves a partial file for the
// caller to remove.
bool decode_raw_image(const std::filesystem::path& path, const std::filesystem::path& out,
                      std::vector<ModDiscTrack>* tracks, std::string* error) {
  std::filesystem::path mount_path, data_path;
  s_reader.resolve(path, &mount_path, &data_path);
  OpenImage image(mount_path);
  if (!image.handle) return fail(error, "cannot decode disc image: " + mount_path.string());
  tracks->clear();
  for (int32_t i = 0; i < s_reader.track_count(image.handle); ++i) {
    ModDiscTrack track;
    if (!s_reader.track(image.handle, i, &track)) return fail(error, "cannot list the tracks of " + mount_path.string());
    tracks->push_back(track);
  }
  FILE* file = std::fopen(out.c_str(), "wb");
  if (!file) return fail(error, "cannot write decoded disc image " + out.string() + ": " + std::strerror(errno));
  const int32_t sectors = s_reader.sector_count(image.handle);
  uint8_t sector[kRawSectorBytes];
  bool ok = true;
  // The first failure ends the loop but still falls through to the close below.
  for (int32_t lba = 0; lba < sectors && ok; ++lba) {
    if (!s_reader.read_raw_sector(image.handle, static_cast<uint32_t>(lba), sector)) {
      ok = fail(error, "cannot decode sector " + std::to_string(lba) + " of " + mount_path.string());
    } else if (std::fwrite(sector, 1, sizeof sector, file) != sizeof sector) {
      ok = fail(error, "cannot write decoded disc image " + out.string() + ": " + std::strerror(errno));
    }
  }
  // Closing flushes buffered data, so a full disk may show up only here. It runs first in the
  // condition to close the file in every case, and an earlier error keeps its message.
  if (std::fclose(file) != 0 && ok)
    ok = fail(error, "cannot write decoded disc image " + out.string() + ": " + std::strerror(errno));
  return ok;
}

std::filesystem::path raw_image_path(const std::filesystem::path& path, std::string* error) {
  if (!has_extension_ci(path, ".cue")) return path;
  std::string text;
  std::string reason;
  if (!read_text_file(path, text, reason)) {
    fail(error, "cannot open disc CUE: " + path.string());
    return {};
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // A sheet written on Windows ends its lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string name = cue_file_name(line);
    // Names are relative to the sheet's folder: ../img/a.bin in discs/game.cue gives img/a.bin. An
    // absolute name replaces the folder.
    if (!name.empty()) return (path.parent_path() / name).lexically_normal();
  }
  fail(error, "disc CUE has no source file: " + path.string());
  return {};
}

bool sha256_disc_range(const std::filesystem::path& disc_path, ModPatchTarget target, uint64_t offset,
                       uint64_t length, std::string& digest, std::string* error) {
  digest.clear();
  SHA256Context ctx;
  psx_sha256_init(&ctx);
  // Goes by the extension of the path as given, without the table's resolve step, so pass the CHD
  // itself to have it decoded.
  const bool read = has_extension_ci(disc_path, ".chd")
                        ? sha256_chd_range(disc_path, target, offset, length, ctx, error)
                        : sha256_file_range(disc_path, target, offset, length, ctx, error);
  if (!read) return false;
  digest = finish(ctx);
  return true;
}

}  // namespace KestromV4
