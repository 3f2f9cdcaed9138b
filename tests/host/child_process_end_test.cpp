// Child processes end with the program: the program, started without a BIOS
// and with a display, shows its "Bundled BIOS Missing" warning (SDL runs
// zenity for it) and is then ended by SIGTERM while the dialog is still open.
// The test makes itself the subreaper of its descendants, so a dialog the
// program leaves behind becomes the test's child and can be seen and reaped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/kestrom_child.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// The pids whose parent is `parent`, from /proc.
std::vector<int> children_of(int parent) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::vector<uint8_t> stat;
    if (!kestrom_read_file(entry.path().string() + "/stat", &stat)) continue;
    const std::string text(stat.begin(), stat.end());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      found.push_back(std::stoi(name));
  }
  return found;
}

// Reaps pid (it has become the test's child) once it has ended; false when it
// still runs after wait_ms.
bool ended(int pid, int wait_ms) {
  for (int waited = 0;; waited += 20) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD && kill(pid, 0) != 0)) return true;
    if (waited >= wait_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

TEST(ChildProcesses, AWarningDialogEndsWithTheProgramOnSigterm) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  if (!plat_program_on_path("zenity")) GTEST_SKIP() << "zenity is not installed";
  TempDir dir;
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const fs::path program = install_kestrom_copy(dir.path());
  const KestromChild child = start_kestrom_child(program, {"--no-launcher"}, {{"SDL_AUDIODRIVER", "dummy"}}, dir.path());
  ASSERT_GE(child.pid, 0) << child.error;
  const bool warned = wait_for_child_output(child, {"Bundled BIOS Missing: "}, 30000);
  // The dialog is a process of the program's own.
  std::vector<int> dialogs;
  for (int waited = 0; warned && dialogs.empty() && waited < 20000; waited += 50) {
    dialogs = children_of(child.pid);
    if (dialogs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const PlatProcessResult r = finish_kestrom_child(child, SIGTERM);
  std::vector<int> left;
  for (int pid : dialogs)
    if (!ended(pid, 3000)) left.push_back(pid);
  for (int pid : left) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_TRUE(warned) << r.out << r.err;
  ASSERT_FALSE(dialogs.empty()) << "no dialog process appeared\n" << r.err;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(left.empty()) << left.size() << " child process(es) outlived the program";
}
