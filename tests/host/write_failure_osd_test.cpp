// A memory-card or save-state file that cannot be written is shown on the
// on-screen display, naming the file and the cause, besides standard error.
// The folder is made unwritable by putting a regular file where it was, which
// stops root as well as anyone else.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/cpu_state.h"
#include "devices/memcard.h"
#include "host/host_frame.h"
#include "host/host_osd.h"
#include "host/savestate.h"
#include "tests/host/device_machine.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

uint32_t osd_clock() { return 1000; }
uint64_t state_clock() { return 1000; }

class WriteFailureOsd : public testing::Test {
 protected:
  void SetUp() override {
    host_osd_reset();
    host_osd_set_clock(osd_clock);
    char drop[160];
    memcard_take_write_failure(drop, sizeof drop);
  }
  void TearDown() override {
    memcard_writer_set_delays(MEMCARD_WRITE_PAUSE_MS, MEMCARD_WRITE_MAX_DELAY_MS);
    host_osd_reset();
    host_osd_set_clock(nullptr);
  }
  // Puts a regular file where the folder was; the folder is kept aside.
  void block(const fs::path& folder) {
    fs::rename(folder, folder.string() + ".aside");
    kestrom_write_file(folder.string(), "not a folder");
  }
  void unblock(const fs::path& folder) {
    fs::remove(folder);
    fs::rename(folder.string() + ".aside", folder);
  }
  TempDir dir_;
};

bool frame_on_disk(const fs::path& card, uint32_t frame, uint8_t value) {
  std::vector<uint8_t> file;
  if (!kestrom_read_file(card.string(), &file) || file.size() != 131072u) return false;
  return std::all_of(file.begin() + frame * 128, file.begin() + (frame + 1) * 128,
                     [value](uint8_t b) { return b == value; });
}

}  // namespace

// The background writer fails; the frame shows it; a later write, once the
// folder is back, saves the card with everything written meanwhile.
TEST_F(WriteFailureOsd, AFailedCardWriteIsShownAndRetried) {
  memcard_writer_set_delays(1, 1);
  const fs::path cards = dir_.path() / "cards";
  memcard_init_slots(cards.c_str(), nullptr);
  ASSERT_TRUE(fs::exists(cards / "card1.mcd"));
  block(cards);
  uint8_t frame[128];
  std::fill(frame, frame + 128, 0x5A);
  testing::internal::CaptureStderr();
  ASSERT_EQ(memcard_write_sector(0, 40, frame), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!*host_osd_message() && std::chrono::steady_clock::now() < until) {
    host_frame_show_write_failures();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(host_osd_message(), "Memory card not saved: card1.mcd (Not a directory)");
  EXPECT_NE(err.find("memory card: " + (cards / "card1.mcd").string() +
                     ": cannot create temporary file: Not a directory\n"),
            std::string::npos)
      << err;

  unblock(cards);
  std::fill(frame, frame + 128, 0x6B);
  ASSERT_EQ(memcard_write_sector(0, 41, frame), 0);
  memcard_flush_all();
  EXPECT_TRUE(frame_on_disk(cards / "card1.mcd", 40, 0x5A));
  EXPECT_TRUE(frame_on_disk(cards / "card1.mcd", 41, 0x6B));
  memcard_writer_stop();
}

TEST_F(WriteFailureOsd, AFailedStateSaveNamesTheFile) {
  CPUState cpu{};
  fresh_machine_with_devices(dir_, &cpu);
  savestate_reset();
  savestate_set_clock(state_clock);
  testing::internal::CaptureStdout();
  savestate_configure((dir_.path() / "states").c_str(), 0xB105, 0x80010000u, "openbios", 0xB105);
  testing::internal::GetCapturedStdout();
  block(dir_.path() / "states" / "openbios");
  ASSERT_EQ(savestate_request_save(1), 1);
  cpu.pc = 0x80012000u;
  testing::internal::CaptureStderr();
  savestate_poll(&cpu, 0x80012000u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(savestate_take_save_failed(), 1) << err;
  EXPECT_STREQ(host_osd_message(), "Save failed: state_80010000_slot01.pst (Not a directory)");
  EXPECT_NE(err.find("SAVE FAILED slot 1"), std::string::npos) << err;
  EXPECT_NE(err.find("state_80010000_slot01.pst: cannot create temporary file: Not a directory"),
            std::string::npos)
      << err;
  savestate_set_clock(nullptr);
  savestate_reset();
}
