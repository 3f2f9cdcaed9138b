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
#include <cstdio>
#include <filesystem>
#include <functional>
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
  int exit_code = -1;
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

struct ProgramSetup {
  bool native_off = false;
  bool resident = false;      // the shard is marked BIOS-resident (preloaded at start-up)
  std::string runtime_extra;  // more [runtime] lines
  // Talks to the program once the guest has finished (its folder, its port).
  std::function<void(const fs::path&, int)> then;
  bool quit = false;  // ended by the debug port's quit instead of SIGTERM
  // Runs once the program has ended.
  std::function<void(const fs::path&)> after;
};

ProgramRun run_program(const ProgramSetup& setup) {
  ProgramRun result;
  TempDir dir;
  const fs::path program = install_kestrom_copy(dir.path());
  const std::string toml = dir.file("game.toml");
  kestrom_write_file(toml, std::string(kGameToml) + setup.runtime_extra);
  char tag[64];
  std::snprintf(tag, sizeof tag, "cg10_a4319b6f_gc%08x_f0",
                (unsigned)KestromV4::overlay_codegen_config_hash(KestromV4::load_game_config(toml)));
  const fs::path folder = dir.path() / "cache" / "TEST00064" / "gcc" / "linux-x64" / tag;
  fs::create_directories(folder);
  fs::copy_file(OVERLAY_TEST_SHARD_LOOP, folder / "00100000_00000001.so");
  kestrom_write_file((folder / "00100000_00000001.ranges").string(), overlay_loop_manifest());
  if (setup.resident)
    kestrom_write_file((folder / "00100000_00000001.resident").string(),
                       std::string("kestrom bios resident shard v1\n"));

  // A game configuration runs with a disc; the guest never reads it.
  const std::string disc = dir.file("loop.bin");
  if (!cdimg::write_mode2_image(disc, 16, [](uint32_t, uint8_t* user) { std::fill(user, user + 2048, 0); })) {
    ADD_FAILURE() << "cannot write the disc image";
    return result;
  }
  const int port = debug_test_free_port();
  std::vector<std::pair<std::string, std::string>> env = {{"PSX_OVERLAY_NATIVE_OFF", setup.native_off ? "1" : ""}};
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
  bool done = false;
  for (int poll = 0; up && !done && poll < 3000; ++poll) {
    const std::vector<uint8_t> w = debug_test_read_ram(port, OVERLAY_LOOP_RESULT, 4);
    done = w.size() == 4 && (w[0] | w[1] | w[2] | w[3]) != 0;
    if (!done) usleep(20000);
  }
  EXPECT_TRUE(done) << "the guest did not finish";
  if (done) result.ram = debug_test_read_ram(port, 0x80000000u, 0x200000u);
  if (done && setup.then) setup.then(dir.path(), port);
  if (setup.quit && up) debug_test_send_and_close(port, "{\"cmd\":\"quit\",\"id\":9}\n");
  const PlatProcessResult r = finish_kestrom_child(child, setup.quit && up ? 0 : SIGTERM);
  result.exit_code = r.timed_out ? -2 : r.exit_code;
  if (setup.after) setup.after(dir.path());
  result.out = r.out + r.err;
  std::vector<uint8_t> report;
  kestrom_read_file(dir.file("psx_last_run_report.json"), &report);
  result.report.assign(report.begin(), report.end());
  return result;
}

TEST(OverlayNativeProgram, TheShardRunsInTheProgramAndLeavesTheSameRamAsTheInterpreter) {
  const ProgramRun native = run_program({});
  ProgramSetup off;
  off.native_off = true;
  const ProgramRun interpreted = run_program(off);
  ASSERT_EQ(native.ram.size(), 0x200000u) << native.out;
  ASSERT_EQ(interpreted.ram.size(), 0x200000u) << interpreted.out;
  EXPECT_TRUE(native.ram == interpreted.ram) << "the RAM signatures differ";
  EXPECT_EQ(loader_field(native.report, "active"), "1") << native.report;
  EXPECT_EQ(loader_field(native.report, "disp_native"), std::to_string(OVERLAY_LOOP_CALLS)) << native.report;
  EXPECT_EQ(loader_field(interpreted.report, "disp_native"), "0") << interpreted.report;
}

