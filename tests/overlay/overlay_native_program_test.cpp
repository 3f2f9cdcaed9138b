// The whole program on a guest of our own: a ROM that copies a function into
// RAM above its image and calls it in a loop, a game configuration with the
// overlay cache on, and a cache beside the program holding a hand-written
// shard for the function. The run ends with the same RAM as a run with
// PSX_OVERLAY_NATIVE_OFF=1; the run report counts native dispatches in the
// first run only.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/codegen_hash.h"
#include "config/config_loader.h"
#include "tests/debug_server/debug_server_client.h"
#include "tests/host/kestrom_child.h"
#include "tests/overlay/mips/overlay_loop_code.h"
#include "tests/overlay/overlay_loop_fixture.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kGameToml =
    "[game]\nname = \"Overlay Loop\"\nid = \"TEST00064\"\nexe = \"loop.exe\"\nload_address = \"80010000\"\n"
    "entry_pc = \"80010000\"\ntext_size = \"800\"\n[recompiler]\nseeds = \"seeds.txt\"\n[runtime]\n"
    "overlay_cache = true\noverlay_backend = \"gcc\"\n";

struct ProgramRun {
  std::vector<uint8_t> ram;
  std::string report;  // psx_last_run_report.json
  std::string out;
};

// The value of "key" inside the report's overlay_loader member.
std::string loader_field(const std::string& report, const std::string& key) {
  const size_t member = report.find("\"overlay_loader\"");
  if (member == std::string::npos) return {};
  size_t at = report.find("\"" + key + "\": ", member);
  if (at == std::string::npos) return {};
  at += key.size() + 4;
  return report.substr(at, report.find_first_of(",\n}", at) - at);
}

ProgramRun run_program(bool native_off) {
  ProgramRun result;
  TempDir dir;
  const fs::path program = install_kestrom_copy(dir.path());
  const std::string toml = dir.file("game.toml");
  kestrom_write_file(toml, std::string(kGameToml));
  char tag[64];
  std::snprintf(tag, sizeof tag, "cg10_a4319b6f_gc%08x_f0",
                (unsigned)KestromV4::overlay_codegen_config_hash(KestromV4::load_game_config(toml)));
  const fs::path folder = dir.path() / "cache" / "TEST00064" / "gcc" / "linux-x64" / tag;
  fs::create_directories(folder);
  fs::copy_file(OVERLAY_TEST_SHARD_LOOP, folder / "00100000_00000001.so");
  kestrom_write_file((folder / "00100000_00000001.ranges").string(), overlay_loop_manifest());

  // A game configuration runs with a disc; the guest never reads it.
  const std::string disc = dir.file("loop.bin");
  if (!cdimg::write_mode2_image(disc, 16, [](uint32_t, uint8_t* user) { std::fill(user, user + 2048, 0); })) {
    ADD_FAILURE() << "cannot write the disc image";
    return result;
  }
  const int port = debug_test_free_port();
  std::vector<std::pair<std::string, std::string>> env = {{"PSX_OVERLAY_NATIVE_OFF", native_off ? "1" : ""}};
  const KestromChild child =
      start_kestrom_child(program,
                          {"--headless", "--game", "game.toml", "--bios", kestrom_fixture_path("overlay_loop_rom", "rom"), "--disc", disc,
                           "--debug-port", std::to_string(port)},
                          env, dir.path());
  if (child.pid < 0) {
    ADD_FAILURE() << child.error;
    return result;
  }
  const bool up = wait_for_child_output(child, {"kestrom: debug server LISTENING on 127.0.0.1:"}, 30000);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool done = false;
  while (up && !done && std::chrono::steady_clock::now() < until) {
    const std::vector<uint8_t> w = debug_test_read_ram(port, OVERLAY_LOOP_RESULT, 4);
    done = w.size() == 4 && (w[0] | w[1] | w[2] | w[3]) != 0;
    if (!done) usleep(20000);
  }
  EXPECT_TRUE(done) << "the guest did not finish";
  if (done) result.ram = debug_test_read_ram(port, 0x80000000u, 0x200000u);
  const PlatProcessResult r = finish_kestrom_child(child, SIGTERM);
  result.out = r.out;
  std::vector<uint8_t> report;
  kestrom_read_file(dir.file("psx_last_run_report.json"), &report);
  result.report.assign(report.begin(), report.end());
  return result;
}

TEST(OverlayNativeProgram, TheShardRunsInTheProgramAndLeavesTheSameRamAsTheInterpreter) {
  const ProgramRun native = run_program(false);
  const ProgramRun interpreted = run_program(true);
  ASSERT_EQ(native.ram.size(), 0x200000u) << native.out;
  ASSERT_EQ(interpreted.ram.size(), 0x200000u) << interpreted.out;
  EXPECT_TRUE(native.ram == interpreted.ram) << "the RAM signatures differ";
  EXPECT_EQ(loader_field(native.report, "active"), "1") << native.report;
  EXPECT_EQ(loader_field(native.report, "disp_native"), std::to_string(OVERLAY_LOOP_CALLS)) << native.report;
  EXPECT_EQ(loader_field(interpreted.report, "disp_native"), "0") << interpreted.report;
}

}  // namespace
