#include "tests/host/kestrom_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char** environ;

namespace fs = std::filesystem;

fs::path install_program_copy(const fs::path& built, const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path program = dir / "kestrom";
  fs::copy_file(built, program, fs::copy_options::overwrite_existing);
  fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
  return program;
}

fs::path install_kestrom_copy(const fs::path& dir) { return install_program_copy(KESTROM_BINARY, dir); }

PlatProcessResult run_kestrom_at(const fs::path& program, std::vector<std::string> args,
                                 std::vector<std::pair<std::string, std::string>> env, const fs::path& cwd) {
  args.insert(args.begin(), program.string());
  PlatProcessOptions options;
  options.set_env = std::move(env);
  options.unset_env = {"PSX_NO_LAUNCHER", "PSX_LAUNCHER_BOOT_TIMING", "ZUR_BOOT_TIMING", "PSX_IDLE_SKIP"};
  options.working_dir = cwd.string();
  options.timeout_ms = 60000;
  return plat_process_run(args, options);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

namespace {

std::string read_text(const fs::path& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// A child that wait_for_child_output saw end, with its status.
pid_t s_reaped_pid = -1;
int s_reaped_status = 0;

bool wait_child(pid_t pid, uint32_t ms, int* status) {
  for (uint32_t waited = 0;; waited += 20) {
    const pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (waited >= ms) return false;
    usleep(20000);
  }
}

}  // namespace

KestromChild start_kestrom_child(const fs::path& program, std::vector<std::string> args,
                                 std::vector<std::pair<std::string, std::string>> env, const fs::path& cwd) {
  KestromChild child;
  child.out_path = cwd / "child.stdout";
  child.err_path = cwd / "child.stderr";
  args.insert(args.begin(), program.string());
  std::vector<std::string> env_words;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool drop = name == "PSX_NO_LAUNCHER" || name == "PSX_IDLE_SKIP" || name == "PSX_LAUNCHER_BOOT_TIMING";
    for (const auto& s : env) drop = drop || s.first == name;
    if (!drop) env_words.push_back(entry);
  }
  for (const auto& s : env) env_words.push_back(s.first + "=" + s.second);
  std::vector<char*> c_args, c_env;
  for (auto& a : args) c_args.push_back(a.data());
  c_args.push_back(nullptr);
  for (auto& e : env_words) c_env.push_back(e.data());
  c_env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, c_args[0], &actions, nullptr, c_args.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    child.error = std::strerror(rc);
    return child;
  }
  child.pid = pid;
  return child;
}

bool wait_for_child_output(const KestromChild& child, const std::vector<std::string>& wait_for, uint32_t wait_ms) {
  for (uint32_t waited = 0; waited < wait_ms; waited += 50) {
    const std::string seen = read_text(child.out_path) + read_text(child.err_path);
    bool all = true;
    for (const std::string& w : wait_for) all = all && seen.find(w) != std::string::npos;
    if (all) return true;
    int status = 0;
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
      // Ended: finish_kestrom_child takes the status from here.
      s_reaped_pid = child.pid;
      s_reaped_status = status;
      return false;
    }
    usleep(50000);
  }
  return false;
}

PlatProcessResult finish_kestrom_child(const KestromChild& child, int signo) {
  PlatProcessResult result;
  if (child.pid < 0) {
    result.error = child.error;
    return result;
  }
  result.started = true;
  int status = 0;
  if (s_reaped_pid == child.pid) {
    status = s_reaped_status;
    s_reaped_pid = -1;
  } else {
    if (signo != 0) kill(child.pid, signo);
    if (!wait_child(child.pid, 20000, &status)) {
      result.timed_out = true;
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
    }
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  result.out = read_text(child.out_path);
  result.err = read_text(child.err_path);
  return result;
}

PlatProcessResult run_kestrom_then_terminate(const fs::path& program, std::vector<std::string> args,
                                             std::vector<std::pair<std::string, std::string>> env,
                                             const fs::path& cwd, const std::vector<std::string>& wait_for,
                                             uint32_t wait_ms) {
  const KestromChild child = start_kestrom_child(program, std::move(args), std::move(env), cwd);
  if (child.pid >= 0) wait_for_child_output(child, wait_for, wait_ms);
  return finish_kestrom_child(child, SIGTERM);
}
