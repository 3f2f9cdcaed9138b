// The whole run, from outside: the program boots a ROM of ours headless,
// runs vertical-blank frames, and ends either because the guest ended the
// run (exit trace, "execution completed") or on SIGTERM (run report with the
// reason "atexit"). The probe ROM leaves what the CPU, GTE, GPU, timers, SPU
// and CD-ROM gave it where the exit trace's stack words show it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/debug_server/debug_server_client.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/cd_track_images.h"
#include "tests/support/elf32.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path& path) {
  std::vector<uint8_t> bytes;
  if (!kestrom_read_file(path.string(), &bytes)) return {};
  return std::string(bytes.begin(), bytes.end());
}

// The "stack" words of the exit trace, in order.
std::vector<uint32_t> stack_words(const std::string& trace) {
  std::vector<uint32_t> words;
  static const std::regex entry(R"re(\{"addr":"0x([0-9A-F]{8})","val":"0x([0-9A-F]{8})"\})re");
  for (std::sregex_iterator it(trace.begin(), trace.end(), entry), end; it != end; ++it)
    words.push_back((uint32_t)std::stoul((*it)[2].str(), nullptr, 16));
  return words;
}

// User byte i of sector lba on the generated disc.
uint8_t disc_byte(uint32_t lba, uint32_t i) { return (uint8_t)(lba * 3 + i * 5 + 1); }

enum Sig {
  SIG_DONE, SIG_CPU_SQUARES, SIG_CPU_DIV, SIG_GTE_SXY2, SIG_GTE_SZ3, SIG_GTE_FLAG, SIG_GPU_TRI, SIG_GPU_FILL,
  SIG_TIMER_REACHED, SIG_TIMER_COUNT, SIG_VBLANKS, SIG_CD_CODE, SIG_CD_STATUS, SIG_CD_FIRST, SIG_CD_SUM,
  SIG_SPU_ENDX_BEFORE, SIG_SPU_ENDX, SIG_SPU_IRQ, SIG_SPU_STAT, SIG_DMA_CHCR,
  SIG_FRAME_EIGHTHS,
};

