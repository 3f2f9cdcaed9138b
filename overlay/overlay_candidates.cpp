/*
 * Keeps the table of native functions and decides whether each one still matches the guest code in
 * RAM. Registration copies the ranges, watches their pages, hashes them once and enters the
 * candidate into the indexes. Later checks first compare the page-generation sum with the stored
 * one and hash again only when it differs. A candidate moves freely between valid and stale, but
 * self-modified is final until the table is reset. The valid counter has to follow every change
 * into or out of the valid state.
 */
#include "overlay/overlay_candidates.h"

#include "core/code_tracking.h"
#include "core/memory.h"
#include "disc/crc32.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_index.h"
#include "overlay/overlay_loader.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

OverlayCandidate s_cand[kCandidateCap];
int s_cand_n = 0;
int s_valid_count = 0;
OverlayValidationStats s_vstats{};

void uncount_valid(void) {
  if (s_valid_count > 0) s_valid_count--;
}

// Builds the word from little-endian bytes whatever the host's order: 08 00 E0 03 gives
// 0x03E00008. The offset must leave four bytes before the end of RAM, as nothing is checked here.
uint32_t word_at(uint32_t offset) {
  const uint8_t* p = g_psx_ram + offset;
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The whole word must lie in one range; a word split across two adjoining ranges does not count.
// The caller has already established word-aligned ranges, so that split cannot arise there.
bool inside_ranges(uint32_t offset, const uint32_t* start, const uint32_t* len, uint32_t count) {
  for (uint32_t r = 0; r < count; r++)
    if (offset >= start[r] && offset + 4 <= start[r] + len[r]) return true;
  return false;
}

// J, JAL, the eight branches and the four REGIMM branches, JR and JALR.
bool is_jump_or_branch(uint32_t insn) {
  const uint32_t op = insn >> 26;
  if (op == 0) {
    const uint32_t fn = insn & 0x3F;
    return fn == 8 || fn == 9;
  }
  if (op == 1) {
    // These rt values are BLTZ, BGEZ, BLTZAL and BGEZAL.
    const uint32_t rt = (insn >> 16) & 0x1F;
    return rt == 0 || rt == 1 || rt == 16 || rt == 17;
  }
  return op >= 2 && op <= 7;
}

bool is_cop_branch(uint32_t insn) {
  const uint32_t op = insn >> 26;
  return op >= 16 && op <= 19 && ((insn >> 21) & 0x1F) == 8;
}

// Instructions no native code may stand on: REGIMM with an unknown rt, a
// coprocessor branch and the opcodes 20 to 23.
bool never_hashed(uint32_t insn) {
  const uint32_t op = insn >> 26;
  if (op == 1 && !is_jump_or_branch(insn)) return true;
  return is_cop_branch(insn) || (op >= 20 && op <= 23);
}

}  // namespace

uint32_t overlay_ranges_crc(const uint32_t* start, const uint32_t* len, uint32_t count) {
  if (count == 0 || g_psx_ram == nullptr) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t r = 0; r < count; r++) {
    const uint32_t s = start[r] & PSX_RAM_MASK;
    // A range that passes the end of RAM is cut there, not wrapped: a start of 0x1FFFF0 with
    // length 0x20 hashes 0x10 bytes.
    const uint32_t n = s + len[r] <= PSX_RAM_SIZE ? len[r] : PSX_RAM_SIZE - s;
    crc = crc32_update(crc, g_psx_ram + s, n);
  }
  return ~crc;
}

