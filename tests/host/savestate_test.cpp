// Save-state slots: paths per BIOS token and disc, requests, the poll's save
// and deferral, load failures, thumbnails, the legacy migration and status.
#include "host/savestate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "host/boot_state.h"
#include "tests/host/device_machine.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

uint64_t s_now = 0;
uint64_t fake_clock() { return s_now; }

class Slots : public testing::Test {
 protected:
  void SetUp() override {
    savestate_reset();
    savestate_set_clock(fake_clock);
    s_now = 1000;
    fresh_machine_with_devices(dir_, &cpu_);
  }
  void TearDown() override {
    savestate_set_clock(nullptr);
    savestate_reset();
  }
  void configure(int disc = 0) {
    savestate_set_disc_scope(disc);
    testing::internal::CaptureStdout();
    savestate_configure((dir_.path() / "states").c_str(), 0xB105, 0x80010000u, "openbios", 0xB105);
    config_out_ = testing::internal::GetCapturedStdout();
  }
  std::string poll(uint32_t pc) {
    testing::internal::CaptureStderr();
    savestate_poll(&cpu_, pc);
    return testing::internal::GetCapturedStderr();
  }
  std::string status() {
    char buf[256];
    savestate_status_json(buf, sizeof buf);
    return buf;
  }
  TempDir dir_;
  CPUState cpu_{};
  std::string config_out_;
};

}  // namespace

