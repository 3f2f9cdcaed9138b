/*
 * Finds the candidate for a guest address, by its exact entry or by the code ranges that hold it.
 * The exact table uses linear probing and chains candidates of one entry through their own next
 * fields, while the page lists narrow a range search to one RAM page. overlay_index_reset must run
 * before the first candidate is linked, since an empty page list is -1 and static storage starts
 * as 0. Range answers are cached under a generation that linking and resetting move on.
 */
#include "overlay/overlay_index.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "overlay/overlay_cache.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_loader.h"

namespace {

constexpr uint32_t kRamBytes = 0x200000u;

struct ExactSlot {
  uint32_t key;  // physical entry, 0 empty
  int32_t first;
};
struct RangePcCacheEntry {
  uint32_t address;
  uint32_t generation;
  int32_t candidate;
};

ExactSlot s_idx[kExactIndexSlots];
int32_t s_range_page_head[kRamPages];
int32_t s_range_page_tail[kRamPages];
RangeLink s_range_links[kRangeLinkCap];
int s_range_link_n = 0;
int s_range_index_overflow = 0;
RangePcCacheEntry s_range_pc_cache[kRangePcCacheSlots];
uint32_t s_range_candidate_generation = 1;

uint32_t hash_of(uint32_t key) { return key * 0x9E3779B1u; }

// The slot holding key, or the first empty one of its probe sequence; null
// when every slot was probed.
ExactSlot* exact_slot(uint32_t key) {
  // Only the low 16 bits of the key decide the start: entries 0x10000 and 0x20000 both begin at
  // slot 0 and probing separates them. Keys are never removed singly, so an empty slot proves the
  // key absent.
  const uint32_t start = hash_of(key) & (kExactIndexSlots - 1);
  for (uint32_t k = 0; k < (uint32_t)kExactIndexSlots; k++) {
    ExactSlot& s = s_idx[(start + k) & (kExactIndexSlots - 1)];
    if (s.key == key || s.key == 0) return &s;
  }
  return nullptr;
}

// Higher rank wins; among equal ranks the later registered.
bool better(int a, int b) {
  if (b < 0) return true;
  const uint8_t ra = overlay_candidate_at(a)->rank, rb = overlay_candidate_at(b)->rank;
  return ra != rb ? ra > rb : a > b;
}

}  // namespace

void overlay_index_insert_exact(int index) {
  OverlayCandidate* c = overlay_candidate_edit(index);
  ExactSlot* slot = exact_slot(c->entry);
  if (slot == nullptr) return;
  // The first candidate of an entry keeps its next field as it stands, so that field must already
  // be negative to end the chain.
  if (slot->key == 0) {
    *slot = ExactSlot{c->entry, index};
    return;
  }
  // Pointing at the link itself lets the head and the middle of the chain be handled alike. A new
  // rank 1 entering a chain of ranks 3, 1 gives 3, new 1, old 1.
  int32_t* link = &slot->first;
  while (*link >= 0 && overlay_candidate_at(*link)->rank > c->rank) link = &overlay_candidate_edit(*link)->next;
  c->next = *link;
  *link = index;
}

void overlay_index_link_ranges(int index) {
  const OverlayCandidate* c = overlay_candidate_at(index);
  const RangePageLists lists{s_range_page_head, s_range_page_tail, s_range_links, &s_range_link_n, kRangeLinkCap};
  // After an overflow no more candidates are linked, because searches stop reading the lists until
  // a reset.
  if (!s_range_index_overflow &&
      !range_lists_link(lists, index, c->range_start, c->range_len, (uint32_t)c->range_count))
    s_range_index_overflow = 1;
  // Wrapping skips 0, the generation that cache entries carry before they are first filled.
  if (++s_range_candidate_generation == 0) s_range_candidate_generation = 1;
}

int32_t overlay_index_exact_first(uint32_t p) {
  // 0 marks an empty slot, so looking it up would take a free slot for a match.
  if (p == 0) return -1;
  const ExactSlot* slot = exact_slot(p);
  return slot != nullptr && slot->key == p ? slot->first : -1;
}

int overlay_find_by_range(uint32_t a) {
  if (!overlay_loader_active() || a >= kRamBytes) return -1;
  RangePcCacheEntry& cached = s_range_pc_cache[hash_of(a) & (kRangePcCacheSlots - 1)];
  // A cached candidate is matched again, since RAM can change without a new generation. A stored
  // -1 never answers, so misses repeat the search.
  if (cached.generation == s_range_candidate_generation && cached.address == a && cached.candidate >= 0 &&
      range_candidate_matches(cached.candidate, a))
    return cached.candidate;
  int best = -1;
  if (!s_range_index_overflow) {
    // Address 0x12345 searches page 0x12; the RAM bound checked above limits the page number to
    // 511.
    for (int32_t l = s_range_page_head[a >> 12]; l >= 0; l = s_range_links[l].next) {
      const int c = s_range_links[l].entry;
      if (range_candidate_matches(c, a) && better(c, best)) best = c;
    }
  } else {
    for (int c = 0; c < overlay_candidate_count(); c++)
      if (range_candidate_matches(c, a) && better(c, best)) best = c;
  }
  cached = RangePcCacheEntry{a, s_range_candidate_generation, best};
  return best;
}

int overlay_index_range_overflow(void) { return s_range_index_overflow; }
int overlay_index_range_link_count(void) { return s_range_link_n; }
uint32_t overlay_index_range_generation(void) { return s_range_candidate_generation; }

void overlay_index_reset(void) {
  std::memset(s_idx, 0, sizeof s_idx);
  std::fill(std::begin(s_range_page_head), std::end(s_range_page_head), -1);
  std::fill(std::begin(s_range_page_tail), std::end(s_range_page_tail), -1);
  // The links need no clearing: with every head at -1 none can be reached.
  s_range_link_n = 0;
  s_range_index_overflow = 0;
  for (RangePcCacheEntry& e : s_range_pc_cache) e.candidate = -1;
  if (++s_range_candidate_generation == 0) s_range_candidate_generation = 1;
}
