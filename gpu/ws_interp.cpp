// Widescreen sites as the interpreter meets them: configured instructions
// whose results the widescreen layer decides, and the automatic scans of the
// surrounding code (cached per pc, code generation and instruction word).
#include <algorithm>
#include <cstring>

#include "gpu/ws_interp.h"

#include "core/code_tracking.h"
#include "core/cpu_state.h"
#include "core/exec_hooks.h"
#include "core/memory.h"
#include "gpu/ws_aspect_cone.h"
#include "gpu/ws_backdrop.h"
#include "gpu/ws_sites.h"

namespace {

enum : uint32_t {
  kPhysMask = 0x1FFFFFFFu,
  kCacheSlots = 8192,
  kWindowBack = 512,  // bytes scanned before the instruction
  // The words are 128 before the instruction (512 bytes), the instruction itself and 128 after it.
  // The backdrop window has one word more.
  kCullWindowWords = 257,
  kBackdropWindowWords = 258,
  kScratchCamera = 0x1F800174u,
  kRegS0 = 16,
  kRegS4 = 20,
  kRegS7 = 23,
};

// A cached decision holds only while pc, code generation and instruction word all match; any
// difference leads to a new scan. The word is part of the key so that changed code at the same pc
// is not judged by an old scan.
struct CullBranchSlot {
  uint32_t pc;
  uint32_t gen;
  uint32_t word;
  uint8_t decision;
};
struct BackdropSlot {
  uint32_t pc;
  uint32_t gen;
  uint32_t word;
  int8_t kind;
  int16_t offset;
};

// The two caches share a slot type but store different answers, one about the surrounding function
// and one about a single branch, so they must stay separate.
CullBranchSlot s_cull_cache[kCacheSlots];    // ws_cull_site: SLTI/SLTIU functions
CullBranchSlot s_branch_cache[kCacheSlots];  // BLTZ decisions
BackdropSlot s_backdrop_cache[kCacheSlots];
// Scratch space that each scan overwrites. ws_cull_site and ws_bltz share it, so a scan's answer
// has to be taken before the next fill.
uint32_t s_cull_window[kCullWindowWords];
uint32_t s_backdrop_window[kBackdropWindowWords];

// Copying the bytes avoids alignment and aliasing trouble when reading a word from a byte array.
inline uint32_t load_word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Direct-mapped, with kCacheSlots a power of two: instructions 32768 bytes apart use the same slot
// and replace each other, which costs a new scan but gives no wrong answer.
inline uint32_t slot_of(uint32_t pc) { return (pc >> 2) & (kCacheSlots - 1); }

// The RAM offset the scans read for pc. Code in a RAM mirror is the RAM it
// mirrors; any other address (the BIOS among them) is reduced the same way,
// so no scan reads outside RAM.
inline uint32_t ram_offset(uint32_t pc) { return pc & kPhysMask & PSX_RAM_MASK & ~3u; }

// Copies up to max_words RAM words from kWindowBack bytes before pc (clipped
// to both ends of RAM) into out; returns the count and, through index, the
// position of pc's word in the window.
int fill_window(uint32_t pc, uint32_t* out, uint32_t max_words, int* index) {
  const uint32_t off = ram_offset(pc);
  // Code at offset 0x10200 starts the window at 0x10000 and gets index 128. At offset 0x40 the
  // window starts at 0 and the index is 16, so callers must use the index and not assume a fixed
  // position.
  const uint32_t start = off >= kWindowBack ? off - kWindowBack : 0;
  const uint32_t n = std::min<uint32_t>(max_words, (PSX_RAM_SIZE - start) / 4);
  for (uint32_t i = 0; i < n; i++) out[i] = load_word(ram + start + 4 * i);
  *index = (int)((off - start) / 4);
  return (int)n;
}

inline int32_t simm16(uint32_t word) { return (int32_t)(int16_t)(word & 0xFFFF); }

// Carries out the whole instruction when it is a backdrop site: it computes the input, asks for
// the replacement value, writes the destination register and returns true. False means that no
// register was touched and the instruction still has to run normally.
bool ws_backdrop(CPUState* ctx, uint32_t pc, uint32_t word) {
  if (!psx_ws_backdrop_preload()) return false;
  BackdropSlot& slot = s_backdrop_cache[slot_of(pc)];
  if (slot.pc != pc || slot.gen != g_dirty_ram_code_gen || slot.word != word) {
    int index = 0;
    const int n = fill_window(pc, s_backdrop_window, kBackdropWindowWords, &index);
    int offset = 0;
    const uint32_t base = (pc & ~3u) - 4u * (uint32_t)index;  // the window in pc's own segment
    const int kind = n > 0 ? psx_ws_backdrop_kind_at(n, s_backdrop_window, base, pc, &offset) : 0;
    slot = {pc, g_dirty_ram_code_gen, word, (int8_t)kind, (int16_t)offset};
  }
  if (slot.kind == 0) return false;
  uint32_t* r = ctx->gpr;
  const uint32_t op = word >> 26;
  const uint32_t rs = (word >> 21) & 31;
  const uint32_t rt = (word >> 16) & 31;
  const bool immediate = op == 0x08 || op == 0x09;
  // For ADDI and ADDIU the input is the finished sum. For the register forms it is rt, or rs when
  // rt is register 0, which treats the instruction as a move.
  const int32_t input =
      immediate ? (int32_t)(r[rs] + (uint32_t)simm16(word)) : (int32_t)(rt != 0 ? r[rt] : r[rs]);
  g_ws_bd_from_interp = 1;
  const int32_t result = psx_ws_backdrop_value(input, slot.kind == 2, slot.offset);
  const uint32_t dest = immediate ? rt : (word >> 11) & 31;
  r[dest] = (uint32_t)result;
  // The destination may be register 0, which must read as zero on MIPS.
  r[0] = 0;
  const int32_t ext = (int16_t)(r[kRegS7] & 0xFFFF);
  const int32_t camera = (int32_t)ctx->read32(kScratchCamera) >> 16;
  const int32_t count = (int32_t)ctx->read8(r[kRegS0] + 3);
  psx_ws_backdrop_ring_note(pc, slot.kind, slot.offset, input, result, ext, camera, count, r[kRegS4],
                            r[kRegS0]);
  // The index starts at 1: a value of 1 reads the word at s4 + 4 and 2 the word at s4 + 8. Outside
  // 1 to 256 the table is not read and the previous backdrop range stays in place.
  if (ext >= 1 && ext <= 256) {
    g_ws_backdrop_lo = r[kRegS4];
    g_ws_backdrop_hi = r[kRegS4] + 0x400u + ctx->read32(r[kRegS4] + 4 + (uint32_t)(ext - 1) * 4);
  }
  return true;
}

// The filter only rejects quickly; a hit still needs one of the exact tests. At a bias site the
// margin is added to the normal sum, so 100 + 16 with a margin of 50 gives 166. False leaves out
// unwritten.
bool ws_addi(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out) {
  if (!ws_site_filter_hit(pc)) return false;
  if (ws_angle_n > 0 && psx_ws_angle_site(pc, word, out)) return true;
  if (ws_explicit_bias_n > 0 && psx_ws_is_cull_bias_site(pc)) {
    *out = ctx->gpr[(word >> 21) & 31] + (uint32_t)simm16(word) + (uint32_t)psx_ws_activation_margin();
    return true;
  }
  return false;
}

// The configured SLTI sites, in the order their kinds are asked.
bool ws_slti_site(CPUState* ctx, uint32_t pc, uint32_t word, int32_t v, int32_t imm, uint32_t* out) {
  // The unmodified comparison result, passed to the cone and keep tests along with the
  // instruction. The first kind that accepts the site decides, so moving a test changes the
  // outcome for an address listed under two kinds.
  const uint32_t plain = v < imm ? 1u : 0u;
  if (ws_aspect_cone_n > 0 && psx_ws_aspect_cone_site(ctx, pc, word, plain, out)) return true;
  if (ws_cull_keep_n > 0 && psx_ws_cull_keep_site(pc, word, plain, out)) return true;
  if (ws_explicit_depth_n > 0 && psx_ws_is_cull_depth_site(pc)) {
    *out = v < psx_ws_depth_bound(imm) ? 1u : 0u;
    return true;
  }
  if (ws_explicit_slti_lower_n > 0 && psx_ws_is_cull_slti_lower_site(pc)) {
    *out = psx_ws_cull_slti_lower(v, word);
    return true;
  }
  if (ws_explicit_slti_n > 0 && psx_ws_is_cull_slti_site(pc)) {
    *out = psx_ws_cull_slti(v, imm);
    return true;
  }
  return false;
}

bool ws_slti(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out) {
  const int32_t v = (int32_t)ctx->gpr[(word >> 21) & 31];
  const int32_t imm = simm16(word);
  if (ws_site_filter_hit(pc) && ws_slti_site(ctx, pc, word, v, imm, out)) return true;
  // Reached only when no configured site took the instruction. The switch and the immediate are
  // tested first because ws_cull_site may have to scan the code around pc.
  if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc)) {
    *out = psx_ws_cull_slti(v, imm);
    return true;
  }
  return false;
}