// A resident shard is loaded while the set-up worker starts the loader,
// before the machine's power-on clears RAM and the write watch: it is still
// checked against the code the guest writes and called natively.
TEST(OverlayNativeProgram, AResidentShardIsCalledNatively) {
  ProgramSetup setup;
  setup.resident = true;
  std::string status;
  setup.then = [&](const fs::path&, int port) {
    status = debug_test_request(port, "{\"cmd\":\"overlay_loader_status\",\"id\":5}\n");
  };
  const ProgramRun run = run_program(setup);
  ASSERT_EQ(run.ram.size(), 0x200000u) << run.out;
  EXPECT_NE(status.find("\"dispatch_native\":" + std::to_string(OVERLAY_LOOP_CALLS) + ","), std::string::npos)
      << status;
  EXPECT_EQ(loader_field(run.report, "disp_native"), std::to_string(OVERLAY_LOOP_CALLS)) << run.report << run.out;
}

// The configuration's block list takes entries in KSEG0 form, as the
// manifest and the guest write them.
TEST(OverlayNativeProgram, ABlockedKseg0EntryIsNeverCalledNatively) {
  ProgramSetup setup;
  setup.runtime_extra = "overlay_native_block = [\"80100000\"]\n";
  const ProgramRun blocked = run_program(setup);
  ASSERT_EQ(blocked.ram.size(), 0x200000u) << blocked.out;
  EXPECT_NE(blocked.out.find("kestrom: overlay native blocklist seeded with 1 entry\n"), std::string::npos)
      << blocked.out;
  EXPECT_EQ(loader_field(blocked.report, "active"), "1") << blocked.report;
  EXPECT_EQ(loader_field(blocked.report, "disp_native"), "0") << blocked.report;
}

// A compile command whose child leaves its process group and keeps the
// output pipe open: the run still ends, and so does the program, promptly.
class OverlayExitProgram : public ::testing::TestWithParam<bool> {};

TEST_P(OverlayExitProgram, ADaemonisedCompileChildNeitherHoldsTheRunNorTheExit) {
  const bool quit = GetParam();
  std::string status;
  ProgramSetup setup;
  setup.quit = quit;
  setup.runtime_extra =
      "overlay_autocompile_cmd = \"sh -c 'setsid sleep 120 & echo $! > daemon.pid; echo compiling'\"\n";
  setup.then = [&](const fs::path& dir, int port) {
    const std::string started = debug_test_request(port, "{\"cmd\":\"autocompile_run\",\"id\":3}\n");
    EXPECT_NE(started.find("\"started\":1"), std::string::npos) << started;
    // The child ends at once; its output does not, while the daemon lives.
    for (int poll = 0; poll < 400; ++poll) {
      status = debug_test_request(port, "{\"cmd\":\"autocompile_status\",\"id\":4}\n");
      if (status.find("\"runs\":1,") != std::string::npos && status.find("\"state\":\"idle\"") != std::string::npos)
        break;
      usleep(50000);
    }
    EXPECT_TRUE(fs::exists(dir / "daemon.pid"));
  };
  // The daemon sleeps 120 s holding the pipe: a program that waited for the
  // pipe to close would still be running (and time out) when it ends.
  bool daemon_outlived_program = false;
  setup.after = [&](const fs::path& dir) {
    std::vector<uint8_t> text;
    if (kestrom_read_file((dir / "daemon.pid").string(), &text) && !text.empty()) {
      const int pid = std::atoi(std::string(text.begin(), text.end()).c_str());
      daemon_outlived_program = pid > 1 && kill(pid, 0) == 0;
      if (pid > 1) kill(pid, SIGKILL);
    }
  };
  const ProgramRun run = run_program(setup);
  EXPECT_NE(status.find("\"state\":\"idle\""), std::string::npos) << status;
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_TRUE(daemon_outlived_program) << run.out;
  // The exit handlers ran to their end: the last one writes the run report.
  EXPECT_EQ(run.report.rfind("{\n  \"reason\": \"atexit\"", 0), 0u) << run.report.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(QuitAndSigterm, OverlayExitProgram, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Quit" : "Sigterm"; });

}  // namespace
