// A DMA block into RAM stores and marks exactly what the same words stored
// one by one do: the bytes, the dirty pages, the text-modified pages, the
// executed-PC bitmaps, the overlay generations and hook calls, the watched
// variable's record and the store count.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/code_tracking.h"
#include "core/dma_context.h"
#include "core/exec_hooks.h"
#include "core/memory.h"
#include "tests/core/memory_test_support.h"

namespace {

// Neither end on a word boundary: the words across them are not compared.
constexpr uint32_t kTextLo = 0x30002, kTextHi = 0x3FFFE;
constexpr uint32_t kWatchedPage = 0x52;  // overlay-watched

struct HookCall {
  uint32_t offset, width;
  bool operator==(const HookCall& o) const { return offset == o.offset && width == o.width; }
};
std::vector<HookCall> s_hook_calls;

// Everything a RAM store may leave behind.
struct Marks {
  std::vector<uint8_t> ram;
  std::vector<uint32_t> dirty, text_modified, exec_pages, exec_pcs, dispatch_pcs, overlay_gen;
  uint32_t code_gen;  // generations advanced by the stores
  uint32_t exec_known_end, dma_cur_madr;
  uint64_t stores, d44_seq;
  D44WriteRecord d44_last;
  std::vector<HookCall> hooks;
};

template <size_t N>
std::vector<uint32_t> words_of(const uint32_t (&a)[N]) {
  return std::vector<uint32_t>(a, a + N);
}

class MemoryDmaBlock : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    text_.resize(kTextHi - kTextLo);
    saved_hook_ = g_exec_hooks.overlay_code_write;
    g_exec_hooks.overlay_code_write = [](uint32_t offset, uint32_t width) { s_hook_calls.push_back({offset, width}); };
  }
  void TearDown() override {
    g_exec_hooks.overlay_code_write = saved_hook_;
    overlay_watch_clear_range(0, PSX_RAM_SIZE);
    BusTest::TearDown();
  }

  // The same starting point for both ways of storing: RAM holds a pattern,
  // the text reference equals it, every page has executed and dispatched
  // PCs, one page is overlay-watched, nothing is dirty.
  void prepare() {
    uint8_t* r = memory_get_ram_ptr();
    for (uint32_t i = 0; i < PSX_RAM_SIZE; i++) r[i] = uint8_t(i * 7 + (i >> 11));
    std::memcpy(text_.data(), r + kTextLo, text_.size());
    dirty_ram_reset_for_boot();
    dirty_ram_register_text_image(kTextLo, text_.data(), uint32_t(text_.size()));
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0xFF, sizeof g_dirty_ram_exec_page_bitmap);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0x5A, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0xA5, sizeof g_dirty_ram_dispatch_pc_bitmap);
    g_dirty_ram_exec_known_lo = 0x20000;
    g_dirty_ram_exec_known_end = 0x20100;
    overlay_watch_clear_range(0, PSX_RAM_SIZE);
    overlay_watch_set_range(kWatchedPage << PSX_RAM_PAGE_SHIFT, 1u << PSX_RAM_PAGE_SHIFT);
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    std::memset(g_d44_ring, 0, sizeof g_d44_ring);
    g_d44_seq = 0;
    g_guest_store_count = 0;
    g_dma_cur_madr = 0;
    s_hook_calls.clear();
    gen_before_ = g_dirty_ram_code_gen;
  }

  Marks marks() const {
    Marks m;
    const uint8_t* r = memory_get_ram_ptr();
    m.ram.assign(r, r + PSX_RAM_SIZE);
    m.dirty = words_of(dirty_ram_bitmap);
    m.text_modified = words_of(text_modified_bitmap);
    m.exec_pages = words_of(g_dirty_ram_exec_page_bitmap);
    m.exec_pcs = words_of(g_dirty_ram_exec_pc_bitmap);
    m.dispatch_pcs = words_of(g_dirty_ram_dispatch_pc_bitmap);
    m.overlay_gen = words_of(overlay_page_gen);
    m.code_gen = g_dirty_ram_code_gen - gen_before_;
    m.exec_known_end = g_dirty_ram_exec_known_end;
    m.dma_cur_madr = g_dma_cur_madr;
    m.stores = g_guest_store_count;
    m.d44_seq = g_d44_seq;
    m.d44_last = g_d44_ring[0];
    m.hooks = s_hook_calls;
    return m;
  }

  std::vector<uint8_t> text_;
  uint32_t gen_before_ = 0;
  void (*saved_hook_)(uint32_t, uint32_t) = nullptr;
};

// The pages of a run's RAM offsets, worked out by hand.
struct Row {
  uint32_t addr;
  uint32_t words;
  bool same_as_text;  // stores the bytes RAM already holds
  int odd_word;       // except this word (-1: none)
  std::vector<uint32_t> pages;
  const char* what;
};

