#pragma once
// Code-modification tracking: the bookkeeping that tells the dispatchers
// whether code at a RAM address still matches what it was translated from.
// RAM is 512 pages of 4 KiB; a page bitmap is 16 words, page p being bit
// (p % 32) of word p / 32. The bus feeds it from every RAM store.
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct PsxGameCodeRange;

enum : uint32_t {
  PSX_RAM_PAGE_SHIFT = 12,
  PSX_RAM_PAGES = 512,
  PSX_PAGE_BITMAP_WORDS = 16,
  PSX_PAGE_PC_WORDS = 32,  // one bit per instruction word of a page
  PSX_KERNEL_AREA_END = 0x10000,
  PSX_TEXT_CHECK_BYTES = 256,  // bytes compared by a single-address check
};

// Start and end of the game executable's image in RAM (physical offsets).
// Start-up sets them from the executable header before the game runs.
extern uint32_t g_text_image_lo;         // initially 0x10000
extern uint32_t g_overlay_region_floor;  // initially 0x98000

// Pages holding code written since boot; the generation advances whenever
// pages are marked so caches keyed on it see the change.
extern uint32_t dirty_ram_bitmap[PSX_PAGE_BITMAP_WORDS];
extern uint32_t g_dirty_ram_code_gen;

// Executed and dispatched PCs for the overlay capture: a page bitmap of pages
// with executed-PC bits, and per page one bit per word (bit (offset >> 2) & 31
// of word offset >> 7). A CPU store into a page clears that page's bits.
extern uint32_t g_dirty_ram_exec_page_bitmap[PSX_PAGE_BITMAP_WORDS];
extern uint32_t g_dirty_ram_exec_pc_bitmap[PSX_RAM_PAGES * PSX_PAGE_PC_WORDS];
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[PSX_RAM_PAGES * PSX_PAGE_PC_WORDS];
// Marks the physical address as a function entry for the capture (addresses
// outside main RAM are not captured).
inline void dirty_ram_note_dispatch_entry(uint32_t offset) {
  if (offset <= 0x1FFFFFu) g_dirty_ram_dispatch_pc_bitmap[offset >> 7] |= 1u << ((offset >> 2) & 31);
}
// Clears one page's 32 words of PC bits. Code that stores into its own page
// (data beside code) clears them on every store: a memset of this size
// compiles to `rep stos`, whose start-up cost is most of such a store's time,
// so the words are cleared with plain 16-byte stores.
inline void clear_page_pc_words(uint32_t* words) {
#if defined(__SSE2__)
  // Written out: as a loop the compiler turns the stores back into memset.
  static_assert(PSX_PAGE_PC_WORDS == 32);
  const __m128i zero = _mm_setzero_si128();
  __m128i* v = reinterpret_cast<__m128i*>(words);
  _mm_storeu_si128(v + 0, zero);
  _mm_storeu_si128(v + 1, zero);
  _mm_storeu_si128(v + 2, zero);
  _mm_storeu_si128(v + 3, zero);
  _mm_storeu_si128(v + 4, zero);
  _mm_storeu_si128(v + 5, zero);
  _mm_storeu_si128(v + 6, zero);
  _mm_storeu_si128(v + 7, zero);
#else
  for (uint32_t i = 0; i < PSX_PAGE_PC_WORDS; ++i) words[i] = 0;
#endif
}

// Instruction addresses [lo, end) whose executed-PC bits the interpreter has
// found set: whatever clears executed-PC bits empties it (end 0). (An end,
// not a length: the interpreter's straight line, whose pc only grows, tests
// it alone.)
extern uint32_t g_dirty_ram_exec_known_lo;
extern uint32_t g_dirty_ram_exec_known_end;

// Overlay watch: a CPU store into a watched page advances its generation.
extern uint32_t overlay_watch_bitmap[PSX_PAGE_BITMAP_WORDS];
extern uint32_t overlay_page_gen[PSX_RAM_PAGES];

// Text reference image of the game executable.
extern uint8_t* text_ref_image;  // caller-owned, null when none
extern uint32_t text_ref_lo;     // [lo, hi) RAM offsets
extern uint32_t text_ref_hi;
extern uint32_t text_modified_bitmap[PSX_PAGE_BITMAP_WORDS];  // stored != reference
extern uint32_t text_diverged_bitmap[PSX_PAGE_BITMAP_WORDS];  // proven different
extern uint64_t g_text_native_blocked;
extern uint32_t g_text_diverged_pages;
extern uint64_t g_text_exact_mismatches;
extern uint32_t g_text_exact_last_range_lo;
extern uint32_t g_text_exact_last_range_len;
extern uint32_t g_text_exact_last_mismatch;  // offset of the first differing byte
extern uint32_t g_text_exact_last_live;
extern uint32_t g_text_exact_last_ref;

inline uint32_t psx_page_bit_test(const uint32_t* bitmap, uint32_t page) {
  return (bitmap[page >> 5] >> (page & 31)) & 1u;
}
inline void psx_page_bit_set(uint32_t* bitmap, uint32_t page) { bitmap[page >> 5] |= 1u << (page & 31); }
inline void psx_page_bit_clear(uint32_t* bitmap, uint32_t page) {
  bitmap[page >> 5] &= ~(1u << (page & 31));
}

// Dirty pages.
int dirty_ram_is_dirty(uint32_t offset);
void dirty_ram_mark_executable_range(uint32_t offset, uint32_t len);
void dirty_ram_clear_image_baseline(void);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t i);
uint32_t dirty_ram_get_bitmap_word_count(void);
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count);
void dirty_ram_reset_for_boot(void);

// Text reference image. The pointer is kept, not copied; bless writes into it.
void dirty_ram_register_text_image(uint32_t offset, uint8_t* data, uint32_t size);
int dirty_ram_text_image_registered(void);
int dirty_ram_text_native_ok(uint32_t offset);
int dirty_ram_text_native_ok_ranges(const PsxGameCodeRange* ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange* ranges, uint32_t count, uint32_t entry);
void dirty_ram_text_bless(uint32_t offset, const uint8_t* src, uint32_t len);
// out_last: {last range start, last range length, first differing offset,
// live byte, reference byte}. Either pointer may be null.
void dirty_ram_text_exact_mismatch_stats(uint64_t* out_count, uint32_t out_last[5]);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i);
void dirty_ram_text_guard_resync_after_restore(void);

// Overlay watch.
void overlay_watch_set_range(uint32_t offset, uint32_t len);
void overlay_watch_clear_range(uint32_t offset, uint32_t len);
uint32_t overlay_watch_pagegen_sum(uint32_t offset, uint32_t len);
void overlay_watch_invalidate_after_ram_restore(void);
