// Code-modification tracking: dirty pages, the game text reference image,
// executed/dispatched PC bitmaps and the overlay watch.
#include "core/code_tracking.h"

#include <algorithm>
#include <cstring>

#include "core/dispatch_tables.h"
#include "core/env_switch.h"
#include "core/exec_hooks.h"
#include "core/kernel_bless.h"
#include "core/memory.h"

// The two bounds of RAM that can count as unmodified. dirty_ram_is_dirty reports the gap between
// the kernel area and g_text_image_lo, and everything from g_overlay_region_floor up, as dirty
// whatever the bitmap says.
uint32_t g_text_image_lo = 0x10000;
uint32_t g_overlay_region_floor = 0x98000;

uint32_t dirty_ram_bitmap[PSX_PAGE_BITMAP_WORDS];
// Moves on when pages are marked, the bitmap is loaded or a boot resets it;
// dirty_ram_clear_image_baseline leaves it alone.
uint32_t g_dirty_ram_code_gen = 0;
uint32_t g_dirty_ram_exec_page_bitmap[PSX_PAGE_BITMAP_WORDS];
uint32_t g_dirty_ram_exec_pc_bitmap[PSX_RAM_PAGES * PSX_PAGE_PC_WORDS];
uint32_t g_dirty_ram_dispatch_pc_bitmap[PSX_RAM_PAGES * PSX_PAGE_PC_WORDS];
uint32_t g_dirty_ram_exec_known_lo = 0;
uint32_t g_dirty_ram_exec_known_end = 0;
uint32_t overlay_watch_bitmap[PSX_PAGE_BITMAP_WORDS];
uint32_t overlay_page_gen[PSX_RAM_PAGES];

// The buffer given at registration, not a copy: it must stay alive, and writable, because
// dirty_ram_text_bless updates it in place. The text covers text_ref_lo up to but not including
// text_ref_hi.
uint8_t* text_ref_image = nullptr;
uint32_t text_ref_lo = 0;
uint32_t text_ref_hi = 0;
// A modified page must be compared with the reference before native code may run. A diverged page
// has failed such a compare, and dirty_ram_text_native_ok refuses it without another one.
uint32_t text_modified_bitmap[PSX_PAGE_BITMAP_WORDS];
uint32_t text_diverged_bitmap[PSX_PAGE_BITMAP_WORDS];
uint64_t g_text_native_blocked = 0;
uint32_t g_text_diverged_pages = 0;
uint64_t g_text_exact_mismatches = 0;
uint32_t g_text_exact_last_range_lo = 0;
uint32_t g_text_exact_last_range_len = 0;
uint32_t g_text_exact_last_mismatch = 0;
uint32_t g_text_exact_last_live = 0;
uint32_t g_text_exact_last_ref = 0;

