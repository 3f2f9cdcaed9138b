// Native-wide backdrops: widened x at configured store sites, the parallax
// recogniser behind the interpreter's automatic widening, the backdrop value
// and the ring of decisions.
#include "gpu/ws_backdrop.h"

#include <algorithm>
#include <cstdlib>

#include "core/diag_text.h"
#include "core/exec_hooks.h"
#include "core/frame_count.h"
#include "gpu/ws_config.h"
#include "gpu/ws_hud_tags.h"
#include "gpu/ws_mode.h"
#include "gpu/ws_sites.h"
#include "gpu/ws_viewport.h"

// Decides how far background x coordinates move outwards when the picture is wider than 4:3.
// Configured store addresses take one path: their x is scaled about the display centre. The other
// path is automatic: a window of MIPS words is searched for a division of a layer position, the
// copy and the constant add that follow it are given opposite sides, and the value at each is then
// moved by the shared margin. Decisions on that second path go into a ring that can be printed as
// JSON.
int ws_backdrop_site_n = 0;
int g_ws_bd_from_interp = 0;
int g_ws_bd_margin = 0;
uint32_t g_ws_backdrop_lo = 0;
uint32_t g_ws_backdrop_hi = 0;

namespace {

WsBackdropRingEntry s_bd_ring[kWsBackdropRingSize];
// Counts every record written and is reduced modulo the ring size only on access, so it gives both
// the next slot and the total.
uint32_t s_bd_ring_seq = 0;

// ---- instruction fields ----
inline uint32_t op_of(uint32_t w) { return w >> 26; }
inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t funct_of(uint32_t w) { return w & 63; }
inline uint32_t imm_of(uint32_t w) { return w & 0xFFFF; }
inline bool special(uint32_t w, uint32_t funct) { return op_of(w) == 0 && funct_of(w) == funct; }

enum : uint32_t {
  kSra = 0x03,
  kJr = 0x08,
  kJalr = 0x09,
  kMfhi = 0x10,
  kMult = 0x18,
  kAddu = 0x21,
  kSubu = 0x23,
  kOr = 0x25,
  kOpAddi = 0x08,
  kOpAddiu = 0x09,
  kOpOri = 0x0D,
  kOpLui = 0x0F,
  kOpLh = 0x21,
  kOpLhu = 0x25,
};

// The layer's position field the camera divide reads (a halfword at this
// offset of the layer record).
constexpr uint32_t kLayerFieldOffset = 374;
constexpr int kLookBack = 32, kLookAhead = 16, kTailWords = 8, kMaxRecords = 32;

// Opcodes 1 to 7 are the MIPS branches and jumps, 0x14 to 0x17 the branch-likely forms; JR and
// JALR are told apart by their function field.
bool branch_or_jump(uint32_t w) {
  const uint32_t op = op_of(w);
  return (op >= 1 && op <= 7) || (op >= 0x14 && op <= 0x17) || special(w, kJr) || special(w, kJalr);
}

// LUI h, 0x6666; ORI h, h, 0x6667 (one fifth in 32-bit fixed point) and a
// halfword load into o from the layer field, all within the words before m.
bool divide_setup_before(const uint32_t* win, int m, uint32_t h, uint32_t o) {
  // The three instructions may come in any order, since each only sets its own flag. The search is
  // cut off at the window start, so a window that begins too late finds no match.
  bool lui = false, ori = false, load = false;
  for (int i = std::max(0, m - kLookBack); i < m; i++) {
    const uint32_t w = win[i];
    lui |= op_of(w) == kOpLui && rt_of(w) == h && imm_of(w) == 0x6666;
    ori |= op_of(w) == kOpOri && rs_of(w) == h && rt_of(w) == h && imm_of(w) == 0x6667;
    load |= (op_of(w) == kOpLh || op_of(w) == kOpLhu) && rt_of(w) == o && imm_of(w) == kLayerFieldOffset;
  }
  return lui && ori && load;
}

// Index of the SRA v, t, 5 that follows MFHI t within the words after the
// MULT at m (no branch between), or -1; v through out.
int shifted_quotient(const uint32_t* win, int n, int m, uint32_t* v) {
  // With the multiplier 0x66666667 the high word is about two fifths of the input, and the shift
  // by 5 makes that a division by 80: 800 gives 320, then 10.
  int t = -1;
  for (int i = m + 1; i < n && i <= m + kLookAhead; i++) {
    const uint32_t w = win[i];
    if (branch_or_jump(w)) return -1;
    if (t < 0 && special(w, kMfhi)) {
      t = (int)rd_of(w);
    } else if (t >= 0 && special(w, kSra) && rt_of(w) == (uint32_t)t && ((w >> 6) & 31) == 5) {
      *v = rd_of(w);
      return i;
    }
  }
  return -1;
}

struct Record {
  uint32_t address;
  int kind, offset;
};

// The first record for an address wins, and records past the table's capacity are dropped.
void add_record(Record* table, int* n, uint32_t address, int kind, int offset) {
  for (int i = 0; i < *n; i++)
    if (table[i].address == address) return;
  if (*n < kMaxRecords) table[(*n)++] = {address, kind, offset};
}

// After the shift: the copy of the value (E, its destination F) and the
// first constant added to it (D, immediate w).
void record_copy_and_add(const uint32_t* win, int n, int s, uint32_t v, uint32_t base, Record* table, int* count) {
  // The value is followed through register adds and subtracts by renaming v, while f keeps the
  // copy's register, so the constant may be added to either one. With a base of 0x80010000, a copy
  // at index 20 and an add of -320 at index 22 give 0x80010050 kind 2 and 0x80010058 kind 1, both
  // with offset 320.
  int e = -1, d = -1;
  uint32_t f = 0;
  int32_t imm = 0;
  for (int i = s + 1; i < n && i <= s + kTailWords && (e < 0 || d < 0); i++) {
    const uint32_t w = win[i], rs = rs_of(w), rt = rt_of(w);
    const bool addu = special(w, kAddu), orr = special(w, kOr);
    if (e < 0 && (addu || orr) && ((rs == v && rt == 0) || (rt == v && rs == 0))) {
      e = i;
      f = rd_of(w);
    } else if (addu && ((rs == v && rt != 0) || (rt == v && rs != 0))) {
      v = rd_of(w);
    } else if (special(w, kSubu) && (rs == v || rt == v)) {
      v = rd_of(w);
    } else if (d < 0 && (op_of(w) == kOpAddi || op_of(w) == kOpAddiu) && (rs == v || (e >= 0 && rs == f))) {
      d = i;
      imm = (int16_t)imm_of(w);
    }
  }
  if (e < 0 || d < 0 || imm == 0) return;
  const int magnitude = std::abs(imm);
  // Kind 1 marks the smaller x of the pair and kind 2 the larger. A negative constant makes the
  // copy the larger one, so the kinds swap with the sign.
  add_record(table, count, base + 4u * (uint32_t)e, imm < 1 ? 2 : 1, magnitude);
  add_record(table, count, base + 4u * (uint32_t)d, imm < 1 ? 1 : 2, magnitude);
}

bool auto_backdrop_now(void) { return ws_auto_backdrop_on_cfg && ws_mode == 2 && !gpu_ws_present_native_43(); }

}  // namespace

