/*
 * Opens a disc image and answers sector, track and subchannel requests by LBA. Open picks the
 * route by file extension: a CHD goes to OpenCHD, while a cue sheet or a single image goes through
 * OpenFiles, which lays the data files end to end as segments and builds the track table;
 * FinishOpen then reads the volume descriptor. The read methods go to the CHD branch when
 * chd_state is set, else they find the segment for the LBA and turn it into a byte offset in that
 * file. Until an open succeeds, reads fail and the sector count is 0.
 */
#include "disc/iso_reader.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "disc/cue_sheet.h"

namespace PS1 {
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRawSectorBytes = 2352;
constexpr uint32_t kUserSectorBytes = 2048;
constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// CRC-16 of the Q subchannel: polynomial 0x1021, initial value 0, most
// significant bit first.
constexpr std::array<uint16_t, 256> make_crc16_table() {
  // Each entry is the remainder of one byte pushed through eight shifts: for n = 1 the bit reaches
  // 0x8000 after seven, and the eighth drops it and leaves 0x1021.
  std::array<uint16_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint16_t c = static_cast<uint16_t>(n << 8);
    for (int bit = 0; bit < 8; ++bit) {
      c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    }
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint16_t, 256> kCrc16Table = make_crc16_table();

uint16_t crc16_q(const uint8_t* data, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ data[i]) & 0xFF]);
  }
  return crc;
}

