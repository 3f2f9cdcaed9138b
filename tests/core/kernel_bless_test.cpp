// Kernel bless: verification of the kernel's low-RAM copy against the ROM,
// answering from the row state, invalidation by stores, and the fatal window.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/code_tracking.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/psx_bios_backend.h"
#include "tests/core/memory_test_support.h"

namespace {

// The OpenBIOS layout: window [0x500, 0x4BA0) copied from ROM offset 0x1E4D4.
constexpr uint32_t kLo = 0x500;
constexpr uint32_t kHi = 0x4BA0;
constexpr uint32_t kRomOff = 0x1E4D4;

// Two entries into one function, a second function, and one at the window's end.
const PsxKernelBody kBodies[] = {
    {0x600, 0x600, 0x640},
    {0x620, 0x600, 0x640},
    {0x700, 0x700, 0x780},
    {0x4B00, 0x4B00, 0x4BA0},
};

std::vector<uint8_t> kernel_rom() {
  std::vector<uint8_t> img = test_bios_image();
  for (uint32_t i = 0; i < kHi - kLo; i++) img[kRomOff + i] = uint8_t(i * 13 + 1);
  return img;
}

// The bus is on kernel_rom(): its kernel described with the four bodies, and
// copied into low RAM as the BIOS copies it.
void install_kernel() {
  psx_bios_image.kbless_ram_lo = kLo;
  psx_bios_image.kbless_ram_hi = kHi;
  psx_bios_image.kbless_rom_off = kRomOff;
  psx_bios_kernel_bodies = kBodies;
  psx_bios_kernel_body_count = 4;
  std::memcpy(memory_get_ram_ptr() + kLo, bios_rom + kRomOff, kHi - kLo);
}

class BlessTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    init_with(kernel_rom());
    install_kernel();
  }
  PsxKernelBlessStats stats() {
    PsxKernelBlessStats s;
    psx_kernel_bless_stats(&s);
    return s;
  }
};

TEST_F(BlessTest, AFunctionIsComparedOnceThenAnsweredFromItsState) {
  const PsxKernelBlessStats s0 = stats();
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x620), 1);  // own row, compared once too
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x4B00), 1);
  const PsxKernelBlessStats s = stats();
  EXPECT_EQ(s.body_count, 4u);
  EXPECT_EQ(s.rows_verified, 3u);
  EXPECT_EQ(s.rows_mismatched, 0u);
  EXPECT_EQ(s.verify_runs - s0.verify_runs, 3u);
  EXPECT_EQ(s.native_hits - s0.native_hits, 4u);
  EXPECT_EQ(kbless_enabled, 1);
}

TEST_F(BlessTest, OnlyRowEntriesInsideTheWindowAreDispatchable) {
  const uint64_t verifies = stats().verify_runs;
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x610), 0);         // inside a function, not an entry
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x4BA0), 0);        // window end
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x4FF), 0);         // before the window
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x80000600), 0);    // the caller passes physical addresses
  EXPECT_EQ(stats().verify_runs, verifies);
}

TEST_F(BlessTest, OneByteStoreMakesItsFunctionCompareAgain) {
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x620), 1);
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x700), 1);
  const PsxKernelBlessStats s0 = stats();
  // Same value: the function is still intact, but both of its rows must be checked again.
  psx_write_byte(0x80000633, memory_get_ram_ptr()[0x633]);
  PsxKernelBlessStats s = stats();
  EXPECT_EQ(s.invalidations - s0.invalidations, 2u);
  EXPECT_EQ(s.rows_verified, 1u);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
  EXPECT_EQ(stats().verify_runs - s0.verify_runs, 1u);
  // A changed byte: the next dispatch compares, refuses and remembers.
  psx_write_byte(0x8000077F, memory_get_ram_ptr()[0x77F] ^ 0x80);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 0);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 0);
  s = stats();
  EXPECT_EQ(s.rows_mismatched, 1u);
  EXPECT_EQ(s.verify_runs - s0.verify_runs, 2u);
  EXPECT_EQ(kbless_mismatches, 1u);
  // Restoring the byte and storing into the function again lets it run.
  psx_write_byte(0x8000077F, bios_rom[kRomOff + 0x77F - kLo]);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 1);
}

TEST_F(BlessTest, HalfAndWordStoresInvalidateToo) {
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x700), 1);
  const uint64_t inv = kbless_invalidations;
  psx_write_half(0x80000700, 0);
  EXPECT_EQ(kbless_invalidations - inv, 1u);
  psx_write_word(0x80000704, 0);  // the row is unknown already: nothing to count
  EXPECT_EQ(kbless_invalidations - inv, 1u);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 0);
  psx_write_word(0x80000780, 0);  // past the function
  EXPECT_EQ(stats().rows_mismatched, 1u);
}

