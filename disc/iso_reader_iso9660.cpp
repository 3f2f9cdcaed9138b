// Read-only ISO 9660 access: the primary volume descriptor, directory
// extents, one-level path lookup and file reads.
#include <algorithm>
#include <cstring>

#include "disc/iso_reader.h"

namespace PS1 {
namespace {

constexpr uint32_t kSectorBytes = 2048;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool same_name_ci(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

uint32_t ISOReader::Read733(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
         (uint32_t{bytes[3]} << 24);
}

bool ISOReader::ParseVolumeDescriptor() {
  uint8_t sector[kSectorBytes];
  if (!ReadSector(16, sector)) return false;
  if (sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0) return false;
  volume_id.clear();
  for (int i = 40; i < 72; ++i) {
    if (sector[i] != ' ' && sector[i] != 0) volume_id += static_cast<char>(sector[i]);
  }
  root_lba = Read733(sector + 158);
  root_size = Read733(sector + 166);
  return true;
}

bool ISOReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& entry) {
  const uint8_t length = record[0];
  if (length <= 32) return false;
  const uint8_t id_length = record[32];
  // The identifier must lie inside the record.
  if (id_length == 0 || 33u + id_length > length) return false;
  entry.lba = Read733(record + 2);
  entry.size = Read733(record + 10);
  entry.is_directory = (record[25] & 0x02) != 0;
  const char* id = reinterpret_cast<const char*>(record + 33);
  if (id_length == 1 && id[0] == 0) {
    entry.name = ".";
  } else if (id_length == 1 && id[0] == 1) {
    entry.name = "..";
  } else {
    const char* semicolon = static_cast<const char*>(std::memchr(id, ';', id_length));
    entry.name.assign(id, semicolon ? static_cast<size_t>(semicolon - id) : id_length);
  }
  return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
  std::vector<ISOFileEntry> entries;
  if (!open || lba == 0 || size == 0) return entries;
  const uint64_t count = (uint64_t{size} + kSectorBytes - 1) / kSectorBytes;
  // An extent that runs past the image cannot be read whole; refusing it
  // here also keeps a forged size from allocating gigabytes.
  if (uint64_t{lba} + count > static_cast<uint64_t>(GetSectorCount())) return entries;
  std::vector<uint8_t> buffer(count * kSectorBytes);
  for (uint64_t k = 0; k < count; ++k) {
    if (!ReadSector(static_cast<uint32_t>(lba + k), buffer.data() + k * kSectorBytes)) {
      return {};
    }
  }

  uint64_t d = 0;
  while (d < size) {
    const uint8_t length = buffer[d];
    if (length == 0) {
      if (d % kSectorBytes == 0) break;
      const uint64_t next = (d / kSectorBytes + 1) * kSectorBytes;
      if (next >= size || buffer[next] == 0) break;
      d = next;
      continue;
    }
    // Records never span sectors; one whose length passes the end of its
    // sector is malformed and ends the listing.
    if (d % kSectorBytes + length > kSectorBytes) break;
    const uint64_t record = d;
    d += length;
    if (d > buffer.size()) break;
    if (length < 33) continue;
    ISOFileEntry entry;
    if (!ParseDirectoryRecord(buffer.data() + record, entry)) continue;
    if (entry.name == "." || entry.name == "..") continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& dir) {
  if (!open) return {};
  if (dir.empty()) return ListFilesByLBA(root_lba, root_size);
  for (const ISOFileEntry& e : ListFilesByLBA(root_lba, root_size)) {
    if (e.is_directory && same_name_ci(e.name, dir)) {
      return ListFilesByLBA(e.lba, e.size ? e.size : kSectorBytes);
    }
  }
  return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry& entry) {
  if (!open) return false;
  size_t sep = path.find('/');
  if (sep == std::string::npos) sep = path.find('\\');
  const std::string dir = sep == std::string::npos ? std::string() : path.substr(0, sep);
  const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  for (const ISOFileEntry& e : ListFiles(dir)) {
    if (same_name_ci(e.name, name)) {
      entry = e;
      return true;
    }
  }
  return false;
}

uint64_t ISOReader::ReadFile(const std::string& path, uint8_t* out, uint64_t max) {
  ISOFileEntry entry;
  if (!out || !FindFile(path, entry)) return 0;
  const uint64_t n = std::min<uint64_t>(max, entry.size);
  uint64_t copied = 0;
  uint8_t sector[kSectorBytes];
  for (uint64_t k = 0; copied < n && open; ++k) {
    const uint64_t lba = uint64_t{entry.lba} + k;
    if (lba > UINT32_MAX || !ReadSector(static_cast<uint32_t>(lba), sector)) break;
    const uint64_t take = std::min<uint64_t>(kSectorBytes, n - copied);
    std::memcpy(out + copied, sector, take);
    copied += take;
  }
  return copied;
}

uint64_t ISOReader::GetFileSize(const std::string& path) {
  ISOFileEntry entry;
  return FindFile(path, entry) ? entry.size : 0;
}

}  // namespace PS1
