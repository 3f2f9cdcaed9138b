// The ZIP fields read are little-endian; sizes, CRC and method come from the
// central directory only, the local header gives just where the data start.
#include "mods/zip_reader.h"

#include <cstdio>

#include "disc/crc32.h"
#include "mods/inflate.h"
#include "mods/mod_packages_files.h"

namespace KestromV4 {

namespace {

// The bytes "PK" 05 06 in file order, which u32_at puts together as 0x06054B50; the two below
// start with "PK" as well.
constexpr uint32_t kEndSignature = 0x06054B50u;
constexpr uint32_t kCentralSignature = 0x02014B50u;
constexpr uint32_t kLocalSignature = 0x04034B50u;
constexpr size_t kEndBytes = 22;
constexpr size_t kCentralBytes = 46;
constexpr size_t kLocalBytes = 30;
// The comment length is a 16-bit field, so the end record can start at most 22 + 65535 bytes
// before the end of the archive.
constexpr size_t kMaxCommentBytes = 65535;

// Built from single bytes, so p needs no alignment: 34 12 gives 0x1234. Neither reader checks
// bounds; callers must have done that.
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32_at(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Returns false in every case, so a check can report and leave in one statement; a null error just
// drops the message.
bool fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

// A name with its control bytes written as \xNN, for messages.
std::string printable_name(const std::string& name) {
  std::string out;
  for (const char c : name) {
    // Where char is signed, UTF-8 bytes would be negative and pass for control bytes without this
    // cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

// The end record's offset: the last 22 bytes, or the signature sought
// backwards over the longest comment; SIZE_MAX when there is none.
size_t find_end_record(const std::vector<uint8_t>& archive) {
  // Needs at least 22 bytes, or the subtraction wraps; zip_read_directory checks that first.
  const size_t last = archive.size() - kEndBytes;
  if (u32_at(archive.data() + last) == kEndSignature) return last;
  const size_t lowest = archive.size() > kEndBytes + kMaxCommentBytes ? archive.size() - kEndBytes - kMaxCommentBytes : 0;
  // The test comes before the decrement, so the body sees last - 1 down to lowest and the unsigned
  // index is never used after wrapping. With 100 bytes, last is 78 and offsets 77 to 0 are tried.
  for (size_t at = last; at-- > lowest;) {
    if (u32_at(archive.data() + at) == kEndSignature) return at;
  }
  return SIZE_MAX;
}

}  // namespace

// Walks `count` records from the directory offset, each giving the position of the next. After a
// failure, entries may still hold the records accepted before it, so use them only on true.
bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error) {
  entries.clear();
  if (archive.size() < kEndBytes) return fail(error, "not a ZIP archive");
  const size_t end_at = find_end_record(archive);
  if (end_at == SIZE_MAX) return fail(error, "ZIP end record is missing");
  const uint8_t* end = archive.data() + end_at;
  const uint32_t count = u16_at(end + 10);
  // Held in 64 bits so that the sum of two 32-bit fields cannot wrap and slip under the archive
  // size.
  const uint64_t dir_size = u32_at(end + 12);
  const uint64_t dir_offset = u32_at(end + 16);
  if (count > kZipMaxEntries || dir_offset + dir_size > archive.size()) {
    return fail(error, "ZIP central directory is invalid");
  }
  if (count == 0) return fail(error, "archive root does not contain manifest.toml");
  entries.reserve(count);
  uint64_t at = dir_offset;
  uint64_t expanded = 0;
  bool has_manifest = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* rec = archive.data() + at;
    // at never passes the archive's end, thanks to the checks on dir_offset and record_len, so
    // this subtraction cannot wrap. It has to come before the signature is read.
    if (archive.size() - at < kCentralBytes || u32_at(rec) != kCentralSignature) {
      return fail(error, "ZIP entry record is invalid");
    }
    if ((u16_at(rec + 8) & 1u) != 0) return fail(error, "encrypted ZIP entries are not supported");
    ZipEntry entry;
    entry.method = u16_at(rec + 10);
    if (entry.method != 0 && entry.method != 8) return fail(error, "ZIP compression method is not supported");
    const size_t name_len = u16_at(rec + 28);
    // Name, extra field and comment follow the fixed 46 bytes: "manifest.toml" with neither of the
    // others makes 46 + 13 = 59.
    const uint64_t record_len = kCentralBytes + name_len + u16_at(rec + 30) + u16_at(rec + 32);
    if (at + record_len > archive.size()) return fail(error, "ZIP entry name is truncated");
    entry.crc32 = u32_at(rec + 16);
    entry.compressed_size = u32_at(rec + 20);
    entry.uncompressed_size = u32_at(rec + 24);
    entry.local_header_offset = u32_at(rec + 42);
    entry.name.assign(reinterpret_cast<const char*>(rec + kCentralBytes), name_len);
    // A NUL would cut the name short where the file is created
    // ("manifest.toml\0x" becomes the root manifest); no control byte belongs
    // in a file name.
    for (const char c : entry.name) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) return fail(error, "unsafe ZIP path: " + printable_name(entry.name));
    }
    // Done before the directory, path and manifest tests, so that all three see one kind of
    // separator.
    for (char& c : entry.name) {
      if (c == '\\') c = '/';
    }
    entry.directory = !entry.name.empty() && entry.name.back() == '/';
    const std::string tested = entry.directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
    if (!safe_archive_name(tested)) return fail(error, "unsafe ZIP path: " + entry.name);
    // These are declared sizes, summed in 64 bits and tested per entry; zip_entry_data later holds
    // the data to the same size.
    expanded += entry.uncompressed_size;
    if (expanded > kZipMaxExpandedBytes) return fail(error, "expanded archive exceeds the size limit");
    if (!entry.directory && entry.name == "manifest.toml") has_manifest = true;
    entries.push_back(std::move(entry));
    at += record_len;
  }
  if (!has_manifest) return fail(error, "archive root does not contain manifest.toml");
  return true;
}

bool zip_entry_data(const std::vector<uint8_t>& archive, const ZipEntry& entry, std::vector<uint8_t>& buffer,
                    const uint8_t*& data, size_t& size, std::string* error) {
  const uint64_t header = entry.local_header_offset;
  if (header + kLocalBytes > archive.size() || u32_at(archive.data() + header) != kLocalSignature) {
    return fail(error, "ZIP local entry is invalid");
  }
  const uint8_t* local = archive.data() + header;
  // The local header has its own name and extra lengths, which may differ from the central ones,
  // so the data start is worked out from these.
  const uint64_t start = header + kLocalBytes + u16_at(local + 26) + u16_at(local + 28);
  if (start + entry.compressed_size > archive.size()) return fail(error, "ZIP entry payload is invalid");
  const uint8_t* payload = archive.data() + start;
  if (entry.method == 8) {
    if (!inflate_deflate(payload, entry.compressed_size, entry.uncompressed_size, buffer) ||
        buffer.size() != entry.uncompressed_size) {
      return fail(error, "cannot inflate ZIP entry: " + entry.name);
    }
    // data now points into buffer and holds only until the caller changes it.
    data = buffer.data();
    size = buffer.size();
  } else {
    if (entry.compressed_size != entry.uncompressed_size) return fail(error, "stored ZIP entry has inconsistent size");
    data = payload;
    size = entry.compressed_size;
  }
  // Covers the expanded bytes for both methods. data and size are already set here, so a caller
  // must not use them when false comes back.
  if (crc32_compute(data, size) != entry.crc32) return fail(error, "ZIP entry checksum failed: " + entry.name);
  return true;
}

}  // namespace KestromV4