namespace {

enum : uint32_t {
  kLastPage = PSX_RAM_PAGES - 1,
  kShellWindowLo = 0x30000,  // the BIOS shell's code in RAM
  kShellWindowHi = 0x5B000,
};

int s_force_interp = -1;     // PSX_FORCE_INTERP
int s_shellwin_interp = -1;  // PSX_SHELLWIN_INTERP

// Pages of [offset, offset + len): the last page is 511 when the end passes
// 2 MiB or wraps. Callers have checked len > 0 and offset <= PSX_RAM_MASK.
uint32_t last_page_of(uint32_t offset, uint32_t len) {
  // The sum is 64-bit so that a huge len cannot wrap to a low page. Offset 0x1FF000 with len
  // 0x2000 ends at 0x200FFF and is cut to page 511.
  const uint64_t last = uint64_t(offset) + len - 1;
  return last > PSX_RAM_MASK ? uint32_t(kLastPage) : uint32_t(last >> PSX_RAM_PAGE_SHIFT);
}

bool in_text(uint32_t offset) { return text_ref_image != nullptr && offset >= text_ref_lo && offset < text_ref_hi; }

// Valid only for an offset that in_text accepts or a range already checked to lie in the text.
const uint8_t* ref_at(uint32_t offset) { return text_ref_image + (offset - text_ref_lo); }

void clear_text_bitmaps() {
  std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
  std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
  g_text_diverged_pages = 0;
}

void clear_text_counters() {
  g_text_native_blocked = 0;
  g_text_diverged_pages = 0;
  g_text_exact_mismatches = 0;
  g_text_exact_last_range_lo = 0;
  g_text_exact_last_range_len = 0;
  g_text_exact_last_mismatch = 0;
  g_text_exact_last_live = 0;
  g_text_exact_last_ref = 0;
}

// The range [start, start + len) inside the text, compared with the reference;
// a difference is recorded as the latest exact mismatch.
bool range_matches_reference(uint32_t start, uint32_t len) {
  const uint8_t* live = ram + start;
  const uint8_t* ref = ref_at(start);
  if (std::memcmp(live, ref, len) == 0) return true;
  // Needs no bound: memcmp has just shown that a difference lies within len.
  uint32_t i = 0;
  while (live[i] == ref[i]) i++;
  g_text_exact_mismatches++;
  g_text_exact_last_range_lo = start;
  g_text_exact_last_range_len = len;
  g_text_exact_last_mismatch = start + i;
  g_text_exact_last_live = live[i];
  g_text_exact_last_ref = ref[i];
  return false;
}

bool range_needs_compare(uint32_t start, uint32_t len) {
  // len must not be 0, or the last byte would fall before start. The callers' range check ensures
  // it.
  const uint32_t last = (start + len - 1) >> PSX_RAM_PAGE_SHIFT;
  for (uint32_t page = start >> PSX_RAM_PAGE_SHIFT; page <= last; page++) {
    // One modified or dirty page is enough to ask for a compare of the whole range. A true result
    // costs time but refuses nothing by itself.
    if (psx_page_bit_test(text_modified_bitmap, page)) return true;
    if (dirty_ram_is_dirty(page << PSX_RAM_PAGE_SHIFT)) return true;
  }
  return false;
}

}  // namespace

// ---- dirty pages -------------------------------------------------------------

int dirty_ram_is_dirty(uint32_t offset) {
  // Offsets past RAM count as not dirty, in forced interpretation too.
  if (offset > PSX_RAM_MASK) return 0;
  const uint32_t page_dirty = psx_page_bit_test(dirty_ram_bitmap, offset >> PSX_RAM_PAGE_SHIFT);
  if (psx_env_set_not_0(s_force_interp, "PSX_FORCE_INTERP")) {
    // Forced interpretation makes everything past the kernel area dirty, while kernel pages keep
    // answering from the bitmap.
    if (offset >= PSX_KERNEL_AREA_END || offset >= g_overlay_region_floor) return 1;
    return int(page_dirty);
  }
  if (psx_env_set_not_0(s_shellwin_interp, "PSX_SHELLWIN_INTERP") && offset >= kShellWindowLo &&
      offset < kShellWindowHi) {
    return 1;
  }
  if (offset >= g_overlay_region_floor) return 1;
  if (offset >= PSX_KERNEL_AREA_END && offset < g_text_image_lo) return 1;
  return int(page_dirty);
}

void dirty_ram_mark_executable_range(uint32_t offset, uint32_t len) {
  if (len == 0 || offset > PSX_RAM_MASK) return;
  psx_kernel_bless_note_range(offset, len);
  const uint32_t last = last_page_of(offset, len);
  // Works in whole pages: a range of 4 bytes marks its full page, or two if it crosses a boundary.
  for (uint32_t page = offset >> PSX_RAM_PAGE_SHIFT; page <= last; page++) psx_page_bit_set(dirty_ram_bitmap, page);
  g_dirty_ram_code_gen++;
}

void dirty_ram_clear_image_baseline(void) {
  // Limits the clearing to pages between the two bounds, so marks in the kernel area survive. With
  // the default bounds, and a kernel area ending no higher than 0x10000, pages 16 to 151 are
  // cleared.
  const uint32_t lo = std::max<uint32_t>(g_text_image_lo, PSX_KERNEL_AREA_END);
  const uint32_t hi = std::min<uint32_t>(g_overlay_region_floor, PSX_RAM_SIZE);
  if (g_overlay_region_floor <= PSX_KERNEL_AREA_END || lo >= hi) return;
  const uint32_t last = (hi - 1) >> PSX_RAM_PAGE_SHIFT;
  for (uint32_t page = lo >> PSX_RAM_PAGE_SHIFT; page <= last; page++) psx_page_bit_clear(dirty_ram_bitmap, page);
}

