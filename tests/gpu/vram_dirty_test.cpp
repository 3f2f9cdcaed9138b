// VRAM dirty rows: the record itself and the marks the software back end
// makes while tracking is on.
#include <bit>
#include <cstdlib>

#include "tests/gpu/sw_fixture.h"

namespace {

// The 512 rows are packed into eight 64-bit words: r >> 6 picks the word, r & 63 the bit, so row
// 511 is bit 63 of word 7. Nothing wraps here, so r must be 0 to 511.
bool row_dirty(int r) { return (gpu_vram_dirty_mask()[r >> 6] >> (r & 63)) & 1; }

// Rows come out in ascending order, so the expected lists must be sorted even where a range wraps.
std::vector<int> dirty_rows() {
  std::vector<int> rows;
  for (int r = 0; r < 512; ++r)
    if (row_dirty(r)) rows.push_back(r);
  return rows;
}

class VramDirtyTest : public SwTest {
 protected:
  // Switching tracking on marks every row, so the clear has to follow it. Table tests call this
  // before each case to drop the marks of the previous one.
  void track_and_clear() {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
  }
};

TEST_F(VramDirtyTest, OffReportsEverythingAndIgnoresMarks) {
  gpu_vram_dirty_set_tracking(0);
  EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
  EXPECT_EQ(gpu_vram_dirty_any(), 1);
  EXPECT_EQ(gpu_vram_dirty_clear(), 0);
  gpu_vram_dirty_mark_rect(0, 0, 10, 10);
  gpu_vram_dirty_mark_rows(3, 2);
  gpu_vram_dirty_mark_all();
  // While tracking is off the bit mask is empty although the count says 512 and any() says 1. A
  // reader of the mask alone would wrongly conclude that nothing changed.
  EXPECT_TRUE(dirty_rows().empty());
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

// Writes made while tracking was off left no marks, so the record starts with every row dirty. The
// result of clear is 1 here and 0 while tracking is off.
TEST_F(VramDirtyTest, SwitchingOnStartsAllDirty) {
  gpu_vram_dirty_set_tracking(1);
  EXPECT_EQ(gpu_vram_dirty_tracking(), 1);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
  EXPECT_EQ(dirty_rows().size(), 512u);
  EXPECT_EQ(gpu_vram_dirty_clear(), 1);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
  EXPECT_EQ(gpu_vram_dirty_any(), 0);
}

TEST_F(VramDirtyTest, MarkRowsWraps) {
  track_and_clear();
  // Rows 510 to 513 wrap by & 511 to 510, 511, 0 and 1.
  gpu_vram_dirty_mark_rows(510, 4);
  EXPECT_EQ(dirty_rows(), (std::vector<int>{0, 1, 510, 511}));
  EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
  EXPECT_EQ(gpu_vram_dirty_any(), 1);
}

TEST_F(VramDirtyTest, MarkTable) {
  // Only rows are recorded: the x of a rectangle leaves no trace, but a width or height of zero or
  // less marks nothing. A negative first row wraps, -1 & 511 = 511.
  struct Case {
    const char* what;
    void (*mark)();
    std::vector<int> rows;
    int count;
  } cases[] = {
      {"rect", [] { gpu_vram_dirty_mark_rect(999, 7, 3, 2); }, {7, 8}, 2},
      {"rect_zero_width", [] { gpu_vram_dirty_mark_rect(0, 7, 0, 2); }, {}, 0},
      {"rect_negative_height", [] { gpu_vram_dirty_mark_rect(0, 7, 1, -2); }, {}, 0},
      {"rows_zero", [] { gpu_vram_dirty_mark_rows(5, 0); }, {}, 0},
      {"rows_negative_first", [] { gpu_vram_dirty_mark_rows(-1, 2); }, {0, 511}, 2},
      {"row_impl_wraps", [] { gpu_vram_dirty_mark_row_impl(512 + 9); }, {9}, 1},
  };
  for (const auto& c : cases) {
    track_and_clear();
    c.mark();
    EXPECT_EQ(dirty_rows(), c.rows) << c.what;
    EXPECT_EQ(gpu_vram_dirty_row_count(), c.count) << c.what;
  }
}

TEST_F(VramDirtyTest, FullHeightSetsAllUntilClear) {
  track_and_clear();
  gpu_vram_dirty_mark_rect(0, 0, 1, 512);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
  // Clearing single bits behind the record's back does not matter: s_all holds.
  const_cast<uint64_t*>(gpu_vram_dirty_mask())[0] = 0;
  // Counting bits would now give 512 - 64 = 448, as one word has been zeroed.
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
  gpu_vram_dirty_clear();
  EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
  gpu_vram_dirty_mark_all();
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

TEST_F(VramDirtyTest, SwitchingOffClearsEverything) {
  gpu_vram_dirty_set_tracking(1);
  gpu_vram_dirty_set_tracking(0);
  EXPECT_TRUE(dirty_rows().empty());
  // The count is 512 because tracking is off, not because any mark survived.
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

// The lists show where each operation ends. Triangles leave out their bottom vertex row, so y 10
// to 13 marks 10, 11 and 12, while a line marks both end rows. A drawn rectangle stops at row 511
// where a fill wraps to row 0, and a copy marks its destination rows only.
TEST_F(VramDirtyTest, RendererMarksTheRowsItWrites) {
  struct Case {
    const char* what;
    void (*draw)();
    std::vector<int> rows;
  } cases[] = {
      {"triangle", [] { sw_draw_flat_triangle(0, 10, 4, 10, 0, 13, 1); }, {10, 11, 12}},
      {"gouraud", [] { sw_draw_gouraud_triangle(0, 10, 1, 4, 10, 1, 0, 12, 1); }, {10, 11}},
      {"rect", [] { sw_draw_flat_rect(5, 20, 3, 2, 1); }, {20, 21}},
      {"rect_clipped", [] { sw_draw_flat_rect(5, 510, 3, 5, 1); }, {510, 511}},
      {"line", [] { sw_draw_line(0, 30, 3, 31, 1); }, {30, 31}},
      {"fill_wraps", [] { sw_fill_rect(0, 511, 4, 2, 1); }, {0, 511}},
      {"copy_dest_rows", [] { sw_copy_rect(0, 0, 0, 40, 2, 3); }, {40, 41, 42}},
      {"pixel", [] { sw_vram_write(3, 512 + 50, 1); }, {50}},
      {"transfer_no_wrap",
       [] {
         static const uint16_t in[4] = {1, 2, 3, 4};
         sw_vram_transfer_in(0, 60, 2, 2, in);
       },
       {60, 61}},
      {"transfer_wrap",
       [] {
         static const uint16_t in[4] = {1, 2, 3, 4};
         // The rectangle crosses the right and the bottom edge at once, so its two rows are 511
         // and 0.
         sw_vram_transfer_in(1023, 511, 2, 2, in);
       },
       {0, 511}},
  };
  for (const auto& c : cases) {
    track_and_clear();
    c.draw();
    EXPECT_EQ(dirty_rows(), c.rows) << c.what;
  }
}

TEST_F(VramDirtyTest, MaskedOrTransparentPixelsDoNotMark) {
  track_and_clear();
  // Writing through px bypasses the renderer and leaves no mark, so row 70 stays unmarked unless
  // the draw below writes it.
  px(0, 70) = 0x8000;
  sw_set_mask_bits(0, 1);
  sw_draw_flat_rect(0, 70, 1, 1, 1);  // the only pixel is protected
  sw_draw_textured_rect(0, 80, 4, 1, 0, 100, 0, 0, 0x100);  // texels are 0
  // Marks follow pixels actually written, not the area a primitive covers.
  EXPECT_TRUE(dirty_rows().empty());
}

TEST_F(VramDirtyTest, WholeVramTransferSetsAll) {
  track_and_clear();
  std::vector<uint16_t> whole(kVramPixelCount, 1);
  sw_vram_transfer_in(0, 0, 1024, 512, whole.data());
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
  // The bits are checked as well as the count, since the count can report 512 without them.
  EXPECT_EQ(dirty_rows().size(), 512u);
}

TEST(VramDirtyVerify, EnvironmentSwitchIsReadOnce) {
  struct Case {
    const char* value;  // null: unset
    int expected;
  } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"0yes", 0}, {"1", 1}, {"yes", 1}};
  // The child reads the switch, flips the variable and reads again: an unchanged answer exits with
  // 10 or 11, a changed one with 99. The offset of 10 keeps the results apart from the usual exit
  // codes 0 and 1.
  for (const auto& c : cases) {
    // Each case in a child process: the answer is cached for the whole run.
    EXPECT_EXIT(
        {
          if (c.value)
            setenv("PSX_NET_VRAM_DIRTY_VERIFY", c.value, 1);
          else
            unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
          const int first = gpu_vram_dirty_verify_enabled();
          setenv("PSX_NET_VRAM_DIRTY_VERIFY", first ? "0" : "1", 1);
          std::exit(first == gpu_vram_dirty_verify_enabled() ? 10 + first : 99);
        },
        ::testing::ExitedWithCode(10 + c.expected), "")
        << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
