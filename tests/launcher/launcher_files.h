#pragma once
// Helpers of the launcher's file tests: a file's whole text, and a call run
// in a child process whose files may not grow past a limit (SIGXFSZ ignored,
// so a write past it fails with EFBIG, as on a full disk).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

inline std::string launcher_read_text(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!kestrom_read_file(path, &bytes)) return "<unreadable>";
  return std::string(bytes.begin(), bytes.end());
}

// The child's exit status: what fn returned (0..255), 3 when the limit could
// not be set, -1 when the child did not exit normally.
template <typename Fn>
int launcher_run_with_file_limit(rlim_t limit, Fn fn) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit lim = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(3);
    _exit(fn());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