uint32_t dirty_ram_get_bitmap(void) { return dirty_ram_bitmap[0]; }
uint32_t dirty_ram_get_bitmap_word(uint32_t i) { return i < PSX_PAGE_BITMAP_WORDS ? dirty_ram_bitmap[i] : 0; }
uint32_t dirty_ram_get_bitmap_word_count(void) { return PSX_PAGE_BITMAP_WORDS; }

// A short array replaces only the leading words and a long one is cut off. The generation moves
// even for null words.
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count) {
  if (words != nullptr) {
    std::memcpy(dirty_ram_bitmap, words, std::min<uint32_t>(count, PSX_PAGE_BITMAP_WORDS) * sizeof(uint32_t));
  }
  g_dirty_ram_code_gen++;
}

void dirty_ram_reset_for_boot(void) {
  std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
  clear_text_bitmaps();
  std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
  std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
  // Setting the end to 0 leaves no known range to go with the cleared PC bitmap. The registered
  // reference image and the exact mismatch record survive a boot reset.
  g_dirty_ram_exec_known_end = 0;
  std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
  std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
  std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
  g_dirty_ram_code_gen++;
}

// ---- text reference image ------------------------------------------------------

void dirty_ram_register_text_image(uint32_t offset, uint8_t* data, uint32_t size) {
  if (size == 0 || offset > PSX_RAM_MASK || data == nullptr) return;
  text_ref_image = data;
  text_ref_lo = offset;
  // Cuts the text at the end of RAM: offset 0x1FF800 with size 0x1000 gives an end of 0x200000.
  text_ref_hi = offset + std::min<uint32_t>(size, PSX_RAM_SIZE - offset);
  // The earlier findings were made against the previous image and say nothing about this one.
  clear_text_bitmaps();
  clear_text_counters();
}

int dirty_ram_text_image_registered(void) { return text_ref_image != nullptr ? 1 : 0; }

int dirty_ram_text_native_ok(uint32_t offset) {
  // Outside the text there is no reference to compare with, so the dirty state alone decides.
  if (!in_text(offset)) {
    if (offset > PSX_RAM_MASK) return 1;
    return dirty_ram_is_dirty(offset) ? 0 : 1;
  }
  const uint32_t page = offset >> PSX_RAM_PAGE_SHIFT;
  // Divergence sticks: once one check has failed, the whole page is refused until a bless, a
  // reset, a restore or a new registration clears the bit.
  if (psx_page_bit_test(text_diverged_bitmap, page)) {
    g_text_native_blocked++;
    return 0;
  }
  // The cheap way out: a page neither modified nor dirty is taken to equal the reference without a
  // compare.
  if (!psx_page_bit_test(text_modified_bitmap, page) && !dirty_ram_is_dirty(offset)) return 1;
  // Compares from offset onwards, at most PSX_TEXT_CHECK_BYTES and never past the end of the text.
  const uint32_t n = std::min<uint32_t>(text_ref_hi - offset, PSX_TEXT_CHECK_BYTES);
  if (std::memcmp(ram + offset, ref_at(offset), n) == 0) return 1;
  psx_page_bit_set(text_diverged_bitmap, page);
  g_text_diverged_pages++;
  g_text_native_blocked++;
  return 0;
}

int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange* ranges, uint32_t count, uint32_t entry) {
  (void)entry;
  // Unlike dirty_ram_text_native_ok, this refuses when there is no reference image or no range to
  // prove.
  if (text_ref_image == nullptr || ranges == nullptr || count == 0) return 0;
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t start = ranges[i].start & 0x1FFFFFFF;
    const uint32_t len = ranges[i].length;
    // The length is tested by subtraction because start + len could wrap. A text of 0x10000 to
    // 0x20000 accepts start 0x1FF00 with length 0x100 but not 0x101.
    const bool inside = len != 0 && start >= text_ref_lo && start < text_ref_hi && text_ref_hi - start >= len;
    // One bad range refuses the whole set and counts as one block. No diverged bit is read or set
    // here, so code whose original bytes return is accepted again.
    if (!inside || (range_needs_compare(start, len) && !range_matches_reference(start, len))) {
      g_text_native_blocked++;
      return 0;
    }
  }
  return 1;
}