TEST_F(BlessTest, RangesOverlappingTheWindowResetEveryRow) {
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x4B00), 1);
  const uint64_t inv = kbless_invalidations;
  psx_kernel_bless_note_range(0x4BA0, 0x100);  // touches nothing
  psx_kernel_bless_note_range(0x0, 0x500);
  psx_kernel_bless_note_range(0x4000, 0);
  EXPECT_EQ(stats().rows_verified, 2u);
  dirty_ram_mark_executable_range(0x4B9F, 1);  // a code patch at the window's last byte
  EXPECT_EQ(kbless_invalidations - inv, 2u);
  EXPECT_EQ(stats().rows_verified, 0u);
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
  psx_kernel_bless_note_range(0xFFFFFF00, 0x1000);  // the end saturates instead of wrapping
  EXPECT_EQ(stats().rows_verified, 1u);
  psx_kernel_bless_note_range(0x400, 0xFFFFFFFF);
  EXPECT_EQ(stats().rows_verified, 0u);
}

TEST_F(BlessTest, RestoreAndBootClearTheRows) {
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
  psx_kernel_bless_resync_after_restore();
  EXPECT_EQ(stats().rows_verified, 0u);
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
  overlay_watch_invalidate_after_ram_restore();
  EXPECT_EQ(stats().rows_verified, 0u);
  init_with(kernel_rom());  // memory_init: undecided again, nothing verified
  EXPECT_EQ(kbless_enabled, -1);
  EXPECT_EQ(stats().rows_verified, 0u);
  // RAM was cleared, so the kernel copy no longer matches.
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
}

TEST_F(BlessTest, EmptyWindowTurnsBlessingOff) {
  psx_bios_image.kbless_ram_hi = kLo;
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
  EXPECT_EQ(kbless_enabled, 0);
}

TEST_F(BlessTest, TooManyRowsTurnBlessingOff) {
  psx_bios_kernel_body_count = PSX_KBLESS_MAX_ROWS + 1;  // never read past the 4 real rows
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
  EXPECT_EQ(kbless_enabled, 0);
}

TEST_F(BlessTest, RowsReachingOutsideTheWindowAreNeverVerified) {
  static const PsxKernelBody bad[] = {
      {0x600, 0x4F0, 0x640},   // starts before the window
      {0x4B00, 0x4B00, 0x5000},  // ends after it
      {0x4B80, 0x4B90, 0x4B80},  // end before start
  };
  psx_bios_kernel_bodies = bad;
  psx_bios_kernel_body_count = 3;
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x4B00), 0);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x4B80), 0);
  EXPECT_EQ(stats().rows_mismatched, 3u);
}

TEST(KernelBlessFatal, WindowBeyondTheRomStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  psx_kernel_bless_reset_for_boot();
  psx_bios_image = {};
  psx_bios_image.kbless_ram_lo = kLo;
  psx_bios_image.kbless_ram_hi = kHi;
  psx_bios_image.kbless_rom_off = 0x7F000;
  psx_bios_kernel_bodies = kBodies;
  psx_bios_kernel_body_count = 4;
  EXPECT_EXIT(psx_kernel_bless_dispatchable(0x600), testing::ExitedWithCode(1),
              "FATAL: psx_bios_image kbless window \\[0x7F000,\\+0x46A0\\) exceeds the 524288-byte ROM\n");
  // A window ending exactly at the end of the ROM is accepted.
  psx_bios_image.kbless_rom_off = PSX_BIOS_ROM_SIZE - (kHi - kLo);
  std::memcpy(memory_get_ram_ptr() + kLo, bios_rom + psx_bios_image.kbless_rom_off, kHi - kLo);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
  EXPECT_EQ(kbless_enabled, 1);
  psx_kernel_bless_reset_for_boot();
  psx_bios_image = {};
  psx_bios_kernel_bodies = nullptr;
  psx_bios_kernel_body_count = 0;
}

TEST(KernelBlessSwitch, ZeroSwitchesBlessingOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [](const char* value) {
    setenv("PSX_KERNEL_BLESS", value, 1);
    TempDir dir;
    const std::string path = dir.file("bios.bin");
    kestrom_write_file(path, kernel_rom());
    memory_init(path.c_str());
    install_kernel();
    std::exit(psx_kernel_bless_dispatchable(0x600) + psx_kernel_bless_dispatchable(0x700));
  };
  EXPECT_EXIT(run("0"), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run("0x1"), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run("1"), testing::ExitedWithCode(2), "");
  EXPECT_EXIT(run(""), testing::ExitedWithCode(2), "");
}

}  // namespace
