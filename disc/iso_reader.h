#pragma once
// Sector access to a PlayStation disc image: a cue sheet with its binary
// files, a single raw (2,352-byte) or cooked (2,048-byte) image, or a CHD
// archive. LBA 0 is the first sector of the first data file (disc time
// 00:02:00). Read-only ISO 9660 access sits on the same class.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disc/bin_stream.h"
#include "disc/cue_sheet.h"

namespace PS1 {

struct CDTrack {
  int32_t number = 0;
  bool is_audio = false;
  int32_t start_lba = 0;   // INDEX 01
  int32_t pregap_lba = 0;  // INDEX 00, or start_lba without one
};

// One data file of a file image, in LBA order.
struct BinSegment {
  std::string path;
  BinStream stream;  // open for the reader's life
  uint32_t start_lba = 0;
  uint32_t sector_count = 0;
  bool raw = false;  // 2,352-byte sectors; false = 2,048-byte sectors
};

// Track modes in the order of the CHD TYPE words.
enum class CHDTrackMode : uint8_t {
  MODE1,
  MODE1_RAW,
  MODE2,
  MODE2_FORM1,
  MODE2_FORM2,
  MODE2_FORM_MIX,
  MODE2_RAW,
  AUDIO,
};

// A run of consecutive LBAs stored (or, for a pregap the CHD does not hold,
// not stored and read as zeros) in a CHD.
struct CHDSpan {
  uint32_t start_lba = 0;
  uint32_t frame_count = 0;
  uint64_t chd_frame = 0;  // frame index inside the CHD where the span begins
  CHDTrackMode mode = CHDTrackMode::MODE1;
  bool stored = true;
};

// CHD handle, hunk cache (hunk_bytes, frames_per_hunk = hunk_bytes / 2,448,
// cached_hunk, total_sectors, hunk_buffer) and spans; defined with the CHD
// branch in disc/iso_reader_chd.cpp.
struct CHDState;
struct CHDStateDeleter {
  void operator()(CHDState* state) const;  // closes the handle, frees the buffers
};

struct ISOFileEntry {
  std::string name;  // identifier up to the first ';'; "." / ".." for 0x00 / 0x01
  uint32_t lba = 0;
  uint32_t size = 0;
  bool is_directory = false;
};

// Where the 2,048 user-data bytes of a raw 2,352-byte sector begin: 16 for a
// Mode 1 sector (sync pattern and mode byte 1), else 24 (a Mode 2 sector,
// after its subheader). `header` holds the sector's first 16 bytes.
uint32_t RawUserDataOffset(const uint8_t* header);

class ISOReader {
 public:
  ISOReader();
  ~ISOReader();
  ISOReader(const ISOReader&) = delete;
  ISOReader& operator=(const ISOReader&) = delete;

  // Closes any current image, then opens `path` (UTF-8). On failure the
  // reader is closed and GetError() names the file and the reason.
  bool Open(const std::string& path);
  // Opens the disc a cue sheet at `path` describes, from the sheet already
  // read from it. This is the rule that decides whether a cue sheet can be
  // mounted: disc path resolution asks it too, so that it never chooses a
  // sheet that the reader would then refuse.
  bool OpenCue(const std::string& path, const KestromV4::CueSheet& sheet);
  void Close();
  bool IsOpen() const { return open; }
  // Why the last Open failed ("<file>: <reason>"); empty after a success.
  const std::string& GetError() const { return error; }

  bool ReadSector(uint32_t lba, uint8_t* out);     // 2,048 user-data bytes
  bool ReadRawSector(uint32_t lba, uint8_t* out);  // 2,352 raw bytes
  // The 2,352 raw bytes where a data file's read-ahead window holds them,
  // read there first when the read continues the previous one; null when
  // they cannot be had in place (a CHD, 2,048-byte sectors, another read):
  // ReadRawSector copies them then. The bytes stay while
  // HoldsRawSector answers true for every later read of this reader.
  const uint8_t* PeekRawSector(uint32_t lba);
  bool HoldsRawSector(uint32_t lba) const;
  // Whether the latest failed sector read failed because the image holds the
  // sector but cannot deliver it (a CHD hunk that does not decode), rather
  // than because no track holds it. The first such failure of a file is
  // reported on standard error, once a process, naming the file and the
  // sector.
  bool ReadFailedOnMedia() const { return media_error; }
  // 12-byte Q subchannel generated from the track list; *generated = true.
  bool ReadSubChannelQ(uint32_t lba, uint8_t* out, bool* generated);

  const BinSegment* SegmentForLBA(uint32_t lba) const;
  int32_t GetSectorCount() const;
  int32_t TrackCount() const { return static_cast<int32_t>(tracks.size()); }
  int32_t TrackStartLBA(int32_t n) const;
  int32_t TrackPregapLBA(int32_t n) const;
  bool TrackIsAudio(int32_t n) const;
  std::string GetVolumeID() const { return volume_id; }
  std::string GetBinPath() const { return bin_path; }
  void GetRootDirectory(uint32_t* lba, uint32_t* size) const;

  // ISO 9660 (disc/iso_reader_iso9660.cpp).
  bool ParseVolumeDescriptor();
  // `record` must hold at least the record length given in its first byte.
  static bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& entry);
  static uint32_t Read733(const uint8_t* bytes);
  std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
  std::vector<ISOFileEntry> ListFiles(const std::string& dir);
  bool FindFile(const std::string& path, ISOFileEntry& entry);
  uint64_t ReadFile(const std::string& path, uint8_t* out, uint64_t max);
  uint64_t GetFileSize(const std::string& path);

 private:
  const CDTrack* FindTrack(int32_t n) const;
  // The data files of a single image (sheet null) or of a cue sheet, and
  // the track table.
  bool OpenFiles(const std::string& path, const KestromV4::CueSheet* sheet);
  // Marks the reader open and reads the volume descriptor, if any.
  void FinishOpen();
  bool Fail(std::string message);  // records the error, closes, returns false

  // CHD branch (disc/iso_reader_chd.cpp). OpenCHD fills chd_state, tracks
  // and bin_path, or records the error and returns false; Open then marks
  // the reader open and parses the volume descriptor.
  bool OpenCHD(const std::string& path);
  bool ReadRawSectorCHD(uint32_t lba, uint8_t* out);
  bool ReadSectorCHD(uint32_t lba, uint8_t* out);
  int32_t CHDSectorCount() const;
  // Marks the latest read as failed on the image, reporting the first.
  void NoteMediaError(uint32_t lba, const std::string& why);

  bool open = false;
  std::string volume_id;
  std::string bin_path;
  uint32_t root_lba = 0;
  uint32_t root_size = 0;
  std::vector<CDTrack> tracks;
  std::vector<BinSegment> segments;
  std::unique_ptr<CHDState, CHDStateDeleter> chd_state;
  std::string error;
  bool media_error = false;
  bool media_error_reported = false;
};

}  // namespace PS1