// Two BCD digits; positions past 99 minutes wrap at 100.
uint8_t bcd(uint64_t v) {
  v %= 100;
  return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

// A file whose size is a multiple of 2,352 bytes is raw unless it carries an
// ISO 9660 volume descriptor at the cooked position (byte 32,768) and no sync
// pattern where raw sector 16 would begin: a cooked image can happen to have
// a size that is a multiple of 2,352.
bool detect_raw(BinStream& stream) {
  // Sizes that divide both ways are multiples of 301,056 bytes (147 cooked or 128 raw sectors), so
  // size alone cannot decide. A read that fails below, as in a file too short to reach the
  // position, leaves the answer at raw.
  if (stream.Size() % kRawSectorBytes != 0) return false;
  uint8_t vd[6] = {};
  if (!stream.Read(16ull * kUserSectorBytes, vd, sizeof vd)) return true;
  if (vd[0] != 1 || std::memcmp(vd + 1, "CD001", 5) != 0) return true;
  uint8_t sync[sizeof kSync] = {};
  if (!stream.Read(16ull * kRawSectorBytes, sync, sizeof sync)) return true;
  return std::memcmp(sync, kSync, sizeof kSync) == 0;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

uint32_t RawUserDataOffset(const uint8_t* header) {
  // Audio samples can happen to hold 1 at byte 15, so the sync pattern must match too.
  const bool mode1 = header[15] == 1 && std::memcmp(header, kSync, sizeof kSync) == 0;
  return mode1 ? 16 : 24;
}

ISOReader::ISOReader() = default;

ISOReader::~ISOReader() { Close(); }

bool ISOReader::Fail(std::string message) {
  // Close leaves error alone, and the message is this method's own copy, so closing cannot destroy
  // the text before it is stored.
  Close();
  error = std::move(message);
  return false;
}

void ISOReader::Close() {
  chd_state.reset();
  segments.clear();
  tracks.clear();
  bin_path.clear();
  volume_id.clear();
  root_lba = 0;
  root_size = 0;
  open = false;
  media_error = media_error_reported = false;
}

bool ISOReader::Open(const std::string& path) {
  Close();
  error.clear();
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(path), ec);
  if (!fs::exists(st)) return Fail(path + ": no such file");
  if (fs::is_directory(st)) return Fail(path + ": is a directory, not a disc image file");

  if (KestromV4::path_has_extension_ci(path, ".chd")) {
    if (!OpenCHD(path)) {
      // OpenCHD has recorded the reason; make sure nothing half-built stays.
      const std::string why = error.empty() ? path + ": cannot open the CHD image" : error;
      return Fail(why);
    }
  } else if (KestromV4::path_has_extension_ci(path, ".cue")) {
    const KestromV4::CueSheet sheet = KestromV4::parse_cue_sheet(fs::path(path));
    if (!OpenFiles(path, &sheet)) return false;
  } else if (!OpenFiles(path, nullptr)) {
    return false;
  }
  FinishOpen();
  return true;
}

// `path` only serves the error messages here; the data files come from the sheet.
bool ISOReader::OpenCue(const std::string& path, const KestromV4::CueSheet& sheet) {
  Close();
  error.clear();
  if (!OpenFiles(path, &sheet)) return false;
  FinishOpen();
  return true;
}

void ISOReader::FinishOpen() {
  // ReadSector refuses while open is false, so the flag goes up before the descriptor is read. An
  // image without a usable descriptor, such as an audio disc, still counts as open, with an empty
  // volume ID and a zero root.
  open = true;
  if (!ParseVolumeDescriptor()) {
    volume_id.clear();
    root_lba = 0;
    root_size = 0;
  }
}

// Works in two passes: files become segments, then the sheet's tracks are checked against those
// segments and given disc-wide LBAs. Each failure goes through Fail, which drops what was built so
// far.
bool ISOReader::OpenFiles(const std::string& path, const KestromV4::CueSheet* cue) {
  const bool is_cue = cue != nullptr;
  const KestromV4::CueSheet empty_sheet;
  const KestromV4::CueSheet& sheet = cue ? *cue : empty_sheet;
  std::vector<std::string> files;
  if (is_cue) {
    if (!sheet.opened) {
      return Fail(sheet.error.empty() ? path + ": the cue sheet cannot be read" : sheet.error);
    }
    if (sheet.files.empty()) return Fail(path + ": the cue sheet names no FILE");
    for (const KestromV4::CueFileRef& f : sheet.files) {
      if (!f.is_binary) {
        return Fail(path + ": FILE " + quoted(f.name) +
                    " is not of type BINARY (only raw binary track files can be read)");
      }
      files.push_back(f.path.string());
    }
  } else {
    files.push_back(path);
  }

  // 64 bits wide, so the sum cannot wrap before the limit is checked; LBAs are handed out as
  // int32_t, hence that limit.
  uint64_t next_lba = 0;
  for (const std::string& file : files) {
    BinSegment seg;
    seg.path = file;
    std::string why;
    const std::string named_by = is_cue ? " (FILE of " + path + ")" : "";
    if (!seg.stream.Open(file, &why)) return Fail(file + ": " + why + named_by);
    const uint64_t size = seg.stream.Size();
    if (size < 1) return Fail(file + ": the file is empty" + named_by);
    // Track positions in a cue sheet count whole sectors of each file, so a
    // file that ends inside a sector is cut short.
    if (is_cue && size % kRawSectorBytes != 0 && size % kUserSectorBytes != 0) {
      return Fail(file + ": size " + std::to_string(size) +
                  " bytes is not a whole number of 2,352- or 2,048-byte sectors "
                  "(truncated image?)" + named_by);
    }
    seg.raw = detect_raw(seg.stream);
    const uint64_t count = size / (seg.raw ? kRawSectorBytes : kUserSectorBytes);
    if (next_lba + count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      return Fail(file + ": the image holds more sectors than a disc can address" + named_by);
    }
    seg.start_lba = static_cast<uint32_t>(next_lba);
    seg.sector_count = static_cast<uint32_t>(count);
    next_lba += count;
    segments.push_back(std::move(seg));
  }

  int32_t previous_number = 0;
  int32_t previous_start = 0;
  for (const KestromV4::CueTrack& t : sheet.tracks) {
    const std::string track = "track " + std::to_string(t.number);
    if (t.number < 1 || t.number > 99) {
      return Fail(path + ": " + track + " is outside the track numbers 1 to 99");
    }
    if (t.number <= previous_number) {
      return Fail(path + ": " + track + " follows track " + std::to_string(previous_number) +
                  "; track numbers must increase");
    }
    if (t.file_index >= segments.size()) return Fail(path + ": " + track + " has no FILE");
    const BinSegment& seg = segments[t.file_index];
    // Negative times must be refused before the cast to uint32_t below, which would turn them into
    // huge sector numbers.
    if (t.index1_frames < 0 || (t.has_index0 && t.index0_frames < 0)) {
      return Fail(path + ": " + track + " has a negative INDEX time");
    }
    if (t.has_index0 && t.index0_frames > t.index1_frames) {
      return Fail(path + ": " + track + " has INDEX 00 after INDEX 01");
    }
    if (static_cast<uint32_t>(t.index1_frames) >= seg.sector_count) {
      return Fail(path + ": " + track + " starts at sector " + std::to_string(t.index1_frames) +
                  " of " + seg.path + ", which holds only " + std::to_string(seg.sector_count) +
                  " sectors (truncated image or wrong INDEX time?)");
    }
    CDTrack out;
    out.number = t.number;
    out.is_audio = t.is_audio;
    // INDEX times count from the start of their own file. With the file at LBA 1,000, INDEX 00 at
    // 0 and INDEX 01 at 150 give pregap_lba 1,000 and start_lba 1,150.
    out.start_lba = static_cast<int32_t>(seg.start_lba) + t.index1_frames;
    out.pregap_lba = t.has_index0 ? static_cast<int32_t>(seg.start_lba) + t.index0_frames
                                  : out.start_lba;
    // ReadSubChannelQ stops at the first track past its LBA and so needs the table in start order;
    // equal starts pass.
    if (out.start_lba < previous_start) {
      return Fail(path + ": " + track + " starts before track " +
                  std::to_string(previous_number));
    }
    previous_number = t.number;
    previous_start = out.start_lba;
    tracks.push_back(out);
  }
  // A single image, or a sheet without tracks, gets one data track from LBA 0.
  if (tracks.empty()) tracks.push_back(CDTrack{1, false, 0, 0});
  bin_path = segments.front().path;
  return true;
}

const BinSegment* ISOReader::SegmentForLBA(uint32_t lba) const {
  for (const BinSegment& seg : segments) {
    if (lba >= seg.start_lba && lba - seg.start_lba < seg.sector_count) return &seg;
  }
  return nullptr;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* out) {
  if (!open || !out) return false;
  if (chd_state) return ReadSectorCHD(lba, out);
  BinSegment* seg = const_cast<BinSegment*>(SegmentForLBA(lba));
  if (!seg) return false;
  const uint64_t index = lba - seg->start_lba;
  if (!seg->raw) return seg->stream.Read(index * kUserSectorBytes, out, kUserSectorBytes);
  uint8_t copy[kRawSectorBytes];
  // Peek saves copying the whole sector when its bytes can be had in place; a null from it is no
  // failure yet, only the sign to use Read.
  const uint8_t* raw = seg->stream.Peek(index * kRawSectorBytes, kRawSectorBytes);
  if (!raw) {
    if (!seg->stream.Read(index * kRawSectorBytes, copy, kRawSectorBytes)) return false;
    raw = copy;
  }
  std::memcpy(out, raw + RawUserDataOffset(raw), kUserSectorBytes);
  return true;
}

const uint8_t* ISOReader::PeekRawSector(uint32_t lba) {
  if (!open || chd_state) return nullptr;
  BinSegment* seg = const_cast<BinSegment*>(SegmentForLBA(lba));
  if (!seg || !seg->raw) return nullptr;
  // The widening to 64 bits matters: from sector 1,826,092 of a file on, the byte offset no longer
  // fits in 32 bits.
  return seg->stream.Peek(uint64_t{lba - seg->start_lba} * kRawSectorBytes, kRawSectorBytes);
}

bool ISOReader::HoldsRawSector(uint32_t lba) const {
  if (!open || chd_state) return false;
  const BinSegment* seg = SegmentForLBA(lba);
  return seg && seg->raw && seg->stream.Holds(uint64_t{lba - seg->start_lba} * kRawSectorBytes, kRawSectorBytes);
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* out) {
  if (!open || !out) return false;
  if (chd_state) return ReadRawSectorCHD(lba, out);
  BinSegment* seg = const_cast<BinSegment*>(SegmentForLBA(lba));
  if (!seg || !seg->raw) return false;
  return seg->stream.Read(uint64_t{lba - seg->start_lba} * kRawSectorBytes, out, kRawSectorBytes);
}

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* out, bool* generated) {
  if (!open || !out || !generated) return false;
  const CDTrack* current = nullptr;
  // Ends on the last track whose INDEX 01 is at or before the LBA, so a pregap sector counts to
  // the track before it.
  for (const CDTrack& t : tracks) {
    if (static_cast<int64_t>(t.start_lba) > static_cast<int64_t>(lba)) break;
    current = &t;
  }
  const int32_t number = current ? current->number : 1;
  // An LBA ahead of all tracks is reported as track 1, with that track's audio flag if it exists
  // and a relative time held at 0.
  if (!current) current = FindTrack(number);

  uint64_t relative = lba;
  if (current) {
    relative = static_cast<int64_t>(lba) >= current->start_lba
                   ? static_cast<uint64_t>(static_cast<int64_t>(lba) - current->start_lba)
                   : 0;
  }
  // Disc time starts 150 frames, two seconds, before LBA 0. At LBA 5,000 in a track that starts at
  // 1,000, relative is 4,000 frames or 00:53:25 and absolute is 5,150 or 01:08:50, at 75 frames a
  // second and 4,500 a minute.
  const uint64_t absolute = uint64_t{lba} + 150;
  out[0] = (current && current->is_audio) ? 0x01 : 0x41;
  out[1] = bcd(static_cast<uint64_t>(number < 0 ? 0 : number));
  out[2] = 0x01;
  out[3] = bcd(relative / 4500);
  out[4] = bcd((relative / 75) % 60);
  out[5] = bcd(relative % 75);
  out[6] = bcd(absolute / 4500);
  out[7] = bcd((absolute / 75) % 60);
  out[8] = bcd(absolute % 75);
  out[9] = 0x00;
  // The Q checksum covers the ten bytes before it and is stored inverted, high byte first.
  const uint16_t crc = static_cast<uint16_t>(~crc16_q(out, 10));
  out[10] = static_cast<uint8_t>(crc >> 8);
  out[11] = static_cast<uint8_t>(crc & 0xFF);
  *generated = true;
  return true;
}

int32_t ISOReader::GetSectorCount() const {
  if (!open) return 0;
  if (chd_state) return CHDSectorCount();
  if (segments.empty()) return 0;
  return static_cast<int32_t>(segments.back().start_lba + segments.back().sector_count);
}

const CDTrack* ISOReader::FindTrack(int32_t n) const {
  // Searches by number, not position, since a cue sheet's tracks may start above 1 or leave gaps.
  for (const CDTrack& t : tracks) {
    if (t.number == n) return &t;
  }
  return nullptr;
}

int32_t ISOReader::TrackStartLBA(int32_t n) const {
  const CDTrack* t = FindTrack(n);
  return t ? t->start_lba : 0;
}

int32_t ISOReader::TrackPregapLBA(int32_t n) const {
  const CDTrack* t = FindTrack(n);
  return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(int32_t n) const {
  const CDTrack* t = FindTrack(n);
  return t && t->is_audio;
}

void ISOReader::GetRootDirectory(uint32_t* lba, uint32_t* size) const {
  if (lba) *lba = root_lba;
  if (size) *size = root_size;
}

}  // namespace PS1
