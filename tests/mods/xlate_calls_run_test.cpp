// Translation at function entries in the running program: our ROM calls a
// function in ordinary RAM (not the kernel area) in a loop for 10.5 s of
// guest time. The function's source argument is a table string, and it
// spends most of its time with its destination pointer on another table
// string, where a run that is interrupted resumes. With the table every call
// is redirected once, at its entry, and the function sees the translation
// every time; RAM outside the function's own state and the one scratch copy
// is byte for byte what the run without a table leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/debug_server/debug_server_client.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/elf32.h"
#include "tests/support/fixtures.h"

namespace {


constexpr uint32_t kRamBytes = 2 * 1024 * 1024;
constexpr uint32_t kStateBytes = 36;  // struct State of the ROM
constexpr uint32_t kFnRam = 0x80100000u;  // where the ROM copies the function

// "Hi" and "Zzz" in Shift-JIS are worked out in the other translation tests;
// here only the first row's bytes matter: 82 67 82 89 and the source's 00.
constexpr char kTable[] = R"(
[[entry]]
src_hex = "82a082a2"
en = "Hi"

[[entry]]
src_hex = "82a482a682a8"
en = "Zzz"
)";

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b.size() >= at + 4 ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24 : 0;
}

uint64_t number_after(const std::string& text, const std::string& key) {
  const size_t at = text.find("\"" + key + "\":");
  return at == std::string::npos ? ~0ull : std::stoull(text.substr(at + key.size() + 3));
}

// Dispatches the disp ring lists at addresses inside the function but past
// its entry: points where a run resumed.
uint32_t resumes_inside_function(const std::string& ring) {
  uint32_t n = 0;
  const std::string key = "\"target\":\"";
  for (size_t at = ring.find(key); at != std::string::npos; at = ring.find(key, at + 1)) {
    const uint32_t target = (uint32_t)std::stoul(ring.substr(at + key.size(), 10), nullptr, 16);
    if (target > kFnRam && target < kFnRam + 0x100) ++n;
  }
  return n;
}

struct RunResult {
  bool done = false;
  uint32_t resumes = 0;  // resume points inside the function seen in the disp ring
  std::vector<uint8_t> ram;
  std::vector<uint8_t> state;
  std::string stats;
  std::string err;
};

RunResult run_rom(bool with_table) {
  RunResult result;
  TempDir dir;
  Elf32Image rom_elf;
  std::string error;
  if (!elf32_read(kestrom_fixture_path("xlate_calls", "elf"), &rom_elf, &error)) {
    ADD_FAILURE() << error;
    return result;
  }
  const std::filesystem::path program = install_kestrom_copy(dir.path());
  const std::vector<uint8_t> volume =
      cdimg::iso9660_image(dir.file("iso"), "XLATE", {{"SYSTEM.CNF", "BOOT = cdrom:\\PSX.EXE;1\r\n"}});
  EXPECT_TRUE(kestrom_write_file(dir.file("xlate.bin"), cdimg::cooked_to_raw(volume, 2)));
  const std::string rom = kestrom_fixture_path("xlate_calls", "rom");
  EXPECT_TRUE(kestrom_write_file(dir.file("game.toml"), "[game]\nname = \"Xlate\"\nid = \"XLAT-00002\"\nexe = \"" +
                                                            rom + "\"\ndiscs = [\"" + dir.file("xlate.bin") +
                                                            "\"]\nload_address = \"80180000\"\n"
                                                            "entry_pc = \"80180000\"\ntext_size = \"800\"\n"
                                                            "[recompiler]\nseeds = \"seeds.txt\"\n"));
  std::filesystem::create_directories(dir.path() / "translations");
  if (with_table) {
    EXPECT_TRUE(kestrom_write_file(dir.file("translations/table.toml"), kTable));
  }

  const int port = debug_test_free_port();
  const KestromChild child = start_kestrom_child(
      program, {"--headless", "--bios", rom, "--game", dir.file("game.toml"), "--debug-port", std::to_string(port)},
      {{"PSX_XLATE_CAPTURE", "0"}, {"PSX_LANG", ""}}, dir.path());
  if (child.pid < 0) {
    ADD_FAILURE() << child.error;
    return result;
  }
  const bool up =
      wait_for_child_output(child, {"kestrom: debug server LISTENING on 127.0.0.1:" + std::to_string(port)}, 30000);
  if (up) {
    for (int poll = 0; !result.done && poll < 4800; ++poll) {
      result.done = le32(debug_test_read_ram(port, rom_elf.symbol("done"), 4), 0) == 1;
      const std::string ring = debug_test_request(port, "{\"cmd\":\"disp_ring\",\"id\":6,\"count\":128}\n");
      result.resumes += resumes_inside_function(ring);
      if (!result.done) usleep(50000);
    }
    for (uint32_t at = 0; at < kRamBytes; at += 0x40000) {
      const std::vector<uint8_t> piece = debug_test_read_ram(port, 0x80000000u + at, 0x40000);
      result.ram.insert(result.ram.end(), piece.begin(), piece.end());
    }
    result.state = debug_test_read_ram(port, rom_elf.symbol("st"), kStateBytes);
    result.stats = debug_test_request(port, "{\"cmd\":\"xlate\",\"id\":7,\"sub\":\"stats\"}\n");
    debug_test_request(port, "{\"cmd\":\"quit\",\"id\":99}\n");
  }
  const PlatProcessResult r = finish_kestrom_child(child, up ? 0 : SIGTERM);
  result.err = r.err;
  EXPECT_TRUE(up) << r.out << r.err;
  return result;
}

