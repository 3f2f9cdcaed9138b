/*
 * Starts child processes with posix_spawn, collects their output through pipes and ends them by
 * process group. plat_process_run does the whole cycle in one call: spawn, drain, reap.
 * plat_process_start stops after the spawn and leaves reading and waiting to the plat_child
 * functions. Both record the child's group in s_groups, where the kill functions find it until
 * reap clears the slot. s_ending blocks new starts once shutdown has begun, and s_reap_lock keeps
 * plat_child_kill from signalling an id that has already been reaped.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/clock.h"

extern char** environ;

namespace {

// Copies the parent's variables except those named in either list, then appends the set ones.
// Dropping the inherited entry first avoids duplicates, and a name found in both lists ends up
// set.
std::vector<std::string> child_environment(const PlatProcessOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& u : options.unset_env) drop = drop || u == name;
    for (const auto& s : options.set_env) drop = drop || s.first == name;
    if (!drop) env.push_back(entry);
  }
  for (const auto& s : options.set_env) env.push_back(s.first + "=" + s.second);
  return env;
}

// The pointers refer to the strings' own buffers, so words must outlive the result and stay
// unchanged while it is used. The closing null is the end marker that exec-style calls expect.
std::vector<char*> c_strings(std::vector<std::string>& words) {
  std::vector<char*> out;
  out.reserve(words.size() + 1);
  for (auto& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// Reads both pipes until they close or the deadline passes.
bool drain(int& out_fd, int& err_fd, uint64_t deadline_ns, std::string* out, std::string* err) {
  char buffer[4096];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[2];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    int wait_ms = -1;
    if (deadline_ns) {
      const uint64_t now = plat_monotonic_ns();
      if (now >= deadline_ns) return false;
      // The division rounds down, so 1 is added: with 400000 ns left the wait is 1 ms instead of
      // 0, which would spin until the deadline.
      wait_ms = static_cast<int>((deadline_ns - now) / 1000000ull) + 1;
    }
    const int ready = poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    for (int i = 0; i < n; ++i) {
      // A hang-up can arrive while data is still in the pipe, so it is read like normal input; the
      // end shows as a read of 0 bytes.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      std::string* sink = fds[i].fd == out_fd ? out : err;
      if (got > 0) {
        sink->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        int& owner = fds[i].fd == out_fd ? out_fd : err_fd;
        close(owner);
        owner = -1;
      }
    }
  }
  return true;
}

std::atomic<bool> s_ending{false};

// Process groups of the children that run now, led by the child itself (0 =
// free slot). Plain atomic ints, so a signal handler can walk the table. A
// full table leaves a child unregistered: the end-of-program scan below
// still finds it.
constexpr int kMaxGroups = 64;
std::atomic<int> s_groups[kMaxGroups];
// Orders a kill through the table against the reaping of that group's
// leader: until the reap the id cannot be reused, so no stranger is hit.
std::mutex s_reap_lock;

void register_group(pid_t pid) {
  for (auto& slot : s_groups) {
    int expected = 0;
    // The exchange claims a slot only if it is still 0, so two threads starting children at once
    // cannot take the same one.
    if (slot.compare_exchange_strong(expected, static_cast<int>(pid))) return;
  }
}

bool group_registered(pid_t pid) {
  for (auto& slot : s_groups)
    if (slot.load() == static_cast<int>(pid)) return true;
  return false;
}

// Waits until pid has ended, takes its group off the table (first ending
// what is left of the group when asked), then reaps it.
int reap(pid_t pid, bool end_group) {
  siginfo_t info;
  // WNOWAIT leaves the ended child as a zombie, which keeps its id reserved until waitpid below.
  // The wait happens before the lock is taken, so plat_child_kill is not held up while the child
  // still runs.
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  int status = 0;
  std::lock_guard<std::mutex> lock(s_reap_lock);
  if (end_group) kill(-pid, SIGKILL);
  for (auto& slot : s_groups) {
    int expected = static_cast<int>(pid);
    slot.compare_exchange_strong(expected, 0);
  }
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Starts argv in a process group of its own with standard input from
// /dev/null and standard output (and standard error when err_fd >= 0) on the
// given pipe ends, and registers the group. 0, or the error number.
int spawn(const std::vector<std::string>& argv, const PlatProcessOptions& options, int out_fd, int err_fd,
          pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // dup2 clears close-on-exec on the copy, so the child keeps its standard descriptors while the
  // original pipe ends close when the program is loaded.
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  if (!options.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's own pid, which is why kill(-pid) reaches the
  // child and its descendants in that group.
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment(options);
  std::vector<char*> c_args = c_strings(args);
  std::vector<char*> c_env = c_strings(env);
  const int rc = posix_spawnp(pid, c_args[0], &actions, &attr, c_args.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return rc;
  register_group(*pid);
  if (options.nice > 0) {
    // posix_spawn cannot lower the priority itself. The new program has only
    // just been loaded, long before it could start children of its own,
    // which then inherit the lowered value.
    errno = 0;
    // -1 is also a valid niceness, so errno, cleared just before, is what tells a failure apart.
    const int own = getpriority(PRIO_PROCESS, 0);
    if (errno == 0) setpriority(PRIO_PROCESS, static_cast<id_t>(*pid), own + options.nice);
  }
  return 0;
}

// The parent and process group from /proc/<pid>/stat; false when it is gone.
bool parent_and_group(const char* pid, long* ppid, long* pgrp) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  FILE* f = std::fopen(path, "re");
  if (!f) return false;
  char text[512];
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  // The command name in parentheses may hold anything; the fields follow
  // its last ')'.
  const char* close = std::strrchr(text, ')');
  // For "42 (a) b) S 7 42" the scan starts after the second ')', skips the state S and yields
  // parent 7 and group 42.
  return close && std::sscanf(close + 1, " %*c %ld %ld", ppid, pgrp) == 2;
}

}  // namespace

void plat_process_kill_groups(void) {
  for (auto& slot : s_groups) {
    const int pid = slot.load();
    // The test for a positive value matters: an empty slot would turn into kill(0), which signals
    // the caller's own group.
    if (pid > 0) kill(-pid, SIGKILL);
  }
}

void plat_process_end_children(void) {
  // Set before the killing starts, so that later calls to start a child are refused.
  s_ending.store(true);
  plat_process_kill_groups();
  DIR* proc = opendir("/proc");
  if (!proc) return;
  const long self = static_cast<long>(getpid());
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Skips entries of /proc that are not plain process numbers, such as "self" or "meminfo".
    if (pid <= 0 || *end) continue;
    long ppid = 0, pgrp = 0;
    if (!parent_and_group(entry->d_name, &ppid, &pgrp) || ppid != self) continue;
    // The whole group is signalled only when the child leads it. Otherwise the group may be this
    // program's own, so just the one process is killed.
    kill(static_cast<pid_t>(pgrp == pid ? -pid : pid), SIGKILL);
  }
  closedir(proc);
}

bool plat_process_ending(void) { return s_ending.load(); }

bool plat_program_on_path(const std::string& program) { return !plat_program_path(program).empty(); }

std::string plat_program_path(const std::string& program) {
  if (program.empty()) return {};
  // A name with a slash is taken as a path and is not searched for on PATH.
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The bound is inclusive so that a trailing colon counts: for "/usr/bin:" the last round starts
  // at 9, the length, and yields an empty entry, which means the current directory.
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    struct stat st;
    // Directories can pass the X_OK test too, so the entry must also be a regular file.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

PlatProcessResult plat_process_run(const std::vector<std::string>& argv_in,
                                   const PlatProcessOptions& options) {
  PlatProcessResult result;
  if (argv_in.empty()) {
    result.error = "no program given";
    return result;
  }
  if (s_ending.load()) {
    result.error = "the program is ending";
    return result;
  }
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other children started meanwhile; an inherited write end
  // would hold back the end of output.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || (options.capture_stderr && pipe2(err_pipe, O_CLOEXEC) != 0)) {
    // The text is taken before the close calls, which may change errno.
    result.error = std::strerror(errno);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      if (fd >= 0) close(fd);
    return result;
  }

  pid_t pid = -1;
  const int rc = spawn(argv_in, options, out_pipe[1], options.capture_stderr ? err_pipe[1] : -1, &pid);
  // The parent's copies of the write ends must go, or drain would wait for an end of output that
  // cannot come.
  close(out_pipe[1]);
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    if (err_pipe[0] >= 0) close(err_pipe[0]);
    result.error = std::strerror(rc);
    return result;
  }
  result.started = true;

  // A deadline of 0 means no limit; 1500 ms adds 1500000000 ns to the current time.
  const uint64_t deadline = options.timeout_ms ? plat_monotonic_ns() + options.timeout_ms * 1000000ull : 0;
  if (!drain(out_pipe[0], err_pipe[0], deadline, &result.out, &result.err)) {
    result.timed_out = true;
    // The child has not been reaped yet, so its id still names this group.
    kill(-pid, SIGKILL);
  }
  if (out_pipe[0] >= 0) close(out_pipe[0]);
  if (err_pipe[0] >= 0) close(err_pipe[0]);
  // Passing false sends no signal to processes left in the group, unlike plat_child_wait.
  const int status = reap(pid, false);
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.term_signal = WTERMSIG(status);
  }
  return result;
}

bool plat_process_start(const std::vector<std::string>& argv, const PlatProcessOptions& options,
                        PlatChild* child, std::string* error) {
  std::string reason;
  int pipe_fds[2] = {-1, -1};
  pid_t pid = -1;
  if (argv.empty()) {
    reason = "no program given";
  } else if (s_ending.load()) {
    reason = "the program is ending";
  } else if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    reason = std::strerror(errno);
  } else {
    // The same write end serves both outputs, so they arrive merged in the order written.
    const int rc = spawn(argv, options, pipe_fds[1], pipe_fds[1], &pid);
    close(pipe_fds[1]);
    if (rc != 0) {
      close(pipe_fds[0]);
      reason = std::strerror(rc);
    }
  }
  if (!reason.empty()) {
    if (error) *error = reason;
    return false;
  }
  // The caller's record is filled in on success only; after a failure it keeps its earlier values.
  child->pid = pid;
  child->out_fd = pipe_fds[0];
  return true;
}

long plat_child_read(PlatChild* child, char* buffer, size_t size) {
  if (child->out_fd < 0) return -1;
  for (;;) {
    const ssize_t got = read(child->out_fd, buffer, size);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

bool plat_child_readable(const PlatChild* child, int timeout_ms) {
  // A closed pipe counts as readable so that the caller goes on to plat_child_read, which reports
  // -1 at once.
  if (child->out_fd < 0) return true;
  pollfd p{child->out_fd, POLLIN, 0};
  const int n = poll(&p, 1, timeout_ms);
  // Poll errors also count as readable, leaving the read to report them. A signal gives false,
  // possibly before the timeout is up.
  return n > 0 || (n < 0 && errno != EINTR);
}

bool plat_child_exited(const PlatChild* child) {
  if (child->pid <= 0) return true;
  siginfo_t info;
  // With WNOHANG, waitid also succeeds when nothing has ended; the zeroed field is then what shows
  // that the child still runs.
  info.si_pid = 0;
  // ECHILD means there is no such child left to wait for, which counts as ended.
  if (waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid != 0;
}

int plat_child_wait(PlatChild* child, int* term_signal) {
  // Closing the read end first keeps the wait from hanging on a child that is blocked writing to a
  // full pipe.
  if (child->out_fd >= 0) close(child->out_fd);
  child->out_fd = -1;
  if (child->pid <= 0) return -1;
  // Whatever the child left running in its group ends with it.
  const int status = reap(child->pid, true);
  // Clearing the pid makes a second wait return -1 and turns a later plat_child_kill into a no-op.
  child->pid = -1;
  if (term_signal) *term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void plat_child_kill(const PlatChild* child) {
  const pid_t pid = child->pid;
  if (pid <= 0) return;
  std::lock_guard<std::mutex> lock(s_reap_lock);
  // reap clears the slot and collects the child under this same lock, so a pid still in the table
  // cannot have been reused.
  if (group_registered(pid)) kill(-pid, SIGKILL);
}

bool plat_process_spawn_detached(const std::vector<std::string>& argv, std::string* error) {
  std::string reason;
  if (argv.empty()) reason = "no program given";
  else if (s_ending.load()) reason = "the program is ending";
  if (!reason.empty()) {
    if (error) *error = reason;
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<std::string> args = argv;
  std::vector<char*> c_args = c_strings(args);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, c_args[0], &actions, &attr, c_args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = std::strerror(rc);
    return false;
  }
  // The wait collects the exit status so that no zombie stays behind. The pid is captured by value
  // because the caller's frame is gone by then.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}