// Replaces the whole list, keeping at most 16 addresses without their segment bits; a null list or
// a count below 1 empties it. The hooks are refreshed last, once list and count agree.
void psx_ws_set_backdrop_sites(const uint32_t* list, int n) {
  g_ws_config.backdrop_sites.clear();
  if (list && n > 0)
    for (int i = 0; i < std::min(n, 16); i++) g_ws_config.backdrop_sites.push_back(list[i] & 0x1FFFFFFFu);
  ws_backdrop_site_n = (int)g_ws_config.backdrop_sites.size();
  exec_hooks_refresh();
}

int psx_ws_is_backdrop_site(uint32_t address) {
  const uint32_t a = address & 0x1FFFFFFFu;
  for (uint32_t site : g_ws_config.backdrop_sites)
    if (site == a) return 1;
  return 0;
}

int32_t psx_ws_backdrop_x(int32_t x) {
  // Only the low halfword counts, read as signed: 0xFFF0 becomes -16.
  x = (int16_t)x;
  if (gpu_ws_present_native_43()) return x;
  const int32_t w = ws_disp_w(), c = ws_disp_x() + w / 2;
  // A 320-pixel display with an offset of 40 uses the ratio 400 / 320. The width test keeps a zero
  // width from becoming the denominator.
  if (ws_mode == 2) return w > 0 ? ws_scale_about(x, c, w + 2 * ws_nw_offset(), w) : x;
  if (ws_xnum != ws_xden) return ws_scale_about(x, c, ws_xnum, ws_xden);
  return x;
}

