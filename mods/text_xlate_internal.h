#pragma once
// The translation layer's shared state and its building blocks: the tables
// loaded from the `translations` folder, the capture store, the value parsers,
// the Shift-JIS encoders and the reader of strings in guest RAM. Every table,
// list and the capture store are guarded by g_mtx; the flags and pending
// counters are also read without it as quick filters.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct CPUState;

namespace text_xlate {

// How a text record ends in guest memory.
enum class Term : uint8_t { kNone = 0, kNul = 1, kFfff = 2 };

struct TableEntry {
  std::string text;  // UTF-8
  Term term;
};

struct MsgInplace {
  uint32_t addr;
  std::vector<uint8_t> src;
  std::string text;
  Term term;
  bool patched;
};

struct GlyphLabel {
  uint32_t addr;
  uint32_t width;
  std::vector<uint8_t> src;
  std::string text;
  bool patched;
};

struct VramPatch {
  int x, y, w, h;
  std::vector<uint16_t> expected;     // w*h pixels, row-major
  std::vector<uint16_t> replacement;  // w*h pixels
  uint64_t applied;
};

struct MsgSep {
  uint32_t addr;
  bool done;
};

constexpr uint32_t kCaptureBytes = 96;
constexpr size_t kCaptureMax = 60000;
constexpr uint32_t kRecordMax = 512;
constexpr uint32_t kScratchRingSize = 32;

// One untranslated string seen in an argument register.
struct CapturedString {
  uint8_t bytes[kCaptureBytes];
  uint8_t stored;   // min(length, 96)
  uint16_t length;  // full length, at most 512
  uint32_t addr;    // where it was last seen
  uint32_t pc;      // the function being entered then
  uint32_t ra;      // that call's return address
  uint64_t count;
  Term term;
  bool translated;  // its key is in g_table
};

extern std::mutex g_mtx;
extern std::string g_lang;
extern std::string g_dir;
extern std::atomic<bool> g_capture_on;
extern std::atomic<bool> g_apply_armed;
extern std::unordered_map<uint64_t, TableEntry> g_table;
extern std::vector<MsgInplace> g_msg_inplace;
extern std::vector<GlyphLabel> g_glyph_labels;
extern std::vector<VramPatch> g_vram_patches;
extern std::vector<MsgSep> g_msg_seps;
extern std::atomic<int> g_glyph_pending;
extern std::atomic<int> g_vram_patch_n;
extern std::atomic<int> g_msg_inplace_pending;
extern std::atomic<int> g_msg_sep_pending;
extern std::atomic<uint64_t> g_calls;
extern std::atomic<uint64_t> g_hits;
extern std::unordered_map<uint64_t, CapturedString> g_inv;
extern uint32_t g_scratch_ring[kScratchRingSize];
extern std::atomic<uint32_t> g_scratch_pos;

// Rebuilds every table from the table files; the caller holds g_mtx.
void load_tables_locked();

// Applies the VRAM patches that lie wholly inside the rectangle (every one
// when force) and still show their expected pixels; the number applied.
// The caller holds g_mtx.
int vram_patches_apply_locked(int x, int y, int w, int h, bool force);
// The label, message and separator passes over `ram` (2 MiB), each while
// something of its kind is pending; each takes g_mtx for its whole length.
void run_passes(uint8_t* ram);
// The argument scan of one dispatch over a0-a3: capture and redirect.
void scan_arguments(CPUState* cpu, uint32_t pc, uint8_t* ram);

// Value parsers of the table files: pairs of hexadecimal digits, nothing
// else (any other character empties the result; an odd last digit is
// ignored); halfwords take the first byte of each pair as their low half
// and need an even, non-zero byte count.
std::vector<uint8_t> hex_to_bytes(std::string_view text);
std::vector<uint16_t> hex_to_halfwords(std::string_view text);

// The 64-bit key of a Shift-JIS source string (FNV-1a over its bytes from
// the start value 0x14650FB0739D0383).
uint64_t source_key(const uint8_t* bytes, size_t length);

// Appends the Shift-JIS form of a UTF-8 text: two bytes per character, lead
// first (trail first when PSX_XLATE_LE starts with '1'), with line feed, form
// feed and carriage return kept as single bytes.
void sj_transcode(std::string_view text, std::vector<uint8_t>& out);
// The same with the byte order given.
void sj_transcode_order(std::string_view text, std::vector<uint8_t>& out, bool trail_first);
// The in-place encoders (trail byte first). Messages: line feed FE FF, form
// feed 30 FC, carriage return 10 FC. Labels: whole characters while they fit
// in `limit` bytes, then 40 81 while two more bytes fit.
std::vector<uint8_t> sj_encode_message(std::string_view text);
std::vector<uint8_t> sj_encode_label(std::string_view text, uint32_t limit);

// Guest window: physical addresses below 8 MiB in any segment; their bytes
// are the 2 MiB of RAM, mirrored.
constexpr uint32_t kRamMask = 0x1FFFFF;
inline bool in_window(uint32_t addr) { return (addr & 0x1F800000u) == 0; }
inline bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Printable ASCII, half-width katakana or a Shift-JIS lead byte.
inline bool sj_first_byte_textish(uint8_t b) {
  return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF) || is_lead(b);
}
// Reads the string at p (out holds up to 512 bytes): false unless it ends
// within 512 bytes and holds at least two double-byte or three text
// characters. The terminator is not part of the record.
bool sj_read_record(const uint8_t* ram, uint32_t p, uint8_t* out, uint32_t* length, Term* term);
// Whether a record looks like game text worth listing for translators.
bool sj_capture_worthy(const uint8_t* bytes, uint32_t length);

}  // namespace text_xlate