const Row kRows[] = {
    {0x80031000, 512, false, -1, {0x31}, "one page of the text image"},
    {0x80031000, 512, true, -1, {0x31}, "the text image's own bytes"},
    {0x80031F80, 64, false, -1, {0x31, 0x32}, "across a page boundary"},
    {0xA0231F80, 64, false, -1, {0x31, 0x32}, "a mirror of the same run (KSEG1, second copy)"},
    {0x8003FFF8, 4, false, -1, {0x3F, 0x40}, "the text image's end: half the run lies past it"},
    {0x8002FFF8, 4, true, 2, {0x2F, 0x30}, "a new word across the text image's start"},
    {0x8003FFF0, 4, true, 3, {0x3F}, "a new word across the text image's end"},
    {0x80079C00, 512, false, -1, {0x79, 0x7A}, "over the watched variable"},
    {0x80051F00, 128, false, -1, {0x51, 0x52}, "into the overlay-watched page"},
    {0x8000FF00, 128, false, -1, {0x0F, 0x10}, "out of the kernel area"},
    {0x801FFF00, 64, false, -1, {0x1FF}, "the last words of RAM"},
    {0x805FFFF0, 8, false, -1, {0x1FF, 0x000}, "past the end of a mirror into the next one"},
};

TEST_F(MemoryDmaBlock, ABlockMarksWhatItsWordStoresMark) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    prepare();
    std::vector<uint32_t> words(row.words);
    for (uint32_t i = 0; i < row.words; i++) {
      words[i] = row.same_as_text && int(i) != row.odd_word ? psx_ram_word(row.addr + 4 * i) : 0xC0DE0000u + i;
    }
    for (uint32_t i = 0; i < row.words; i++) {
      g_dma_cur_madr = row.addr + 4 * i;
      psx_write_word(row.addr + 4 * i, words[i]);
    }
    const Marks by_word = marks();
    prepare();
    psx_dma_write_words(row.addr, words.data(), row.words);
    const Marks by_block = marks();

    EXPECT_TRUE(by_block.ram == by_word.ram);
    EXPECT_EQ(by_block.dirty, by_word.dirty);
    EXPECT_EQ(by_block.code_gen, by_word.code_gen);
    EXPECT_EQ(by_block.text_modified, by_word.text_modified);
    EXPECT_EQ(by_block.exec_pages, by_word.exec_pages);
    EXPECT_TRUE(by_block.exec_pcs == by_word.exec_pcs);
    EXPECT_TRUE(by_block.dispatch_pcs == by_word.dispatch_pcs);
    EXPECT_EQ(by_block.exec_known_end, by_word.exec_known_end);
    EXPECT_EQ(by_block.overlay_gen, by_word.overlay_gen);
    EXPECT_EQ(by_block.hooks, by_word.hooks);
    EXPECT_EQ(by_block.stores, by_word.stores);
    EXPECT_EQ(by_block.d44_seq, by_word.d44_seq);
    EXPECT_EQ(0, std::memcmp(&by_block.d44_last, &by_word.d44_last, sizeof(D44WriteRecord)));
    EXPECT_EQ(by_block.dma_cur_madr, by_word.dma_cur_madr);

    // What the rules say, independently of either path.
    EXPECT_EQ(by_block.stores, row.words);
    EXPECT_EQ(by_block.dma_cur_madr, row.addr + 4 * (row.words - 1));
    // A kernel page advances the generation once, when it becomes dirty.
    EXPECT_EQ(by_block.code_gen, uint32_t(std::count_if(row.pages.begin(), row.pages.end(),
                                                         [](uint32_t p) { return p < 0x10; })));
    for (uint32_t page = 0; page < PSX_RAM_PAGES; page++) {
      const bool touched = std::find(row.pages.begin(), row.pages.end(), page) != row.pages.end();
      EXPECT_EQ(psx_page_bit_test(by_block.exec_pages.data(), page), touched ? 0u : 1u) << "page " << page;
      const bool text_page = page >= (kTextLo >> 12) && page <= ((kTextHi - 1) >> 12);
      EXPECT_EQ(psx_page_bit_test(by_block.text_modified.data(), page), touched && text_page && !row.same_as_text)
          << "page " << page;
      EXPECT_EQ(psx_page_bit_test(by_block.dirty.data(), page), touched && page < 0x10) << "page " << page;
    }
    if (row.pages.front() == 0x79) {
      EXPECT_EQ(by_block.d44_seq, 1u);
    }
    if (row.pages.back() == kWatchedPage) {
      EXPECT_EQ(by_block.overlay_gen[kWatchedPage], 64u);  // the run's second half
      EXPECT_EQ(by_block.hooks.size(), 64u);
    }
  }
}

// With the cache isolated every store of the block is counted and dropped,
// and no page is marked.
TEST_F(MemoryDmaBlock, IsolatedCacheDropsTheWholeBlockButCountsIt) {
  prepare();
  uint32_t sr = PSX_SR_ISOLATE_CACHE;
  memory_set_sr_ptr(&sr);
  const uint32_t words[4] = {1, 2, 3, 4};
  const uint32_t before = psx_ram_word(0x80040000);
  psx_dma_write_words(0x80040000, words, 4);
  memory_set_sr_ptr(nullptr);
  EXPECT_EQ(psx_ram_word(0x80040000), before);
  EXPECT_EQ(g_guest_store_count, 4u);
  EXPECT_EQ(psx_page_bit_test(g_dirty_ram_exec_page_bitmap, 0x40), 1u);
}

}  // namespace