// The configured SLTIU sites, in the order their kinds are asked.
bool ws_sltiu_site(uint32_t pc, uint32_t word, uint32_t v, int32_t imm, uint32_t* out) {
  // SLTIU sign-extends its immediate and then compares unsigned, so an immediate of 0xFFFF acts as
  // 0xFFFFFFFF.
  const uint32_t plain = v < (uint32_t)imm ? 1u : 0u;
  if (ws_cull_keep_n > 0 && psx_ws_cull_keep_site(pc, word, plain, out)) return true;
  if (ws_explicit_depth_n > 0 && psx_ws_is_cull_depth_site(pc)) {
    *out = v < (uint32_t)psx_ws_depth_bound(imm) ? 1u : 0u;
    return true;
  }
  if (ws_explicit_vxrange_n > 0 && psx_ws_is_cull_vxrange_site(pc)) {
    *out = psx_ws_cull_vxrange(v, (uint32_t)imm);
    return true;
  }
  // The bound grows by two margins because a single unsigned test covers both screen sides. With
  // an immediate of 320 and a margin of 50, the test is v < 420; if a bias site has already added
  // 50, that accepts positions from -50 to 369.
  if (ws_explicit_range_n > 0 && psx_ws_is_cull_range_site(pc)) {
    *out = v < (uint32_t)(imm + 2 * psx_ws_activation_margin()) ? 1u : 0u;
    return true;
  }
  return false;
}

