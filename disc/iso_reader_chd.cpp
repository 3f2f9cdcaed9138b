// CHD branch of the disc-image reader. The CHD holds 2,448-byte frames
// (sector, then subcode) in hunks; its track records say how many frames
// each track has and how its pregap is kept. Tracks start on a multiple of
// 4 frames inside the CHD, so the LBA space skips the padding frames.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <string>

#include "disc/chd_reader.h"
#include "disc/iso_reader.h"

namespace PS1 {

struct CHDState {
  chd_file* chd = nullptr;
  uint32_t hunk_bytes = 0;
  uint32_t frames_per_hunk = 0;
  int32_t cached_hunk = -1;
  int32_t total_sectors = 0;
  std::vector<uint8_t> hunk_buffer;
  std::vector<CHDSpan> spans;
};

void CHDStateDeleter::operator()(CHDState* state) const {
  if (state) chd_close(state->chd);
  delete state;
}

namespace {

constexpr int kMaxTracks = 99;
constexpr uint32_t kSectorBytes = 2352;
constexpr uint32_t kUserBytes = 2048;

struct ModeWord {
  const char* word;
  CHDTrackMode mode;
  // Where the 2,048 user bytes start in the frame. Raw tracks keep whole
  // sectors; the cooked ones (MODE1, MODE2, MODE2_FORM1/FORM2/FORM_MIX)
  // keep only the sector's data part, from the frame's first byte, and
  // have no raw sector to give.
  uint32_t user_offset;
  bool raw;
};

const ModeWord kModes[] = {
    {"MODE1", CHDTrackMode::MODE1, 0, false},
    {"MODE1_RAW", CHDTrackMode::MODE1_RAW, 16, true},
    {"MODE2", CHDTrackMode::MODE2, 8, false},
    {"MODE2_FORM1", CHDTrackMode::MODE2_FORM1, 0, false},
    {"MODE2_FORM2", CHDTrackMode::MODE2_FORM2, 0, false},
    {"MODE2_FORM_MIX", CHDTrackMode::MODE2_FORM_MIX, 8, false},
    {"MODE2_RAW", CHDTrackMode::MODE2_RAW, 24, true},
    {"AUDIO", CHDTrackMode::AUDIO, 24, true},
};

const ModeWord* mode_by_word(const char* word) {
  for (const ModeWord& m : kModes) {
    if (std::strcmp(m.word, word) == 0) return &m;
  }
  return nullptr;
}

const ModeWord& mode_info(CHDTrackMode mode) { return kModes[static_cast<int>(mode)]; }

// One track record, from CHT2 or else the older CHTR.
struct TrackRecord {
  int number = 0;
  char type[64] = {};
  char subtype[64] = {};
  int frames = 0;
  int pregap = 0;
  char pregap_type[64] = {};
  char pregap_sub[64] = {};
  int postgap = 0;
};

enum class RecordResult { kOk, kEnd, kError };

RecordResult read_track_record(chd_file* chd, uint32_t index, TrackRecord* rec, std::string* why) {
  char text[256] = {};  // at most 255 bytes read: always terminated
  chd_error err = chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, index, text, 255, nullptr,
                                   nullptr, nullptr);
  if (err == CHDERR_NONE) {
    if (std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                    &rec->number, rec->type, rec->subtype, &rec->frames, &rec->pregap,
                    rec->pregap_type, rec->pregap_sub, &rec->postgap) != 8) {
      *why = "track record " + std::to_string(index + 1) + " (CHT2) does not parse: \"" + text + "\"";
      return RecordResult::kError;
    }
    return RecordResult::kOk;
  }
  err = chd_get_metadata(chd, CDROM_TRACK_METADATA_TAG, index, text, 255, nullptr, nullptr, nullptr);
  if (err == CHDERR_METADATA_NOT_FOUND) return RecordResult::kEnd;
  if (err != CHDERR_NONE) {
    *why = chd_last_error(chd);
    return RecordResult::kError;
  }
  if (std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &rec->number, rec->type,
                  rec->subtype, &rec->frames) != 4) {
    *why = "track record " + std::to_string(index + 1) + " (CHTR) does not parse: \"" + text + "\"";
    return RecordResult::kError;
  }
  return RecordResult::kOk;
}

}  // namespace

