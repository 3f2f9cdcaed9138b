#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/support/fixtures.h"

TEST(PlatProcess, CapturesBothStreamsAndTheExitCode) {
  const PlatProcessResult r = plat_process_run({"sh", "-c", "printf out; printf err >&2; exit 7"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_FALSE(r.timed_out);
}

TEST(PlatProcess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  // Blanks, quotes and shell metacharacters stay inside one argument.
  const PlatProcessResult r = plat_process_run({"printf", "%s|", "a b", "$HOME", "x;y", "'q'"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.out, "a b|$HOME|x;y|'q'|");
}

TEST(PlatProcess, EnvironmentIsSetAndRemovedForTheChildOnly) {
  setenv("KESTROM_PROCESS_TEST_DROP", "present", 1);
  PlatProcessOptions options;
  options.set_env = {{"KESTROM_PROCESS_TEST_SET", "v1"}};
  options.unset_env = {"KESTROM_PROCESS_TEST_DROP"};
  const PlatProcessResult r = plat_process_run(
      {"sh", "-c", "printf '%s,%s' \"$KESTROM_PROCESS_TEST_SET\" \"${KESTROM_PROCESS_TEST_DROP-unset}\""}, options);
  EXPECT_EQ(r.out, "v1,unset");
  EXPECT_STREQ(getenv("KESTROM_PROCESS_TEST_DROP"), "present");
}

TEST(PlatProcess, RunsInTheGivenFolder) {
  TempDir dir;
  PlatProcessOptions options;
  options.working_dir = dir.path().string();
  const PlatProcessResult r = plat_process_run({"pwd", "-P"}, options);
  EXPECT_EQ(r.out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(PlatProcess, MissingProgramIsNotStarted) {
  const PlatProcessResult r = plat_process_run({"kestrom-no-such-program-xyz"});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.error.empty());
  EXPECT_FALSE(plat_program_on_path("kestrom-no-such-program-xyz"));
  EXPECT_TRUE(plat_program_on_path("sh"));
}

TEST(PlatProcess, TimeoutKillsTheWholeProcessGroup) {
  PlatProcessOptions options;
  options.timeout_ms = 200;
  const uint64_t start = plat_monotonic_ns();
  // The grandchild keeps the output pipe open; killing the group ends it too.
  const PlatProcessResult r = plat_process_run({"sh", "-c", "sleep 30 & sleep 30"}, options);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.term_signal, 9);
  EXPECT_LT(plat_monotonic_ns() - start, 10ull * 1000000000ull);
}

namespace {

// Gone, or dead and waiting to be reaped by someone else.
bool process_ended(pid_t pid) {
  std::vector<uint8_t> stat;
  if (!kestrom_read_file("/proc/" + std::to_string(pid) + "/stat", &stat)) return true;
  const std::string text(stat.begin(), stat.end());
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

}  // namespace

// At the program's end every child goes: one started here (with the group it
// leads, so its own background child too) and one forked by other code in
// the program's group; nothing is started afterwards. Run in a forked copy
// of the test, as the end is for good.
TEST(PlatProcess, EndingTheProgramEndsEveryChild) {
  TempDir dir;
  const std::string pid_file = dir.file("background.pid");
  const pid_t copy = fork();
  ASSERT_GE(copy, 0);
  if (copy == 0) {
    const pid_t forked = fork();
    if (forked == 0) {
      execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    PlatProcessResult run;
    std::thread runner([&] { run = plat_process_run({"sh", "-c", "sleep 30 & echo $! > '" + pid_file + "'; sleep 30"}); });
    std::vector<uint8_t> text;
    for (int i = 0; i < 1000 && !(kestrom_read_file(pid_file, &text) && !text.empty() && text.back() == '\n'); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t background = static_cast<pid_t>(std::atol(std::string(text.begin(), text.end()).c_str()));
    plat_process_end_children();
    runner.join();
    int status = 0;
    const bool forked_killed = waitpid(forked, &status, 0) == forked && WIFSIGNALED(status) &&
                               WTERMSIG(status) == SIGKILL;
    bool background_ended = false;
    for (int i = 0; i < 300 && !(background_ended = background > 0 && process_ended(background)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool refused = !plat_process_run({"true"}).started && plat_process_ending();
    _exit((run.term_signal == SIGKILL ? 0 : 1) | (forked_killed ? 0 : 2) | (background_ended ? 0 : 4) |
          (refused ? 0 : 8));
  }
  int status = 0;
  ASSERT_EQ(waitpid(copy, &status, 0), copy);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: started child left, 2: forked child left, 4: background child left, "
                                       "8: started after the end";
}

namespace {

std::string read_all(PlatChild* child) {
  std::string out;
  char buffer[256];
  long got;
  while ((got = plat_child_read(child, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(got));
  return out;
}

// The first line of the child's output, read byte by byte so nothing after
// it is consumed.
std::string first_line(PlatChild* child) {
  std::string line;
  char c;
  while (plat_child_read(child, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

bool ends_within(pid_t pid, int ms) {
  for (int i = 0; i < ms / 10 && !process_ended(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return process_ended(pid);
}

}  // namespace

TEST(PlatProcessStart, StandardOutputAndErrorArriveInOrderOnOnePipe) {
  PlatChild child;
  std::string error;
  ASSERT_TRUE(plat_process_start({"sh", "-c", "echo one; echo two >&2; echo three; exit 4"}, {}, &child, &error))
      << error;
  EXPECT_EQ(read_all(&child), "one\ntwo\nthree\n");
  int sig = -1;
  EXPECT_EQ(plat_child_wait(&child, &sig), 4);
  EXPECT_EQ(sig, 0);
  EXPECT_EQ(child.pid, -1);
  EXPECT_EQ(child.out_fd, -1);
}

TEST(PlatProcessStart, EnvironmentFolderAndLowerPriorityApplyToTheChild) {
  TempDir dir;
  PlatProcessOptions options;
  options.set_env = {{"KESTROM_START_TEST", "a b;$(x)"}};
  options.working_dir = dir.path().string();
  options.nice = 5;
  PlatChild child;
  ASSERT_TRUE(plat_process_start({"sh", "-c", "printf '%s|' \"$KESTROM_START_TEST\" \"$(pwd -P)\"; nice"}, options,
                                 &child, nullptr));
  errno = 0;
  const int own = getpriority(PRIO_PROCESS, 0);
  const int expected_nice = std::min(own + 5, 19);
  EXPECT_EQ(read_all(&child),
            "a b;$(x)|" + std::filesystem::canonical(dir.path()).string() + "|" + std::to_string(expected_nice) +
                "\n");
  EXPECT_EQ(plat_child_wait(&child, nullptr), 0);
  EXPECT_EQ(getenv("KESTROM_START_TEST"), nullptr);
}

TEST(PlatProcessStart, AProgramThatIsMissingDoesNotStart) {
  PlatChild child;
  std::string error;
  EXPECT_FALSE(plat_process_start({"kestrom-no-such-program-xyz"}, {}, &child, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(child.pid, -1);
  EXPECT_FALSE(plat_process_start({}, {}, &child, &error));
}

// Killing the child ends its whole group: the background child it started,
// which holds the pipe too, so the reader sees the end of the output.
TEST(PlatProcessStart, KillEndsTheChildAndEverythingInItsGroup) {
  PlatChild child;
  ASSERT_TRUE(plat_process_start({"sh", "-c", "sleep 60 & echo $!; sleep 60"}, {}, &child, nullptr));
  const pid_t background = static_cast<pid_t>(std::atol(first_line(&child).c_str()));
  ASSERT_GT(background, 0);
  const PlatChild copy = child;
  std::thread killer([copy] { plat_child_kill(&copy); });
  killer.join();
  EXPECT_EQ(read_all(&child), "");
  int sig = 0;
  EXPECT_EQ(plat_child_wait(&child, &sig), -1);
  EXPECT_EQ(sig, SIGKILL);
  EXPECT_TRUE(ends_within(background, 3000));
  // Once reaped the group is no longer registered: a late kill does nothing.
  plat_child_kill(&copy);
}

// What the child leaves running in its group ends when it is waited for, as
// a job ends with its run.
TEST(PlatProcessStart, WaitingEndsWhatTheChildLeftBehind) {
  PlatChild child;
  ASSERT_TRUE(plat_process_start({"sh", "-c", "sleep 60 >/dev/null 2>&1 & echo $!"}, {}, &child, nullptr));
  const pid_t background = static_cast<pid_t>(std::atol(read_all(&child).c_str()));
  ASSERT_GT(background, 0);
  EXPECT_EQ(plat_child_wait(&child, nullptr), 0);
  EXPECT_TRUE(ends_within(background, 3000));
}

// The table that fatal-signal and termination handlers walk holds the
// children being waited for by plat_process_run as well as the started
// ones. Checked in a forked copy, as the kill is meant for the program's end.
TEST(PlatProcessStart, KillGroupsEndsStartedAndWaitedChildren) {
  TempDir dir;
  const std::string pid_file = dir.file("waited.pid");
  const pid_t copy = fork();
  ASSERT_GE(copy, 0);
  if (copy == 0) {
    PlatChild started;
    if (!plat_process_start({"sh", "-c", "sleep 60 & echo $!; sleep 60"}, {}, &started, nullptr)) _exit(20);
    const pid_t background = static_cast<pid_t>(std::atol(first_line(&started).c_str()));
    PlatProcessResult run;
    std::thread runner([&] { run = plat_process_run({"sh", "-c", "echo $$ > '" + pid_file + "'; sleep 60"}); });
    std::vector<uint8_t> text;
    for (int i = 0; i < 1000 && !(kestrom_read_file(pid_file, &text) && !text.empty() && text.back() == '\n'); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    plat_process_kill_groups();
    runner.join();
    int sig = 0;
    plat_child_wait(&started, &sig);
    _exit((run.term_signal == SIGKILL ? 0 : 1) | (sig == SIGKILL ? 0 : 2) | (ends_within(background, 3000) ? 0 : 4));
  }
  int status = 0;
  ASSERT_EQ(waitpid(copy, &status, 0), copy);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: waited child left, 2: started child left, 4: its background child left";
}