int ranges_delay_slots_hashed(const uint32_t* start, const uint32_t* len, uint32_t count) {
  if (g_psx_ram == nullptr || count < 1 || count > kManifestMaxRanges) return 0;
  // All ranges are checked before any instruction is read, since word_at relies on aligned offsets
  // inside RAM. The 64-bit sum keeps a huge length from wrapping past the test.
  for (uint32_t r = 0; r < count; r++) {
    if ((start[r] & 3) != 0 || (len[r] & 3) != 0 || len[r] < 4) return 0;
    if ((start[r] & 0x1FE00000u) != 0 || (uint64_t)start[r] + len[r] > PSX_RAM_SIZE) return 0;
  }
  for (uint32_t r = 0; r < count; r++) {
    for (uint32_t off = start[r]; off < start[r] + len[r]; off += 4) {
      const uint32_t insn = word_at(off);
      if (never_hashed(insn)) return 0;
      if (!is_jump_or_branch(insn)) continue;
      const uint32_t slot = off + 4;
      // With a single range at 0x10000 of length 8, a branch at 0x10004 has its slot at 0x10008.
      // Those bytes are not hashed, so a change there would go unnoticed, and the candidate is
      // refused.
      if (slot > 0x1FFFFC || !inside_ranges(slot, start, len, count)) return 0;
      const uint32_t next = word_at(slot);
      if (is_jump_or_branch(next) || ((next >> 26) >= 1 && (next >> 26) <= 7) || is_cop_branch(next)) return 0;
      if ((next >> 26) >= 20 && (next >> 26) <= 23) return 0;
    }
  }
  return 1;
}

int32_t overlay_ranges_pagegen_sum(const uint32_t* start, const uint32_t* len, uint32_t count) {
  // The sum is unsigned so that it may wrap without undefined behaviour; it is only compared for
  // equality.
  uint32_t sum = 0;
  for (uint32_t r = 0; r < count; r++) sum += overlay_watch_pagegen_sum(start[r] & kPhysMask, len[r]);
  return (int32_t)sum;
}

int overlay_candidate_register(const ManifestFunction& f, OverlayShardFn native, uint32_t export_address,
                               int32_t owner, uint8_t rank) {
  const int index = s_cand_n++;
  OverlayCandidate& c = s_cand[index];
  c = OverlayCandidate{};
  c.entry = export_address & kPhysMask;
  c.native = native;
  c.owner = owner;
  c.rank = rank;
  c.range_count = (int32_t)f.range_count;
  for (uint32_t r = 0; r < f.range_count; r++) {
    c.range_start[r] = f.range_start[r] & kPhysMask;
    c.range_len[r] = f.range_len[r];
    overlay_watch_set_range(c.range_start[r], c.range_len[r]);
  }
  c.expected_crc = f.crc;
  c.gen_sum = overlay_ranges_pagegen_sum(c.range_start, c.range_len, f.range_count);
  // The generation sum is taken before this hash, so a later write that raises a page generation
  // shows up as a difference at the next validation. A failed check still leaves the candidate
  // registered as stale, ready to become valid once its code is in RAM.
  const bool ok = overlay_ranges_crc(c.range_start, c.range_len, f.range_count) == f.crc &&
                  ranges_delay_slots_hashed(c.range_start, c.range_len, f.range_count);
  c.state = ok ? CANDIDATE_VALID : CANDIDATE_STALE;
  c.next = -1;
  overlay_index_insert_exact(index);
  if ((export_address & 0x1FE00003u) == 0) overlay_exact_entry_set(export_address);
  overlay_index_link_ranges(index);
  if (ok) s_valid_count++;
  return index;
}

namespace {

// Steps from the page-generation sum on, shared by both kinds of validation.
int validate_from_sum(OverlayCandidate& c, bool count_revalidation) {
  const uint32_t n = (uint32_t)c.range_count;
  const int32_t sum = overlay_ranges_pagegen_sum(c.range_start, c.range_len, n);
  if (c.state == CANDIDATE_VALID && sum == c.gen_sum) {
    s_vstats.gen_fastpath++;
    return 1;
  }
  // The same bytes already failed, so the refusal needs no new hash. This exit leaves the counters
  // alone, so stale_blocked counts only refusals that followed a hash.
  if (c.state == CANDIDATE_STALE && sum == c.gen_sum) return 0;
  s_vstats.rehashes++;
  const uint32_t crc = overlay_ranges_crc(c.range_start, c.range_len, n);
  s_vstats.last_crc = crc;
  // Stored before the outcome is known, so that a match and a miss are both remembered for this
  // sum.
  c.gen_sum = sum;
  if (crc == c.expected_crc && ranges_delay_slots_hashed(c.range_start, c.range_len, n)) {
    if (c.state != CANDIDATE_VALID) {
      if (count_revalidation) s_vstats.revalidations++;
      s_valid_count++;
      c.state = CANDIDATE_VALID;
    }
    return 1;
  }
  s_vstats.rehash_miss++;
  if (c.state == CANDIDATE_VALID) {
    s_vstats.invalidations++;
    uncount_valid();
  }
  c.state = CANDIDATE_STALE;
  s_vstats.stale_blocked++;
  return 0;
}

}  // namespace