TEST(XlateCallsRun, EveryCallIsTranslatedAtItsEntryAndNothingElseChanges) {
  Elf32Image rom_elf;
  std::string error;
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("xlate_calls", "elf"), &rom_elf, &error)) << error;
  const uint32_t state_at = rom_elf.symbol("st") & 0x1FFFFFu;

  const RunResult plain = run_rom(false);
  const RunResult table = run_rom(true);
  ASSERT_TRUE(plain.done) << plain.err;
  ASSERT_TRUE(table.done) << table.err;
  ASSERT_EQ(plain.ram.size(), kRamBytes);
  ASSERT_EQ(table.ram.size(), kRamBytes);
  ASSERT_EQ(table.state.size(), kStateBytes);

  // The guest's own counters: calls, calls without the translation, sp.
  const uint32_t calls = le32(table.state, 16), wrong = le32(table.state, 20), sp = le32(table.state, 24);
  // Timer 2 counted 10.5 s of the 33.8688 MHz clock divided by 8.
  EXPECT_GE(le32(table.state, 28), 44452800u);
  ASSERT_GT(calls, 1000u);
  EXPECT_EQ(wrong, 0u) << "the function saw the translation on every call";
  EXPECT_EQ(le32(plain.state, 20), le32(plain.state, 16)) << "without a table it never does";
  // One redirect per call (its source), none where a run resumed with the
  // destination on a table string: runs did resume inside the function.
  EXPECT_EQ(number_after(table.stats, "hits"), calls) << table.stats;
  EXPECT_GT(table.resumes, 0u) << "no run resumed inside the function";

  // RAM outside the guest's state and the scratch copy is the same.
  const uint32_t copy = ((sp - 0x900 - 5) & ~7u) & 0x1FFFFFu;
  const std::vector<uint8_t> hi = {0x82, 0x67, 0x82, 0x89, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(table.ram.begin() + copy, table.ram.begin() + copy + 5), hi);
  size_t differing = 0;
  uint32_t first = 0;
  for (uint32_t i = 0; i < kRamBytes; ++i) {
    if ((i >= state_at && i < state_at + kStateBytes) || (i >= copy && i < copy + 5)) continue;
    if (table.ram[i] != plain.ram[i] && differing++ == 0) first = i;
  }
  EXPECT_EQ(differing, 0u) << "first at 0x" << std::hex << first;
}

}  // namespace