bool ws_sltiu(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out) {
  const uint32_t v = ctx->gpr[(word >> 21) & 31];
  // The automatic path uses the zero-extended immediate, while configured sites get the
  // sign-extended one. The two agree below 0x8000.
  const uint32_t zimm = word & 0xFFFF;
  if (ws_site_filter_hit(pc) && ws_sltiu_site(pc, word, v, simm16(word), out)) return true;
  if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm((int32_t)zimm) && ws_cull_site(pc)) {
    *out = psx_ws_cull_sltiu(v, zimm);
    return true;
  }
  return false;
}

// Cone sites are tried only for the signed form, whereas keep sites apply to both. The caller
// supplies the plain result.
bool ws_slt(CPUState* ctx, uint32_t pc, uint32_t word, bool is_unsigned, uint32_t plain, uint32_t* out) {
  if (!ws_site_filter_hit(pc)) return false;
  if (!is_unsigned && ws_aspect_cone_n > 0 && psx_ws_aspect_cone_site(ctx, pc, word, plain, out)) return true;
  return ws_cull_keep_n > 0 && psx_ws_cull_keep_site(pc, word, plain, out);
}

// Returns whether the branch is taken, not whether a site was found, so an ordinary branch gets
// the normal test for a negative value.
bool ws_bltz(uint32_t pc, uint32_t word, int32_t value) {
  CullBranchSlot& slot = s_branch_cache[slot_of(pc)];
  if (slot.pc != pc || slot.gen != g_dirty_ram_code_gen || slot.word != word) {
    int index = 0;
    const int n = fill_window(pc, s_cull_window, kCullWindowWords, &index);
    // The function must contain a screen cull and the branch itself must qualify; the second test
    // is skipped when the first fails.
    const bool cull = psx_ws_func_has_screen_cull(s_cull_window, n) && psx_ws_cull_bltz_at(s_cull_window, n, index);
    slot = {pc, g_dirty_ram_code_gen, word, (uint8_t)(cull ? 1 : 0)};
  }
  return slot.decision ? psx_ws_cull_bltz(value) != 0 : value < 0;
}

// Takes the loaded value and returns the one to use. An address in both lists is treated as a
// plane site, since that list is asked first.
uint32_t ws_lw(uint32_t pc, uint32_t value) {
  if (!ws_site_filter_hit(pc)) return value;
  if (ws_explicit_plane_nx_n > 0 && psx_ws_is_cull_plane_nx_site(pc)) {
    return (uint32_t)psx_ws_plane_nx((int32_t)value);
  }
  if (ws_explicit_xclip_load_n > 0 && psx_ws_is_cull_xclip_load_site(pc)) {
    return (uint32_t)psx_ws_xclip_bound((int32_t)value);
  }
  return value;
}