bool ISOReader::OpenCHD(const std::string& path) {
  std::unique_ptr<CHDState, CHDStateDeleter> state(new CHDState);
  std::string why;
  if (chd_open(path.c_str(), CHD_OPEN_READ, &state->chd, &why) != CHDERR_NONE) return Fail(why);
  const chd_header* header = chd_get_header(state->chd);
  if (header->hunkbytes == 0 || header->hunkbytes % CD_FRAME_SIZE != 0) {
    return Fail(path + ": hunk size " + std::to_string(header->hunkbytes) +
                " is not a whole number of 2,448-byte CD frames (not a CD image)");
  }
  state->hunk_bytes = header->hunkbytes;
  state->frames_per_hunk = header->hunkbytes / CD_FRAME_SIZE;
  state->hunk_buffer.assign(header->hunkbytes, 0);
  state->cached_hunk = -1;
  const uint64_t frames_in_file = uint64_t(header->totalhunks) * state->frames_per_hunk;

  std::vector<CDTrack> found;
  uint64_t lba = 0;    // running LBA
  uint64_t frame = 0;  // running frame inside the CHD
  for (int i = 0; i < kMaxTracks; ++i) {
    TrackRecord rec;
    const RecordResult result = read_track_record(state->chd, uint32_t(i), &rec, &why);
    if (result == RecordResult::kEnd) break;
    if (result == RecordResult::kError) return Fail(path + ": " + why);
    const std::string track = path + ": track record " + std::to_string(i + 1);
    if (rec.number != i + 1) {
      return Fail(track + " names track " + std::to_string(rec.number) + " (out of sequence)");
    }
    if (rec.frames < 1) return Fail(track + " has no frames");
    const ModeWord* mode = mode_by_word(rec.type);
    if (!mode) return Fail(track + " has the unknown TYPE " + rec.type);
    if (frame + uint64_t(rec.frames) > frames_in_file) {
      return Fail(track + " runs past the end of the CHD's data");
    }

    // A pregap is either stored at the head of the track's frames (its type
    // starts with V) or not stored at all, and then read as zeros.
    const uint64_t pregap_lba = lba;
    uint64_t data_start = lba;
    uint64_t track_start = lba;
    if (rec.pregap > 0) {
      if (rec.pregap_type[0] == 'V' || rec.pregap_type[0] == 'v') {
        track_start = lba + std::min(rec.pregap, rec.frames);
      } else {
        state->spans.push_back(CHDSpan{uint32_t(lba), uint32_t(rec.pregap), 0, mode->mode, false});
        data_start = track_start = lba + uint64_t(rec.pregap);
      }
    }
    state->spans.push_back(CHDSpan{uint32_t(data_start), uint32_t(rec.frames), frame, mode->mode, true});
    lba = data_start + uint64_t(rec.frames);
    frame = (frame + uint64_t(rec.frames) + 3) & ~uint64_t(3);
    if (lba > uint64_t(std::numeric_limits<int32_t>::max())) {
      return Fail(track + " puts the disc past the addressable sectors");
    }
    found.push_back(CDTrack{rec.number, mode->mode == CHDTrackMode::AUDIO, int32_t(track_start),
                            int32_t(pregap_lba)});
  }
  if (found.empty()) return Fail(path + ": the CHD holds no CD track records (not a CD image)");

  state->total_sectors = int32_t(lba);
  tracks = std::move(found);
  bin_path = path;
  chd_state = std::move(state);
  return true;
}