int overlay_candidate_validate(int index) {
  OverlayCandidate& c = s_cand[index];
  if (c.state == CANDIDATE_SELF_MODIFIED) return 0;
  return validate_from_sum(c, true);
}

int overlay_candidate_contains(const OverlayCandidate& c, uint32_t a) {
  // Subtracting after the lower-bound test avoids computing an end address that could overflow.
  for (int32_t r = 0; r < c.range_count; r++)
    if (a >= c.range_start[r] && a - c.range_start[r] < c.range_len[r]) return 1;
  return 0;
}

int range_candidate_matches(int index, uint32_t a) {
  OverlayCandidate& c = s_cand[index];
  // The cheap tests come first, so an address outside the ranges costs no hash and changes no
  // state.
  if (c.state == CANDIDATE_SELF_MODIFIED || c.range_count <= 0 || !overlay_candidate_contains(c, a)) return 0;
  uint32_t lowest = c.range_start[0];
  for (int32_t r = 1; r < c.range_count; r++) lowest = c.range_start[r] < lowest ? c.range_start[r] : lowest;
  if (lowest != c.entry) return 0;
  return validate_from_sum(c, false);
}

int overlay_candidate_overlaps(int index, uint32_t a, uint32_t size) {
  const OverlayCandidate& c = s_cand[index];
  // Both intervals are half-open and their ends are 64-bit. A range at 0x1000 of length 0x10 does
  // not meet a write at 0x1010, but does meet a four-byte write at 0x100E.
  const uint64_t end = (uint64_t)a + size;
  for (int32_t r = 0; r < c.range_count; r++)
    if ((uint64_t)c.range_start[r] < end && a < (uint64_t)c.range_start[r] + c.range_len[r]) return 1;
  return 0;
}

// Returns 0 for a candidate already retired, which keeps the valid counter from dropping twice and
// lets the self-modification count rise only once per candidate.
int overlay_candidate_retire(int index) {
  OverlayCandidate& c = s_cand[index];
  if (c.state == CANDIDATE_SELF_MODIFIED) return 0;
  // Only a valid candidate is counted among the valid ones.
  if (c.state == CANDIDATE_VALID) uncount_valid();
  c.state = CANDIDATE_SELF_MODIFIED;
  return 1;
}

int overlay_candidate_mark_self_modified(int index) {
  if (!overlay_candidate_retire(index)) return 0;
  s_vstats.selfmod++;
  return 1;
}

void overlay_candidates_force_rehash(void) {
  // Flipping the top bit makes a stored sum differ from the live sum it equalled, so neither early
  // answer in validation applies. The states and the valid counter stay as they are until the hash
  // decides.
  for (int i = 0; i < s_cand_n; i++) s_cand[i].gen_sum = (int32_t)((uint32_t)s_cand[i].gen_sum ^ 0x80000000u);
}

void overlay_candidates_rewatch(void) {
  for (int i = 0; i < s_cand_n; i++) {
    const OverlayCandidate& c = s_cand[i];
    for (int32_t r = 0; r < c.range_count; r++) overlay_watch_set_range(c.range_start[r], c.range_len[r]);
  }
  overlay_candidates_force_rehash();
}

const OverlayValidationStats& overlay_validation_stats(void) { return s_vstats; }

int overlay_candidate_count(void) { return s_cand_n; }
const OverlayCandidate* overlay_candidate_at(int index) {
  return index >= 0 && index < s_cand_n ? &s_cand[index] : nullptr;
}
OverlayCandidate* overlay_candidate_edit(int index) { return index >= 0 && index < s_cand_n ? &s_cand[index] : nullptr; }
int overlay_candidate_valid_count(void) { return s_valid_count; }


// Old entries stay in the array, since registration clears a slot before using it. The indexes
// hold candidate numbers, so they must be emptied together with the count.
void overlay_candidates_reset(void) {
  s_cand_n = 0;
  s_valid_count = 0;
  s_vstats = OverlayValidationStats{};
  overlay_index_reset();
}