TEST(RunSequence, TheProbeRomRunsEveryPartAndEndsTheRunWithAnExitTrace) {
  TempDir dir;
  const fs::path program = install_kestrom_copy(dir.path());
  const std::string disc = dir.file("probe.bin");
  ASSERT_TRUE(cdimg::write_mode2_image(disc, 40, [](uint32_t lba, uint8_t* user) {
    for (uint32_t i = 0; i < 2048; ++i) user[i] = disc_byte(lba, i);
  }));
  const PlatProcessResult r = run_kestrom_at(
      program, {"--headless", "--bios", kestrom_fixture_path("run_probe", "rom"), "--disc", disc}, {}, dir.path());
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;

  // The milestones in their order.
  const std::vector<std::string> in_order = {
      "kestrom runtime: loading BIOS from ", "kestrom: renderer backend requested: ",
      "kestrom: supersampling 1x", "kestrom: headless frontend enabled",
      "kestrom runtime: executing from PC=0xBFC00000", "kestrom: thread scheduler = ",
      "kestrom runtime: execution completed, PC=0x00000000", "kestrom runtime: [slice diag] "};
  size_t at = 0;
  for (const std::string& line : in_order) {
    const size_t found = r.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << r.out;
    at = found + line.size();
  }

  const std::string trace = text_of(dir.path() / "psx_cps_exit_trace.json");
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.rfind("{\n  \"final_pc\": \"0x00000000\",\n", 0), 0u) << trace;
  EXPECT_NE(trace.find("  \"tail\": [\n"), std::string::npos);
  ASSERT_GE(trace.size(), 6u);
  EXPECT_EQ(trace.substr(trace.size() - 6), "  ]\n}\n");
  const std::vector<uint32_t> w = stack_words(trace);
  ASSERT_EQ(w.size(), 40u) << trace;
  // final_sp is the word after sig[15]; the stack dump starts 64 bytes below it.
  static const std::regex sp_re(R"re("final_sp": "0x([0-9A-F]{8})")re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(trace, m, sp_re));
  const uint32_t sp = (uint32_t)std::stoul(m[1].str(), nullptr, 16);
  char first[48];
  std::snprintf(first, sizeof first, "    {\"addr\":\"0x%08X\",", sp - 64);
  EXPECT_NE(trace.find(first), std::string::npos) << trace;

  EXPECT_EQ(w[SIG_DONE], 0x600DB007u);
  EXPECT_EQ(w[SIG_CPU_SQUARES], 338350u);  // 100 * 101 * 201 / 6
  EXPECT_EQ(w[SIG_CPU_DIV], 142857u);      // 1,000,000 / 7
  // RTPS of (100, 50, 0) with an identity rotation, TRZ 1000, H 500 and
  // offsets (160.5, 120.5): depth 1000, projection factor 1/2.
  EXPECT_EQ(w[SIG_GTE_SXY2], (145u << 16) | 210u);
  EXPECT_EQ(w[SIG_GTE_SZ3], 1000u);
  EXPECT_EQ(w[SIG_GTE_FLAG], 0u);
  // Pure red triangle: 31 in the red field; fill 0x10/0x80/0xF8 -> 2 | 16 << 5 | 31 << 10.
  EXPECT_EQ(w[SIG_GPU_TRI], 0x001F001Fu);
  EXPECT_EQ(w[SIG_GPU_FILL], 0x7E027E02u);
  // The linked list was walked to its end: the channel's start bit is clear.
  EXPECT_EQ(w[SIG_DMA_CHCR] & 0x01000000u, 0u);
  EXPECT_EQ(w[SIG_DMA_CHCR] & 0x00000601u, 0x00000401u) << std::hex << w[SIG_DMA_CHCR];
  EXPECT_EQ(w[SIG_TIMER_REACHED], 1u);
  EXPECT_LE(w[SIG_TIMER_COUNT], 100u);
  EXPECT_EQ(w[SIG_VBLANKS], 3u);
  // One NTSC frame is 564,480 cycles: 70,560 ticks of the clock / 8, give or
  // take the polling loop's turn.
  EXPECT_NEAR((double)w[SIG_FRAME_EIGHTHS], 70560.0, 64.0);
  EXPECT_EQ(w[SIG_CD_CODE], 0u);
  EXPECT_EQ(w[SIG_CD_STATUS] & 0xFF, 0x22u);  // motor on, reading
  EXPECT_EQ(w[SIG_CD_FIRST], 0x403B3631u);    // 49, 54, 59, 64
  // Bytes 49 + 5i over 2,048 values: every residue eight times.
  EXPECT_EQ(w[SIG_CD_SUM], 8u * 32640u);

  // Key-on cleared the voice's end flag; three frames of sound later the
  // one-block sample has ended and its first read raised the SPU interrupt.
  EXPECT_EQ(w[SIG_SPU_ENDX_BEFORE], 0u);
  EXPECT_EQ(w[SIG_SPU_ENDX], 1u);
  EXPECT_EQ(w[SIG_SPU_IRQ], 1u);
  EXPECT_EQ(w[SIG_SPU_STAT] & 0x40u, 0x40u);

  // The memory cards were created and written out beside the program.
  const std::string card = text_of(dir.path() / "card1.mcd");
  ASSERT_EQ(card.size(), 131072u);
  EXPECT_EQ(card.substr(0, 2), "MC");
}

