// The translation layer at run time: argument strings redirected to
// translated copies below the callee's stack reserve, captured when untranslated, the
// in-place passes over messages, labels and separators, and VRAM patches
// after uploads.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/code_tracking.h"
#include "core/cpu_state.h"
#include "core/memory.h"
#include "mods/mod_host_ports.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_internal.h"

namespace text_xlate {

namespace {

constexpr uint32_t kRamBytes = kRamMask + 1;
constexpr uint32_t kPassPeriod = 512;
constexpr uint32_t kRingSpan = 0x203;  // a scratch copy and its terminator
// The callee's frame may use up to this much below sp; copies start under it
// and grow downward, away from the frame, within an area as deep again
// (four 512-byte copies with their terminators fit).
constexpr uint32_t kCalleeReserve = 0x900;
constexpr uint32_t kScratchDepth = 0x900;
constexpr uint32_t kLowestSp = 0x80001000u;

// [addr, addr + len) lies in the window without leaving its 8 MiB block.
bool range_in_window(uint32_t addr, uint64_t len) {
  const uint64_t last = addr + len - 1;
  return len > 0 && last <= 0xFFFFFFFFull && in_window(addr) && in_window((uint32_t)last) &&
         (addr & ~0x7FFFFFu) == ((uint32_t)last & ~0x7FFFFFu);
}

bool ram_holds(const uint8_t* ram, uint32_t addr, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    if (ram[(addr + i) & kRamMask] != bytes[i]) return false;
  return true;
}

void put(uint8_t* ram, uint32_t addr, uint8_t value) {
  if (in_window(addr)) ram[addr & kRamMask] = value;
}

void put_bytes(uint8_t* ram, uint32_t addr, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) put(ram, addr + (uint32_t)i, bytes[i]);
}

// Tells the code tracking that host code rewrote these RAM bytes, so pages
// of game code that hold text are not taken for changed code.
void bless(uint8_t* ram, uint32_t addr, uint32_t len) {
  const uint32_t offset = addr & kRamMask;
  const uint32_t n = len < kRamBytes - offset ? len : kRamBytes - offset;
  dirty_ram_text_bless(addr & 0x1FFFFFFFu, ram + offset, n);
}

// Writes a terminator after a text: FF FF, a single 00 for nul, or nothing.
void put_terminator(uint8_t* ram, uint32_t addr, Term term) {
  if (term == Term::kFfff) {
    put(ram, addr, 0xFF);
    put(ram, addr + 1, 0xFF);
  } else if (term == Term::kNul) {
    put(ram, addr, 0x00);
  }
}

int label_pass_locked(uint8_t* ram) {
  int pending = 0;
  for (GlyphLabel& label : g_glyph_labels) {
    if (label.patched || label.text.empty() || label.width == 0) continue;
    if (!range_in_window(label.addr, label.width) || !ram_holds(ram, label.addr, label.src)) {
      ++pending;
      continue;
    }
    const std::vector<uint8_t> out = sj_encode_label(label.text, label.width & ~1u);
    if (out.empty()) {
      ++pending;
      continue;
    }
    put_bytes(ram, label.addr, out.data(), out.size());
    bless(ram, label.addr, (uint32_t)out.size());
    label.patched = true;
  }
  return pending;
}

int message_pass_locked(uint8_t* ram) {
  int pending = 0;
  for (MsgInplace& msg : g_msg_inplace) {
    if (msg.patched || msg.text.empty() || msg.src.empty()) continue;
    if (!range_in_window(msg.addr, msg.src.size()) || !ram_holds(ram, msg.addr, msg.src)) {
      ++pending;
      continue;
    }
    std::vector<uint8_t> out = sj_encode_message(msg.text);
    // Whole two-byte characters come off the end until the text fits.
    if (out.size() > msg.src.size()) {
      const size_t over = out.size() - msg.src.size();
      out.resize(out.size() - std::min(out.size(), over + (over & 1)));
    }
    if (out.empty()) {
      msg.patched = true;
      continue;
    }
    if (msg.term != Term::kNone) {
      while (out.size() + 2 <= msg.src.size()) {
        out.push_back(0x40);
        out.push_back(0x81);
      }
    }
    put_bytes(ram, msg.addr, out.data(), out.size());
    put_terminator(ram, msg.addr + (uint32_t)out.size(), msg.term);
    bless(ram, msg.addr, (uint32_t)out.size() + 2);
    msg.patched = true;
  }
  return pending;
}

int separator_pass_locked(uint8_t* ram) {
  int pending = 0;
  for (MsgSep& sep : g_msg_seps) {
    if (sep.done) continue;
    // A full-width space as the message encoder writes it (trail first).
    if (!range_in_window(sep.addr, 2) || ram[sep.addr & kRamMask] != 0x40 ||
        ram[(sep.addr + 1) & kRamMask] != 0x81) {
      ++pending;
      continue;
    }
    put(ram, sep.addr, 0xFF);
    put(ram, sep.addr + 1, 0xFF);
    bless(ram, sep.addr, 2);
    sep.done = true;
  }
  return pending;
}

// A scratch copy written by an earlier redirect (zero slots are unused).
bool in_scratch_ring(uint32_t p) {
  for (const uint32_t r : g_scratch_ring)
    if (r != 0 && r <= p && p - r <= kRingSpan) return true;
  return false;
}

// The string must start at p: after a 00 or an FF FF.
bool starts_string(const uint8_t* ram, uint32_t p) {
  if (!in_window(p - 1)) return false;
  const uint8_t before = ram[(p - 1) & kRamMask];
  if (before == 0x00) return true;
  return before == 0xFF && in_window(p - 2) && ram[(p - 2) & kRamMask] == 0xFF;
}

void capture(const uint8_t* record, uint32_t length, Term term, uint64_t key, uint32_t p, uint32_t pc,
             uint32_t ra) {
  std::lock_guard<std::mutex> lock(g_mtx);
  const auto found = g_inv.find(key);
  if (found != g_inv.end()) {
    CapturedString& c = found->second;
    c.addr = p;
    c.pc = pc;
    c.ra = ra;
    ++c.count;
    return;
  }
  if (g_inv.size() >= kCaptureMax) return;
  CapturedString c{};
  c.stored = (uint8_t)(length < kCaptureBytes ? length : kCaptureBytes);
  std::memcpy(c.bytes, record, c.stored);
  c.length = (uint16_t)length;
  c.addr = p;
  c.pc = pc;
  c.ra = ra;
  c.count = 1;
  c.term = term;
  c.translated = g_table.count(key) != 0;
  g_inv.emplace(key, c);
}

bool allow_nul_controls() {
  static const bool s_allow = [] {
    const char* v = std::getenv("PSX_XLATE_ALLOW_NUL");
    return v && v[0] == '1';
  }();
  return s_allow;
}

// A NUL-ended record holding control bytes other than line feed and 0x10 is
// likely binary data that happens to hash like a table row.
bool has_foreign_controls(const uint8_t* record, uint32_t length) {
  for (uint32_t i = 0; i < length;) {
    const uint8_t b = record[i];
    if (is_lead(b)) {
      if (i + 1 >= length) break;
      if (is_trail(record[i + 1])) {
        i += 2;
        continue;
      }
    }
    if (b != 0x0A && b != 0x10 && b < 0x20) return true;
    ++i;
  }
  return false;
}

// The scratch copy of a translation: the game's line, page and record codes
// in place of the encoder's control bytes.
void scratch_bytes(const std::vector<uint8_t>& encoded, Term term, std::vector<uint8_t>& out) {
  for (const uint8_t b : encoded) {
    if (b == 0x0A) {
      if (term == Term::kFfff) out.insert(out.end(), {0xFE, 0xFF});
    } else if (b == 0x0C) {
      out.insert(out.end(), {0x30, 0xFC});
    } else if (b == 0x0D) {
      out.insert(out.end(), {0x10, 0xFC});
    } else {
      out.push_back(b);
    }
  }
}

// Points register r at a translated copy of its record when the table has
// one. *cursor is where this call's previous copy starts (0 before the
// first); the next one ends below it, so two arguments of one call never
// share a copy. A copy that would leave the scratch area is not made.
void redirect(CPUState* cpu, int r, uint8_t* ram, const uint8_t* record, uint32_t length, Term record_term,
              uint64_t key, uint32_t* cursor) {
  std::string text;
  Term term;
  {
    std::lock_guard<std::mutex> lock(g_mtx);
    const auto found = g_table.find(key);
    if (found == g_table.end()) return;
    text = found->second.text;
    term = found->second.term;
  }
  if (record_term == Term::kNul && !allow_nul_controls() && has_foreign_controls(record, length)) return;
  std::vector<uint8_t> encoded;
  sj_transcode(text, encoded);
  const Term effective = term == Term::kNul ? record_term : term;
  std::vector<uint8_t> out;
  scratch_bytes(encoded, effective, out);

  const uint32_t sp = cpu->gpr[PSX_REG_SP];
  if (out.empty() || out.size() > kRecordMax || sp < kLowestSp) return;
  const uint32_t top = sp - kCalleeReserve;  // nothing of this call's copies at or above it
  const uint32_t size = (uint32_t)out.size();
  const uint32_t span = size + (effective == Term::kFfff ? 2 : 1);
  const uint32_t dest = ((*cursor != 0 ? *cursor : top) - span) & ~7u;
  if (top - dest > kScratchDepth || !range_in_window(dest, span)) return;
  put_bytes(ram, dest, out.data(), size);
  put_terminator(ram, dest + size, effective == Term::kFfff ? Term::kFfff : Term::kNul);
  *cursor = dest;

  g_scratch_ring[g_scratch_pos.fetch_add(1, std::memory_order_relaxed) % kScratchRingSize] = dest;
  cpu->gpr[r] = dest;
  g_hits.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void run_passes(uint8_t* ram) {
  if (g_glyph_pending.load(std::memory_order_relaxed) > 0) {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_glyph_pending = label_pass_locked(ram);
  }
  if (g_msg_inplace_pending.load(std::memory_order_relaxed) > 0) {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_msg_inplace_pending = message_pass_locked(ram);
  }
  if (g_msg_sep_pending.load(std::memory_order_relaxed) > 0) {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_msg_sep_pending = separator_pass_locked(ram);
  }
}

void scan_arguments(CPUState* cpu, uint32_t pc, uint8_t* ram) {
  const bool armed = g_apply_armed.load(std::memory_order_relaxed);
  const bool capture_on = g_capture_on.load(std::memory_order_relaxed);
  uint32_t cursor = 0;
  for (int r = 4; r <= 7; ++r) {
    const uint32_t p = cpu->gpr[r];
    if (!in_window(p) || !sj_first_byte_textish(ram[p & kRamMask]) || in_scratch_ring(p)) continue;
    uint8_t record[kRecordMax];
    uint32_t length = 0;
    Term term = Term::kNul;
    if (!sj_read_record(ram, p, record, &length, &term)) continue;
    const uint64_t key = source_key(record, length);
    if (capture_on && starts_string(ram, p) && sj_capture_worthy(record, length))
      capture(record, length, term, key, p, pc, cpu->gpr[PSX_REG_RA]);
    if (armed) redirect(cpu, r, ram, record, length, term, key, &cursor);
  }
}

int vram_patches_apply_locked(int x, int y, int w, int h, bool force) {
  // Video memory is the GPU's, above this library: start-up fills the table.
  const KestromV4::ModHostPorts& gpu = KestromV4::mod_host_ports();
  int applied = 0;
  for (VramPatch& patch : g_vram_patches) {
    if (!force && (patch.x < x || patch.y < y || patch.x + patch.w > x + w || patch.y + patch.h > y + h)) continue;
    bool matches = true;
    for (int row = 0; row < patch.h && matches; ++row)
      for (int col = 0; col < patch.w && matches; ++col)
        matches = gpu.vram_read(patch.x + col, patch.y + row) == patch.expected[(size_t)row * patch.w + col];
    if (!matches) continue;
    for (int row = 0; row < patch.h; ++row)
      for (int col = 0; col < patch.w; ++col)
        gpu.vram_write(patch.x + col, patch.y + row, patch.replacement[(size_t)row * patch.w + col]);
    ++patch.applied;
    ++applied;
  }
  return applied;
}

}  // namespace text_xlate

using namespace text_xlate;

bool text_xlate_wants_calls(void) {
  return g_apply_armed.load(std::memory_order_relaxed) || g_capture_on.load(std::memory_order_relaxed);
}

void text_xlate_on_dispatch(CPUState* cpu, uint32_t pc) {
  if (!text_xlate_wants_calls()) return;
  uint8_t* ram = memory_get_ram_ptr();
  if (!ram) return;
  const uint64_t n = g_calls.fetch_add(1, std::memory_order_relaxed);
  if (g_apply_armed.load(std::memory_order_relaxed) && n % kPassPeriod == 0) run_passes(ram);
  scan_arguments(cpu, pc, ram);
}

void text_xlate_vram_upload(int x, int y, int w, int h) {
  if (g_vram_patch_n.load(std::memory_order_relaxed) <= 0 || !g_apply_armed.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(g_mtx);
  vram_patches_apply_locked(x, y, w, h, false);
}