namespace {

// The frame of `lba` in the hunk cache, or null when no stored frame holds
// it (then *zero is set for a pregap that is not stored, *damaged for a hunk
// that does not decode). One hunk is kept, so reads inside it decompress it
// once.
const uint8_t* chd_frame(CHDState& s, uint32_t lba, const CHDSpan** span_out, bool* zero, bool* damaged) {
  *zero = *damaged = false;
  const CHDSpan* span = nullptr;
  for (const CHDSpan& candidate : s.spans) {
    if (lba >= candidate.start_lba && lba - candidate.start_lba < candidate.frame_count) {
      span = &candidate;
      break;
    }
  }
  if (!span) return nullptr;
  *span_out = span;
  if (!span->stored) {
    *zero = true;
    return nullptr;
  }
  const uint64_t frame = span->chd_frame + (lba - span->start_lba);
  const uint64_t hunk = frame / s.frames_per_hunk;
  const uint64_t offset = (frame % s.frames_per_hunk) * CD_FRAME_SIZE;
  if (hunk > uint64_t(std::numeric_limits<int32_t>::max())) return nullptr;
  if (offset + kSectorBytes > s.hunk_buffer.size()) return nullptr;
  if (int32_t(hunk) != s.cached_hunk) {
    if (chd_read(s.chd, uint32_t(hunk), s.hunk_buffer.data()) != CHDERR_NONE) {
      s.cached_hunk = -1;
      *damaged = true;
      return nullptr;
    }
    s.cached_hunk = int32_t(hunk);
  }
  return s.hunk_buffer.data() + offset;
}

}  // namespace

void ISOReader::NoteMediaError(uint32_t lba, const std::string& why) {
  media_error = true;
  if (media_error_reported) return;
  media_error_reported = true;
  // Start-up's disc checks and the drive read the same file through readers
  // of their own: the first of them tells.
  static std::mutex s_lock;
  static std::set<std::string> s_told;
  {
    std::lock_guard<std::mutex> hold(s_lock);
    if (!s_told.insert(bin_path).second) return;
  }
  std::fprintf(stderr, "kestrom: disc image %s: sector %u cannot be read: %s; the drive reports a read error\n",
               bin_path.c_str(), lba, why.c_str());
  std::fflush(stderr);
}

bool ISOReader::ReadRawSectorCHD(uint32_t lba, uint8_t* out) {
  const CHDSpan* span = nullptr;
  bool zero = false, damaged = false;
  media_error = false;
  const uint8_t* frame = chd_frame(*chd_state, lba, &span, &zero, &damaged);
  if (span && !mode_info(span->mode).raw) return false;  // cooked track: no raw sector
  if (zero) {
    std::memset(out, 0, kSectorBytes);
    return true;
  }
  if (damaged) NoteMediaError(lba, chd_last_error(chd_state->chd));
  if (!frame) return false;
  if (span->mode == CHDTrackMode::AUDIO) {
    // The CHD keeps audio samples big-endian; the disc's are little-endian.
    for (uint32_t i = 0; i < kSectorBytes; i += 2) {
      out[i] = frame[i + 1];
      out[i + 1] = frame[i];
    }
  } else {
    std::memcpy(out, frame, kSectorBytes);
  }
  return true;
}

bool ISOReader::ReadSectorCHD(uint32_t lba, uint8_t* out) {
  const CHDSpan* span = nullptr;
  bool zero = false, damaged = false;
  media_error = false;
  const uint8_t* frame = chd_frame(*chd_state, lba, &span, &zero, &damaged);
  if (zero) {
    std::memset(out, 0, kUserBytes);
    return true;
  }
  if (damaged) NoteMediaError(lba, chd_last_error(chd_state->chd));
  if (!frame) return false;
  if (span->mode == CHDTrackMode::AUDIO) {
    uint8_t raw[kSectorBytes];
    if (!ReadRawSectorCHD(lba, raw)) return false;
    std::memcpy(out, raw + mode_info(span->mode).user_offset, kUserBytes);
    return true;
  }
  std::memcpy(out, frame + mode_info(span->mode).user_offset, kUserBytes);
  return true;
}

int32_t ISOReader::CHDSectorCount() const { return chd_state ? chd_state->total_sectors : 0; }

}  // namespace PS1