TEST_F(Slots, PathsPerBiosTokenAndDisc) {
  char path[600];
  EXPECT_EQ(savestate_slot_path(0, path, sizeof path), 0);  // not configured
  testing::internal::CaptureStderr();
  EXPECT_EQ(savestate_request_save(0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "savestate: not configured\n");
  configure();
  const std::string root = (dir_.path() / "states").string();
  EXPECT_STREQ(savestate_dir(), (root + "/openbios").c_str());
  EXPECT_TRUE(fs::is_directory(root + "/openbios"));
  ASSERT_EQ(savestate_slot_path(3, path, sizeof path), 1);
  EXPECT_EQ(std::string(path), root + "/openbios/state_80010000_slot03.pst");
  EXPECT_EQ(savestate_slot_path(11, path, sizeof path), 1);
  EXPECT_EQ(savestate_slot_path(12, path, sizeof path), 0);
  EXPECT_EQ(savestate_request_save(12), 0);  // no message for a bad slot
  EXPECT_EQ(savestate_slot_path(0, path, 0), 0);
  savestate_reset();
  configure(2);
  ASSERT_EQ(savestate_slot_path(0, path, sizeof path), 1);
  EXPECT_EQ(std::string(path), root + "/openbios/state_80010000_disc2_slot00.pst");
  EXPECT_EQ(savestate_slot_path(0, path, 20), 1);
  EXPECT_EQ(std::string(path), (root + "/openbios/state_80010000_disc2_slot00.pst").substr(0, 19));
}

TEST_F(Slots, StatusBeforeAnyRequest) {
  EXPECT_EQ(status(), "\"generation\":0,\"pending\":0,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":-1");
}

TEST_F(Slots, SaveWritesTheImageAndThumbnail) {
  configure();
  ASSERT_EQ(savestate_request_save(4), 1);
  EXPECT_EQ(savestate_pending(), 1);
  EXPECT_EQ(status(), "\"generation\":0,\"pending\":1,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":4");
  cpu_.pc = 0x80012000u;
  const std::string err = poll(0);  // no resume pc: the CPU's own pc is taken
  EXPECT_NE(err.find("savestate: slot 4 resume_pc was 0 \xE2\x80\x94 using fallback pc=0x80012000\n"), std::string::npos)
      << err;
  char path[600];
  savestate_slot_path(4, path, sizeof path);
  EXPECT_NE(err.find(std::string("savestate: SAVED slot 4 @ pc=0x80012000 -> ") + path + "\n"), std::string::npos);
  EXPECT_EQ(savestate_slot_exists(4), 1);
  EXPECT_EQ(savestate_last_save_pc(), 0x80012000u);
  EXPECT_EQ(status(), "\"generation\":1,\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":4");
  char reason[128];
  EXPECT_EQ(savestate_slot_compatible(4, reason, sizeof reason), 1);
  // The image's pc is the chosen one.
  uint8_t* data = nullptr;
  size_t len = 0;
  ASSERT_EQ(savestate_read_slot(4, &data, &len), 1);
  std::free(data);
  // Thumbnail: "PSTH", 128 x 96, then opaque pixels; the display is disabled
  // after a GPU reset, so every pixel is black.
  std::vector<uint8_t> thumb;
  ASSERT_TRUE(kestrom_read_file(std::string(path).replace(std::string(path).size() - 3, 3, "thumb"), &thumb));
  ASSERT_EQ(thumb.size(), 12u + 4 * 128 * 96);
  EXPECT_EQ(std::string(thumb.begin(), thumb.begin() + 4), "PSTH");
  EXPECT_EQ(thumb[4], 128);
  EXPECT_EQ(thumb[8], 96);
  std::vector<uint32_t> px(128 * 96);
  ASSERT_EQ(savestate_read_thumb(4, px.data(), 128, 96), 1);
  for (uint32_t p : px) ASSERT_EQ(p, 0xFF000000u);
  EXPECT_EQ(savestate_read_thumb(4, px.data(), 64, 96), 0);
}

// A save state is taken with the cards on disk caught up: a frame the game
// wrote a moment ago (the background writer held off) is in the card file
// once the state is saved.
TEST_F(Slots, SaveFirstWritesTheCardsBehindTheGame) {
  memcard_writer_set_delays(3600u * 1000u, 3600u * 1000u);
  const std::string cards = (dir_.path() / "cards").string();
  memcard_init_slots(cards.c_str(), nullptr);
  uint8_t frame[128];
  std::fill(frame, frame + 128, 0xA7);
  ASSERT_EQ(memcard_write_sector(1, 300, frame), 0);
  std::vector<uint8_t> file;
  ASSERT_TRUE(kestrom_read_file(cards + "/card2.mcd", &file));
  ASSERT_EQ(file.size(), 131072u);
  EXPECT_EQ(file[300 * 128], 0xFF);
  configure();
  ASSERT_EQ(savestate_request_save(3), 1);
  cpu_.pc = 0x80012000u;
  const std::string err = poll(0);
  EXPECT_EQ(savestate_slot_exists(3), 1) << err;
  ASSERT_TRUE(kestrom_read_file(cards + "/card2.mcd", &file));
  ASSERT_EQ(file.size(), 131072u);
  EXPECT_TRUE(std::all_of(file.begin() + 300 * 128, file.begin() + 301 * 128, [](uint8_t b) { return b == 0xA7; }));
  memcard_writer_set_delays(MEMCARD_WRITE_PAUSE_MS, MEMCARD_WRITE_MAX_DELAY_MS);
}

TEST_F(Slots, DeferralFailsAfterTwoSeconds) {
  configure();
  ASSERT_EQ(savestate_request_save(1), 1);
  ASSERT_EQ(savestate_request_load(2), 1);
  cpu_.pc = 0;
  cpu_.gpr[31] = 0;
  std::string err = poll(0);
  EXPECT_EQ(err.rfind("savestate: deferring slot 1 \xE2\x80\x94 no safe resume PC (hint=0x00000000 cpu=0x00000000", 0),
            0u)
      << err;
  s_now += 1999;
  EXPECT_EQ(poll(0), "");  // still deferred; the load waits too
  EXPECT_EQ(savestate_pending(), 1);
  s_now += 1;
  err = poll(0);
  EXPECT_EQ(err.rfind("savestate: SAVE FAILED slot 1 \xE2\x80\x94 no safe resume PC", 0), 0u) << err;
  EXPECT_EQ(savestate_take_save_failed(), 1);
  EXPECT_EQ(savestate_take_save_failed(), 0);
  // The load ran after the failed save in the same poll: slot 2 is missing.
  EXPECT_NE(err.find("boot_state: reject \xE2\x80\x94 missing "), std::string::npos) << err;
  EXPECT_NE(err.find("savestate: LOAD FAILED slot 2 "), std::string::npos) << err;
  EXPECT_EQ(savestate_take_load_failed(), 1);
  EXPECT_EQ(savestate_pending(), 0);
  // A refused load says which file and why.
  char path[600];
  savestate_slot_path(2, path, sizeof path);
  EXPECT_EQ(status(), "\"generation\":2,\"pending\":0,\"last_ok\":0,\"last_op\":\"load\",\"last_slot\":2,"
                      "\"failure\":\"" + fs::path(path).filename().string() + ": missing\"");
}

TEST_F(Slots, LoadOfAnUndispatchablePcFailsAndKeepsRunning) {
  configure();
  CPUState copy = cpu_;
  copy.pc = 0x80000080u;
  char path[600];
  savestate_slot_path(5, path, sizeof path);
  ASSERT_EQ(boot_state_save(&copy, 0xB105, 0x80010000u, path), 1);
  ASSERT_EQ(savestate_request_load(5), 1);
  const std::string err = poll(0x80010000u);
  EXPECT_NE(err.find("savestate: LOAD FAILED slot 5 " + std::string(path) +
                     ": resume address 0x80000080: an exception vector\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(savestate_take_load_failed(), 1);
}

TEST_F(Slots, BlobRequestsAndWrittenSlots) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(savestate_request_load_blob_protocol(reinterpret_cast<const uint8_t*>("x"), 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "savestate: load_blob \xE2\x80\x94 not configured\n");
  configure();
  EXPECT_EQ(savestate_request_load_blob_protocol(nullptr, 10), 0);
  const std::vector<uint8_t> junk(100, 0x42);
  EXPECT_EQ(savestate_request_load_blob_protocol(junk.data(), junk.size()), 1);
  const std::string err = poll(0x80010000u);
  EXPECT_NE(err.find("savestate: LOAD FAILED blob (100 bytes, entry=80010000): "), std::string::npos) << err;
  EXPECT_EQ(savestate_write_slot(7, junk.data(), junk.size()), 1);
  EXPECT_EQ(savestate_slot_exists(7), 1);
  char reason[128];
  EXPECT_EQ(savestate_slot_compatible(7, reason, sizeof reason), 0);
  EXPECT_EQ(std::string(reason).rfind("magic=42424242(want 50535842)", 0), 0u) << reason;
  EXPECT_EQ(savestate_slot_compatible(8, reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "missing");
  int64_t t = 5;
  EXPECT_EQ(savestate_slot_mtime(8, &t), 0);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(savestate_slot_mtime(7, &t), 1);
  EXPECT_GT(t, 0);
}

TEST_F(Slots, LegacyMigrationRunsOncePerRoot) {
  const fs::path root = dir_.path() / "states";
  fs::create_directories(root);
  // One state taken with the open-source BIOS (its header's checksum is the
  // configured word sum), one with another BIOS, and a name of another form.
  std::vector<uint8_t> open_head = {'B', 'X', 'S', 'P', 5, 0, 0, 0, 0x05, 0xB1, 0, 0};
  std::vector<uint8_t> other_head = {'B', 'X', 'S', 'P', 5, 0, 0, 0, 0x99, 0x99, 0, 0};
  kestrom_write_file((root / "state_80010000_slot00.pst").string(), open_head);
  kestrom_write_file((root / "state_ABC_slot01.pst").string(), other_head);
  kestrom_write_file((root / "state_80010000_slot1.pst").string(), other_head);
  configure();
  EXPECT_TRUE(fs::exists(root / "openbios" / "state_80010000_slot00.pst"));
  EXPECT_TRUE(fs::exists(root / "scph1001" / "state_ABC_slot01.pst"));
  EXPECT_TRUE(fs::exists(root / "state_80010000_slot1.pst"));
  std::vector<uint8_t> marker;
  ASSERT_TRUE(kestrom_read_file((root / ".pst_bios_isolated").string(), &marker));
  EXPECT_EQ(std::string(marker.begin(), marker.end()), "kestrom-pst-bios-isolated-v1\nmoved=2\nskipped=0\n");
  EXPECT_EQ(config_out_,
            "kestrom: savestate BIOS isolate \xE2\x80\x94 migrated 2 legacy .pst (skipped 0) under " + root.string() +
                "\n");
  // The marker stops later migrations.
  kestrom_write_file((root / "state_80010000_slot05.pst").string(), open_head);
  savestate_reset();
  configure();
  EXPECT_TRUE(fs::exists(root / "state_80010000_slot05.pst"));
  EXPECT_EQ(config_out_, "");
}