TEST(RunSequence, SigtermEndsARunningGuestWithZeroAndTheAtexitReport) {
  TempDir dir;
  const fs::path program = install_kestrom_copy(dir.path());
  const PlatProcessResult r = run_kestrom_then_terminate(
      program, {"--headless", "--bios", kestrom_fixture_path("kit_rom", "rom")},
      {{"PSX_FPS_TELEMETRY", "1"}, {"PSX_RUNTIME_PERF_DIAG", "1"}, {"PSX_BENCH_WINDOW", "5:10"}}, dir.path(),
      {"[FPS] game: ", "[BENCH] window=5:10"}, 30000);
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("kestrom: runtime perf diagnostics enabled: interval=5000 ms, bench=5:10\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[BENCH] window=5:10 frames=5 wall_ms="), std::string::npos) << r.out;

  // Frames advanced: the readout counts them, at a positive rate.
  static const std::regex fps(R"re(\[FPS\] game: ([0-9]+\.[0-9]) fps \(([0-9]+\.[0-9]{2})x\) \| frames: ([0-9]+)\n)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, fps)) << r.err;
  EXPECT_GT(std::stod(m[1].str()), 0.0);
  EXPECT_GT(std::stoull(m[3].str()), 0u);

  // The guest never ended the run: no exit trace, but the run report.
  EXPECT_FALSE(fs::exists(dir.path() / "psx_cps_exit_trace.json"));
  EXPECT_EQ(r.out.find("execution completed"), std::string::npos);
  const std::string report = text_of(dir.path() / "psx_last_run_report.json");
  EXPECT_EQ(report.rfind("{\n  \"reason\": \"atexit\",\n", 0), 0u) << report.substr(0, 200);
  EXPECT_EQ(text_of(dir.path() / "card2.mcd").substr(0, 2), "MC");
}

// A disc whose boot file names a PAL serial makes the frame 677,376 cycles.
TEST(RunSequence, APalDiscLengthensTheFrame) {
  TempDir dir;
  const fs::path program = install_kestrom_copy(dir.path());
  std::vector<uint8_t> iso;
  try {
    iso = cdimg::iso9660_image(dir.file("iso"), "PROBE",
                               {{"SYSTEM.CNF", "BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\n"}, {"SLES_123.45", "x"}});
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  const std::vector<uint8_t> raw = cdimg::cooked_to_raw(iso, 2);
  const std::string disc = dir.file("pal.bin");
  ASSERT_TRUE(kestrom_write_file(disc, raw));
  const PlatProcessResult r = run_kestrom_at(
      program, {"--headless", "--bios", kestrom_fixture_path("run_probe", "rom"), "--disc", disc}, {}, dir.path());
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("kestrom: disc region PAL (serial SLES-12345)\n"), std::string::npos) << r.out;
  const std::vector<uint32_t> w = stack_words(text_of(dir.path() / "psx_cps_exit_trace.json"));
  ASSERT_EQ(w.size(), 40u);
  EXPECT_EQ(w[SIG_DONE], 0x600DB007u);
  EXPECT_EQ(w[SIG_CD_CODE], 0u);
  EXPECT_NEAR((double)w[SIG_FRAME_EIGHTHS], 84672.0, 64.0);  // 677,376 / 8
}

// Without --headless the run opens a window, presents and paces itself to
// the game's 59.94 Hz. (The software presenter: under Xvfb an OpenGL
// presenter rasterizes on the CPU, which on a loaded machine says more about
// the machine than about the pacing.)
TEST(RunSequence, AWindowedRunOpensItsWindowAndKeepsTheGameRate) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  TempDir dir;
  const fs::path program = install_kestrom_copy(dir.path());
  const PlatProcessResult r = run_kestrom_then_terminate(
      program, {"--no-launcher", "--bios", kestrom_fixture_path("demo", "rom"), "--renderer", "software"},
      {{"PSX_FPS_TELEMETRY", "1"}, {"SDL_AUDIODRIVER", "dummy"}, {"PSX_HEADLESS", "0"}}, dir.path(),
      {"[FPS] game: ", "frames: "}, 30000);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("headless frontend enabled"), std::string::npos);
  EXPECT_NE(r.out.find("kestrom: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host refresh unknown)\n"), std::string::npos) << r.out;
  static const std::regex fps(R"re(\[FPS\] game: ([0-9]+\.[0-9]) fps)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, fps)) << r.err;
  // Paced: never faster than the game's rate (a loaded machine may be slower).
  EXPECT_LT(std::stod(m[1].str()), 61.0);
  EXPECT_GT(std::stod(m[1].str()), 20.0);
}

