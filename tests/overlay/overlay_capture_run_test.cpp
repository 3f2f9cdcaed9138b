// The capture in a real run of the program: our own game, started from its
// disc by our own boot ROM, reads code from the disc by CD-ROM DMA into RAM
// and runs it, then reads it again over the same pages and runs it again.
// At exit the store holds that region as the disc has it with the addresses
// the guest ran, and the second read left a preserve snapshot of the code
// that ran before it in the history folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/debug_server/debug_server_client.h"
#include "tests/host/kestrom_child.h"
#include "tests/overlay/capture_test_util.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/elf32.h"

namespace fs = std::filesystem;

namespace {

// The blob: v0 = 0x12345678 after a loop of 2^20 turns, long enough for runs
// to stop and resume inside it, then return. Hand assembled, eight words at
// 0x80100000.
const uint32_t kBlob[] = {
    0x3C021234,  // lui   v0, 0x1234
    0x34425678,  // ori   v0, v0, 0x5678
    0x3C030010,  // lui   v1, 0x0010
    0x2463FFFF,  // addiu v1, v1, -1
    0x1460FFFE,  // bnez  v1, -2
    0x00000000,  // nop
    0x03E00008,  // jr    ra
    0x00000000,  // nop
};

uint32_t word_at(const std::vector<uint8_t>& b) {
  return b.size() == 4 ? b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24 : 0;
}

TEST(CaptureRun, TheStoreHoldsTheCodeTheGameLoadedAndRan) {
  TempDir dir;
  Elf32Image guest;
  std::string error;
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("capture_guest", "elf"), &guest, &error)) << error;

  // The blob's sector: its code, then a pattern to the end of the sector.
  std::string blob(2048, '\0');
  std::memcpy(blob.data(), kBlob, sizeof kBlob);
  for (size_t i = sizeof kBlob; i < blob.size(); ++i) blob[i] = char(i * 7 + 1);
  std::vector<uint8_t> exe;
  ASSERT_TRUE(kestrom_read_file(kestrom_fixture_path("capture_guest", "exe"), &exe));
  const std::vector<uint8_t> volume = cdimg::iso9660_image(
      dir.path().string(), "CAPTURE",
      {{"SYSTEM.CNF", "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n"},
       {"PSX.EXE", std::string(exe.begin(), exe.end())},
       {"BLOB.BIN", blob}});
  const std::string disc = dir.file("capture.bin");
  ASSERT_TRUE(kestrom_write_file(disc, cdimg::cooked_to_raw(volume, 2)));

  char entry[16];
  std::snprintf(entry, sizeof entry, "%08X", guest.entry);
  const std::string config = dir.file("game.toml");
  ASSERT_TRUE(kestrom_write_file(
      config, std::string("[game]\nname = \"Capture\"\nid = \"KSTM-00065\"\nexe = \"") +
                  kestrom_fixture_path("capture_guest", "exe") + "\"\ndiscs = [\"" + disc + "\"]\nentry_pc = \"" +
                  entry + "\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n\n[runtime]\noverlay_cache = true\noverlay_capture_history = true\n"));

  const fs::path program = install_kestrom_copy(dir.path() / "bin");
  const std::string store = dir.file("store/overlay_captures.json");
  fs::create_directories(dir.path() / "store");
  const int port = debug_test_free_port();
  const KestromChild child = start_kestrom_child(
      program,
      {"--headless", "--bios", kestrom_fixture_path("disc_boot", "rom"), "--game", config, "--disc", disc,
       "--debug-port", std::to_string(port)},
      {{"PSX_OVERLAY_CAPTURES", store}, {"PSX_OVERLAY_AUTOCOMPILE_OFF", "1"}}, dir.path());
  ASSERT_GE(child.pid, 0) << child.error;
  const bool up = wait_for_child_output(child, {"kestrom: debug server LISTENING on 127.0.0.1:"}, 30000);
  uint32_t done = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (up && done == 0 && std::chrono::steady_clock::now() < until) {
    done = word_at(debug_test_read_ram(port, guest.symbol("guest_done"), 4));
    if (done == 0) usleep(20000);
  }
  const uint32_t stage = word_at(debug_test_read_ram(port, guest.symbol("guest_stage"), 4));
  const uint32_t guest_error = word_at(debug_test_read_ram(port, guest.symbol("guest_error"), 4));
  const uint32_t result = word_at(debug_test_read_ram(port, guest.symbol("blob_result") + 4, 4));
  if (up) debug_test_request(port, "{\"cmd\":\"quit\",\"id\":9}\n");
  const PlatProcessResult r = finish_kestrom_child(child, up ? 0 : SIGTERM);
  const std::string log = r.out + r.err;
  ASSERT_EQ(1u, done) << "stage " << stage << " error " << std::hex << guest_error << "\n" << log;
  EXPECT_EQ(0x12345678u, result);
  EXPECT_EQ(0, r.exit_code) << log;

  // The store, read by Python: the blob's region holds the disc's bytes and
  // lists the eight words the guest ran.
  const fs::path decoded = dir.path() / "decoded";
  fs::create_directories(decoded);
  const std::vector<std::string> records = capture_check({"regions", store, decoded.string()});
  const std::string ran =
      "0x80100000,0x80100004,0x80100008,0x8010000C,0x80100010,0x80100014,0x80100018,0x8010001C";
  bool found = false;
  for (const std::string& line : records) {
    if (line.rfind("0x80100000 ", 0) != 0) continue;
    found = true;
    EXPECT_EQ(0u, line.find("0x80100000 4100 " + ran + " ")) << line;
    // The game called the blob from interpreted code: its entry is listed as
    // a function entry and a seed for the compiler, and only its entry: the
    // loop where runs resumed is no function entry.
    std::istringstream fields(line);
    std::string load, size, executed, entries, seeds;
    fields >> load >> size >> executed >> entries >> seeds;
    EXPECT_EQ("0x80100000", entries) << line;
    EXPECT_EQ(0u, seeds.rfind("0x80100000", 0)) << line;
  }
  ASSERT_TRUE(found) << testing::PrintToString(records) << "\n"
                     << testing::PrintToString(names_in(dir.path() / "store")) << "\n"
                     << log;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(kestrom_read_file((decoded / "0x80100000.bin").string(), &bytes));
  ASSERT_GE(bytes.size(), blob.size());
  EXPECT_EQ(std::vector<uint8_t>(blob.begin(), blob.end()), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 2048));

  // The second read first preserved the code that ran: a history file written
  // by the preserve writer holds the region with the same words.
  const std::string addendum = read_text(dir.file("store/overlay_captures.addendum.jsonl"));
  const std::vector<std::string> lines =
      capture_check({"addendum", dir.file("store/overlay_captures.addendum.jsonl"),
                     dir.file("store/overlay_captures.json.d")});
  bool preserved = false;
  for (const std::string& line : lines) {
    if (line.find("|preserve-outgoing|") == std::string::npos) continue;
    const std::string h = line.substr(line.find("|preserve-outgoing|") + 19, 16);
    const fs::path out = dir.path() / ("preserve-" + h);
    fs::create_directories(out);
    for (const std::string& rec :
         capture_check({"regions", dir.file("store/overlay_captures.json.d/" + h + ".json"), out.string()}))
      if (rec.rfind("0x80100000 4100 " + ran + " ", 0) == 0) preserved = true;
  }
  EXPECT_TRUE(preserved) << addendum << "\n" << log;
  EXPECT_NE(std::string::npos, addendum.find("\"reason\":\"shutdown-or-manual\"")) << addendum;
}

}  // namespace