uint32_t ws_lui(uint32_t pc, uint32_t word, uint32_t value) {
  if (ws_site_filter_hit(pc) && psx_ws_is_signed_x_bound_site(pc, word))
    return (uint32_t)psx_ws_player_x_bound((int32_t)value);
  return value;
}

// Produces -(margin + b) in wrapping arithmetic: b = 100 with a margin of 50 gives -150.
bool ws_negsub(uint32_t pc, uint32_t b, uint32_t* out) {
  if (!ws_site_filter_hit(pc) || !psx_ws_is_cull_negsub_site(pc)) return false;
  *out = (uint32_t)(-psx_ws_x_margin()) - b;
  return true;
}

// Does not go through the shared site filter, unlike the handlers above for configured sites. The
// stored halfword is sign-extended first, so 0xFFF0 is handled as -16.
uint32_t ws_sh(uint32_t pc, uint32_t value) {
  if (!psx_ws_is_backdrop_site(pc)) return value;
  return (uint32_t)psx_ws_backdrop_x((int32_t)(int16_t)value);
}

// The instruction forms some configured or automatic site may act at.
uint32_t ws_site_forms(void) {
  uint32_t forms = 0;
  if (ws_auto_backdrop_on_cfg) forms |= EXEC_WS_BACKDROP;
  if (ws_explicit_negsub_n > 0) forms |= EXEC_WS_NEGSUB;
  if (ws_aspect_cone_n | ws_cull_keep_n) forms |= EXEC_WS_SLT;
  if (ws_cull_keep_n) forms |= EXEC_WS_SLTU;
  if (ws_auto_cull_on_cfg) forms |= EXEC_WS_BLTZ;
  if (ws_angle_n | ws_explicit_bias_n) forms |= EXEC_WS_ADDI;
  if (ws_aspect_cone_n | ws_cull_keep_n | ws_explicit_depth_n | ws_explicit_slti_lower_n | ws_explicit_slti_n |
      ws_auto_cull_on_cfg) {
    forms |= EXEC_WS_SLTI;
  }
  if (ws_cull_keep_n | ws_explicit_depth_n | ws_explicit_vxrange_n | ws_explicit_range_n | ws_auto_cull_on_cfg) {
    forms |= EXEC_WS_SLTIU;
  }
  if (ws_signed_bound_count) forms |= EXEC_WS_LUI;
  if (ws_explicit_plane_nx_n | ws_explicit_xclip_load_n) forms |= EXEC_WS_LW;
  if (ws_backdrop_site_n > 0) forms |= EXEC_WS_SH;
  return forms;
}

}  // namespace

// The answer concerns the code around pc, not the instruction at pc. Callers pass no instruction
// word, so it is read from RAM to complete the cache key.
int ws_cull_site(uint32_t pc) {
  const uint32_t off = ram_offset(pc);
  const uint32_t word = load_word(ram + off);
  CullBranchSlot& slot = s_cull_cache[slot_of(pc)];
  if (slot.pc != pc || slot.gen != g_dirty_ram_code_gen || slot.word != word) {
    int index = 0;
    const int n = fill_window(pc, s_cull_window, kCullWindowWords, &index);
    slot = {pc, g_dirty_ram_code_gen, word, (uint8_t)psx_ws_func_has_screen_cull(s_cull_window, n)};
  }
  return slot.decision;
}

void gpu_ws_register_exec_hooks(void) {
  ExecHookState& h = g_exec_hooks;
  h.ws_site_forms = ws_site_forms;
  h.ws_backdrop = ws_backdrop;
  h.ws_negsub = ws_negsub;
  h.ws_slt = ws_slt;
  h.ws_addi = ws_addi;
  h.ws_slti = ws_slti;
  h.ws_sltiu = ws_sltiu;
  h.ws_bltz = ws_bltz;
  h.ws_lui = ws_lui;
  h.ws_lw = ws_lw;
  h.ws_sh = ws_sh;
  // Comes last, after every handler including ws_site_forms is in place, so the refresh does not
  // work from a partly filled table.
  exec_hooks_refresh();
}
