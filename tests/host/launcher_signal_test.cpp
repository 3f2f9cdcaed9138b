// Ctrl+C and SIGTERM while the launcher is open (run under xvfb-run), through
// the program as installed: the launcher's own frame loop ends the program
// (the closing line, status 0), never a second thread under a frame in
// progress, so no run shows a heap error. Half the signals land at moments
// spread over start-up and the launcher's first frames, half once its
// window is up. The default build runs a few; the soak (label slow) runs 50.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/kestrom_child.h"
#include "tests/support/fixtures.h"

#ifndef KESTROM_SIGNAL_RUNS
#define KESTROM_SIGNAL_RUNS 4
#endif

namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What a corrupted heap or an abort leaves in the output.
const char* const kHeapErrors[] = {"malloc", "free()", "corrupted", "double free", "unaligned", "Aborted",
                                   "fatal signal"};

}  // namespace

TEST(LauncherSignals, EachSignalClosesTheLauncherCleanly) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (run under xvfb-run)";
  TempDir dir;
  const fs::path program = install_kestrom_copy(dir.path());
  std::error_code ec;
  fs::create_directory_symlink(fs::path(KESTROM_BINARY).parent_path() / "assets", dir.path() / "assets", ec);
  // A script that only waits: the launcher stays open, and says when it is up.
  const std::vector<std::pair<std::string, std::string>> env = {
      {"SDL_AUDIODRIVER", "dummy"}, {"PSX_HEADLESS", "0"}, {"ZUR_SCRIPT", "wait:1000000"}};
  uint32_t seed = 0x2545F491u;  // fixed: the same moments every time
  int closed_by_launcher = 0;
  std::printf("%-4s %-8s %-10s %-8s %-6s %s\n", "run", "signal", "moment", "delay", "exit", "launcher closed");
  for (int run = 0; run < KESTROM_SIGNAL_RUNS; ++run) {
    const int signo = run % 2 == 0 ? SIGINT : SIGTERM;
    const bool after_window = (run / 2) % 2 == 1;
    seed = seed * 1664525u + 1013904223u;
    const uint32_t delay_ms = after_window ? (seed >> 8) % 400 : 20 + (seed >> 8) % 1500;
    const KestromChild child =
        start_kestrom_child(program, {"--launcher", "--bios", kestrom_fixture_path("demo", "rom")}, env, dir.path());
    ASSERT_GE(child.pid, 0) << child.error;
    // Counted from the program's own first line (its signal handlers follow
    // at once; before them a signal ends any program the kernel's way).
    const bool running = wait_for_child_output(child, {"kestrom: main() entered"}, 30000);
    EXPECT_TRUE(running) << "run " << run;
    bool up = false;
    if (after_window) up = wait_for_child_output(child, {"[dbg] script: 1 commands"}, 30000);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const PlatProcessResult r = finish_kestrom_child(child, signo);
    const std::string all = r.out + r.err;
    const bool closed = has(r.out, "kestrom: launcher closed; exiting.\n");
    closed_by_launcher += closed ? 1 : 0;
    std::printf("%-4d %-8s %-10s %-8u %-6d %s\n", run, signo == SIGINT ? "SIGINT" : "SIGTERM",
                after_window ? "window up" : "start-up", delay_ms, r.exit_code, closed ? "yes" : "no");
    EXPECT_FALSE(r.timed_out) << "run " << run << "\n" << all;
    EXPECT_EQ(r.exit_code, 0) << "run " << run << "\n" << all;
    for (const char* error : kHeapErrors) EXPECT_FALSE(has(all, error)) << "run " << run << ": " << error << "\n" << all;
    // Once the window is up the launcher's loop ends the program itself.
    if (after_window) {
      EXPECT_TRUE(up) << "run " << run << "\n" << all;
      EXPECT_TRUE(closed) << "run " << run << "\n" << all;
    }
  }
  std::printf("%d of %d runs closed by the launcher's own loop\n", closed_by_launcher, KESTROM_SIGNAL_RUNS);
}