// A netplay run cannot start in this build: without a disc it is refused
// for the missing disc fingerprint, with one the session start fails. Either
// way the run ends with 1 before the guest executes.
TEST(RunSequence, ANetplayRunEndsWithOneBeforeTheGuestRuns) {
  TempDir dir;
  const fs::path program = install_kestrom_copy(dir.path());
  const std::string disc = dir.file("net.bin");
  ASSERT_TRUE(cdimg::write_mode2_image(disc, 20, [](uint32_t, uint8_t* user) { std::fill(user, user + 2048, 0); }));
  struct Row {
    std::vector<std::string> extra;
    std::string line;
  };
  const Row rows[] = {
      {{}, "kestrom: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the supported .cue dump)\n"},
      {{"--disc", disc, "--net-bind", "127.0.0.1:7000"},
       "kestrom: netplay start failed (-1) \xE2\x80\x94 built without Pellmar, or bind/peer invalid (slot=0 "
       "bind=127.0.0.1:7000 peer=)\n"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"--headless", "--netplay", "--bios", kestrom_fixture_path("kit_rom", "rom")};
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    const PlatProcessResult r = run_kestrom_at(program, args, {}, dir.path());
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(row.line), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("kestrom: renderer backend requested: software (netplay sim)\n"), std::string::npos);
    EXPECT_EQ(r.out.find("executing from"), std::string::npos) << r.out;
  }
}

// The debug server started by --debug-port drives a running demo guest: the
// guest's own frame counter advances between two reads, and "quit" ends the
// program with 0.
TEST(RunSequence, TheDebugPortServesTheRunningGuestAndQuitEndsIt) {
  TempDir dir;
  const fs::path program = install_kestrom_copy(dir.path());
  Elf32Image demo;
  std::string error;
  ASSERT_TRUE(elf32_read(kestrom_fixture_path("demo", "elf"), &demo, &error)) << error;
  const uint32_t frames_addr = demo.symbol("demo_frames");
  const int port = debug_test_free_port();
  const KestromChild child = start_kestrom_child(
      program, {"--headless", "--bios", kestrom_fixture_path("demo", "rom"), "--debug-port", std::to_string(port)},
      {}, dir.path());
  ASSERT_GE(child.pid, 0) << child.error;
  const std::string listening = "kestrom: debug server LISTENING on 127.0.0.1:" + std::to_string(port);
  const bool up = wait_for_child_output(child, {listening}, 30000);
  auto read_frames = [&]() -> uint32_t {
    char request[128];
    std::snprintf(request, sizeof request, "{\"cmd\":\"read_ram\",\"id\":7,\"addr\":\"0x%08X\",\"len\":4}\n",
                  frames_addr);
    const std::string answer = debug_test_request(port, request);
    static const std::regex hex_re(R"re("hex":"([0-9a-f]{8})")re");
    std::smatch m;
    if (!std::regex_search(answer, m, hex_re)) {
      ADD_FAILURE() << answer;
      return 0;
    }
    const std::string h = m[1].str();  // little-endian bytes
    return (uint32_t)std::stoul(h.substr(6, 2) + h.substr(4, 2) + h.substr(2, 2) + h.substr(0, 2), nullptr, 16);
  };
  uint32_t first = 0, second = 0;
  std::string quit_answer;
  if (up) {
    // The server listens before the guest's first frame; wait for that.
    for (int i = 0; i < 100 && first == 0; ++i) {
      first = read_frames();
      if (first == 0) usleep(50000);
    }
    usleep(300000);
    second = read_frames();
    quit_answer = debug_test_request(port, "{\"cmd\":\"quit\",\"id\":9}\n");
  }
  const PlatProcessResult r = finish_kestrom_child(child, up ? 0 : SIGTERM);
  ASSERT_TRUE(up) << r.out << r.err;
  EXPECT_GT(first, 0u);
  EXPECT_GT(second, first);
  EXPECT_NE(quit_answer.find("{\"id\":9,\"ok\":true}"), std::string::npos) << quit_answer;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string report = text_of(dir.path() / "psx_last_run_report.json");
  EXPECT_NE(report.find("\"exit_origin\": \"tcp_quit\""), std::string::npos) << report.substr(0, 300);
}

}  // namespace
