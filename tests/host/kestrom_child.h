#pragma once
// The kestrom program run as a child process, the way a user runs it: from a
// copy placed in a folder of the test's own (so the files it looks for beside
// itself are the test's), headless, with a time limit.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

// Copies the built program to dir/kestrom and returns that path.
std::filesystem::path install_kestrom_copy(const std::filesystem::path& dir);
// The same for another build of the program (a test's own variant).
std::filesystem::path install_program_copy(const std::filesystem::path& built, const std::filesystem::path& dir);

PlatProcessResult run_kestrom_at(const std::filesystem::path& program, std::vector<std::string> args,
                                 std::vector<std::pair<std::string, std::string>> env,
                                 const std::filesystem::path& cwd);

std::vector<std::string> lines_of(const std::string& text);

// The program running in the background, its standard output and error
// going to files under its working folder.
struct KestromChild {
  int pid = -1;
  std::filesystem::path out_path;
  std::filesystem::path err_path;
  std::string error;  // why it could not be started (pid -1)
};
KestromChild start_kestrom_child(const std::filesystem::path& program, std::vector<std::string> args,
                                 std::vector<std::pair<std::string, std::string>> env,
                                 const std::filesystem::path& cwd);
// Waits until everything in wait_for has appeared in the child's output (true)
// or the child ended or wait_ms passed (false).
bool wait_for_child_output(const KestromChild& child, const std::vector<std::string>& wait_for, uint32_t wait_ms);
// Sends signo (0: none) and waits up to 20 s for the child to end; one still
// running then is killed and reported as timed out. Collects its output.
PlatProcessResult finish_kestrom_child(const KestromChild& child, int signo);

// Runs the program in the background, waits until everything in `wait_for`
// has appeared in its output (at most wait_ms), sends SIGTERM and waits for
// it to end.
PlatProcessResult run_kestrom_then_terminate(const std::filesystem::path& program, std::vector<std::string> args,
                                             std::vector<std::pair<std::string, std::string>> env,
                                             const std::filesystem::path& cwd,
                                             const std::vector<std::string>& wait_for, uint32_t wait_ms);