int psx_ws_backdrop_preload(void) { return auto_backdrop_now() ? 1 : 0; }

int psx_ws_backdrop_kind_at(int count, const uint32_t* window, uint32_t window_base, uint32_t target, int* offset) {
  Record table[kMaxRecords];
  int n = 0;
  for (int m = 0; window && m < count; m++) {
    const uint32_t w = window[m];
    // A register multiplied by itself cannot hold both the constant and the layer position.
    if (!special(w, kMult) || rs_of(w) == rt_of(w)) continue;
    // The constant may be in either operand, so both orders are tried.
    if (!divide_setup_before(window, m, rs_of(w), rt_of(w)) && !divide_setup_before(window, m, rt_of(w), rs_of(w)))
      continue;
    uint32_t v = 0;
    const int s = shifted_quotient(window, count, m, &v);
    if (s >= 0) record_copy_and_add(window, count, s, v, window_base, table, &n);
  }
  // Addresses are compared in full, so target must use the same segment form as window_base.
  for (int i = 0; i < n; i++) {
    if (table[i].address != target) continue;
    if (offset) *offset = table[i].offset;
    return table[i].kind;
  }
  if (offset) *offset = 0;
  return 0;
}

int32_t psx_ws_backdrop_value(int32_t value, int add_side, int offset) {
  const int from_interp = g_ws_bd_from_interp;
  // The flag covers one call only and is cleared before the early return, so it cannot carry over
  // to a later value.
  g_ws_bd_from_interp = 0;
  if (!auto_backdrop_now()) return value;
  const int32_t m = g_ws_bd_margin;
  int32_t result = value;
  // A negative margin replaces the value with an extreme, 0x7FFF or 0. A margin of 40 turns 100
  // into 140 on the add side and 60 on the other; zero changes nothing but can still be noted.
  if (m < 0) result = add_side ? 0x7FFF : 0;
  else if (m > 0) result = add_side ? value + m : value - m;
  if (!from_interp)
    psx_ws_backdrop_ring_note(0, add_side ? 2 : 1, std::abs(offset), value, result, 0, 0, 0, 0, 0);
  return result;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int offset, int32_t input, int32_t result, int32_t ext,
                               int32_t camera, int32_t count, uint32_t base, uint32_t dl) {
  s_bd_ring[s_bd_ring_seq % kWsBackdropRingSize] = {
      (uint32_t)s_frame_count, pc, input, result, base, dl, kind, offset, ext, camera, count};
  s_bd_ring_seq++;
}

int psx_ws_backdrop_ring_json(char* buf, int size) {
  DiagText t(buf, size);
  const uint32_t seq = s_bd_ring_seq;
  const int n = (int)std::min<uint32_t>(seq, kWsBackdropRingSize);
  t.add("\"seq\":%u,\"n\":%d,\"ents\":[", seq, n);
  for (int i = 0; i < n && t.room() >= 200; i++) {
    // Entries come out oldest first: after 600 records, 512 remain and reading starts at slot 88.
    // The loop stops early when the buffer runs short, so the list can hold fewer entries than the
    // printed n.
    const WsBackdropRingEntry& e = s_bd_ring[(seq - (uint32_t)n + (uint32_t)i) % kWsBackdropRingSize];
    t.add("%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,\"cnt\":%d,"
          "\"base\":\"%08x\",\"dl\":\"%08x\"}",
          i == 0 ? "" : ",", e.frame, e.pc, e.kind, e.offset, (int)(int16_t)e.input, (int)(int16_t)e.result, e.ext,
          e.camera, e.count, e.base, e.dl);
  }
  t.add("]");
  return t.len;
}
