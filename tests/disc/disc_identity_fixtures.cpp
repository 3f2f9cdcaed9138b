#include "tests/disc/disc_identity_fixtures.h"

#include <zlib.h>

#include <cstdio>

#include "tests/support/fixtures.h"

namespace idfix {

std::vector<uint8_t> boot_volume(const std::string& volume_id, const std::string& system_cnf,
                                 const std::vector<std::pair<std::string, std::string>>& more) {
  TempDir work;
  std::vector<std::pair<std::string, std::string>> files = {{"SYSTEM.CNF", system_cnf}};
  files.insert(files.end(), more.begin(), more.end());
  // Enough data that the volume runs well past its descriptor.
  std::string filler;
  while (filler.size() < 48 * 1024) filler += "FILLER " + std::to_string(filler.size()) + "\n";
  files.emplace_back("FILLER.DAT", filler);
  return cdimg::iso9660_image(work.path().string(), volume_id, files);
}

cdimg::Track data_track(const std::vector<uint8_t>& volume) {
  cdimg::Track t;
  t.mode = 2;
  t.user = volume;
  t.frames = uint32_t((volume.size() + cdimg::kUserBytes - 1) / cdimg::kUserBytes) + 2;
  return t;
}

uint32_t zlib_crc32(const std::vector<uint8_t>& bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32_z(crc, bytes.data(), bytes.size());
  return uint32_t(crc);
}

std::string sha256sum(const std::string& text) {
  TempDir dir;
  const std::string path = dir.file("toc.txt");
  if (!kestrom_write_file(path, text)) return "cannot write " + path;
  std::string out;
  FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
  if (!pipe) return "cannot run sha256sum";
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out.substr(0, out.find(' '));
}

std::string toc_record(uint32_t leadout, const std::vector<TocTrack>& tracks) {
  std::string text = "kestrom-toc-v1\ntracks=" + std::to_string(tracks.size()) +
                     "\nleadout=" + std::to_string(leadout) + "\n";
  for (size_t i = 0; i < tracks.size(); ++i) {
    text += "t=" + std::to_string(i + 1) + ",a=" + (tracks[i].audio ? "1" : "0") +
            ",start=" + std::to_string(tracks[i].start) +
            ",pregap=" + std::to_string(tracks[i].pregap) + "\n";
  }
  return text;
}

std::vector<TocTrack> toc_tracks(const std::vector<cdimg::Track>& tracks) {
  std::vector<TocTrack> out;
  uint32_t sector = 0;
  for (const cdimg::Track& t : tracks) {
    out.push_back({t.audio, sector + t.pregap, sector});
    sector += t.pregap + t.frames;
  }
  return out;
}

uint32_t sector_count(const std::vector<cdimg::Track>& tracks) {
  uint32_t n = 0;
  for (const cdimg::Track& t : tracks) n += t.pregap + t.frames;
  return n;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace idfix