int dirty_ram_text_native_ok_ranges(const PsxGameCodeRange* ranges, uint32_t count) {
  return dirty_ram_text_native_ok_ranges_from(ranges, count, 0);
}

void dirty_ram_text_bless(uint32_t offset, const uint8_t* src, uint32_t len) {
  if (text_ref_image == nullptr || src == nullptr) return;
  // Clips the source to the text in 64 bits, so offset + len cannot wrap. For offset 0xF800, len
  // 0x1000 and a text starting at 0x10000, 0x800 bytes are taken from src + 0x800.
  const uint64_t lo = std::max<uint64_t>(offset, text_ref_lo);
  const uint64_t hi = std::min<uint64_t>(uint64_t(offset) + len, text_ref_hi);
  if (lo >= hi) return;
  const uint32_t n = uint32_t(hi - lo);
  uint8_t* ref = text_ref_image + (lo - text_ref_lo);
  const uint8_t* from = src + (lo - offset);
  if (std::memcmp(ref, from, n) == 0) return;
  std::memcpy(ref, from, n);
  // The pages may match the new reference, so their refusal is lifted. The modified bits stay,
  // which makes the next check compare again.
  for (uint64_t page = lo >> PSX_RAM_PAGE_SHIFT; page <= (hi - 1) >> PSX_RAM_PAGE_SHIFT; page++) {
    psx_page_bit_clear(text_diverged_bitmap, uint32_t(page));
  }
}

void dirty_ram_text_exact_mismatch_stats(uint64_t* out_count, uint32_t out_last[5]) {
  if (out_count != nullptr) *out_count = g_text_exact_mismatches;
  if (out_last != nullptr) {
    // The order is fixed for callers: range start, range length, address of the first differing
    // byte, live byte, reference byte. They are 0 until a mismatch occurs.
    out_last[0] = g_text_exact_last_range_lo;
    out_last[1] = g_text_exact_last_range_len;
    out_last[2] = g_text_exact_last_mismatch;
    out_last[3] = g_text_exact_last_live;
    out_last[4] = g_text_exact_last_ref;
  }
}

uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i) {
  return i < PSX_PAGE_BITMAP_WORDS ? text_modified_bitmap[i] : 0;
}
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i) {
  return i < PSX_PAGE_BITMAP_WORDS ? text_diverged_bitmap[i] : 0;
}
void dirty_ram_text_guard_resync_after_restore(void) { clear_text_bitmaps(); }

// ---- overlay watch -----------------------------------------------------------

void overlay_watch_set_range(uint32_t offset, uint32_t len) {
  if (len == 0 || offset > PSX_RAM_MASK) return;
  const uint32_t last = last_page_of(offset, len);
  for (uint32_t page = offset >> PSX_RAM_PAGE_SHIFT; page <= last; page++) psx_page_bit_set(overlay_watch_bitmap, page);
}

void overlay_watch_clear_range(uint32_t offset, uint32_t len) {
  if (len == 0 || offset > PSX_RAM_MASK) return;
  const uint32_t last = last_page_of(offset, len);
  for (uint32_t page = offset >> PSX_RAM_PAGE_SHIFT; page <= last; page++) {
    psx_page_bit_clear(overlay_watch_bitmap, page);
  }
}

uint32_t overlay_watch_pagegen_sum(uint32_t offset, uint32_t len) {
  // An empty or out-of-range request sums to 0, the same as pages that never changed.
  if (len == 0 || offset > PSX_RAM_MASK) return 0;
  uint32_t sum = 0;
  const uint32_t last = last_page_of(offset, len);
  // Compare the sum with an earlier one for the same range: a moved generation shows as a
  // different value. Watch bits play no part in it.
  for (uint32_t page = offset >> PSX_RAM_PAGE_SHIFT; page <= last; page++) sum += overlay_page_gen[page];
  return sum;
}

void overlay_watch_invalidate_after_ram_restore(void) {
  // Moves each page, watched or not, so sums taken before the restore no longer match: one over
  // three pages rises by 3.
  for (uint32_t& gen : overlay_page_gen) gen++;
  clear_text_bitmaps();
  psx_kernel_bless_resync_after_restore();
  // Called last, so the hook finds the text bitmaps cleared and the kernel bless state
  // resynchronised.
  if (g_exec_hooks.overlay_ram_restored != nullptr) g_exec_hooks.overlay_ram_restored();
}
