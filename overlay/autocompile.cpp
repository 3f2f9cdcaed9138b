/*
 * Drives a compile run from the main thread. A request clears the per-run fields, spawns the child
 * and starts two threads; the watch thread queues published paths, the prepare thread opens them
 * one at a time, and the poll commits each result. The state goes from idle to running here, to
 * done in the prepare thread, and back to idle once the poll has joined both threads and judged
 * the run. Without regular polls a run never finishes and no new one can start. Failures feed a
 * back-off that later requests respect.
 */
#include "overlay/autocompile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "debug/diag_hooks.h"
#include "overlay/autocompile_internal.h"
#include "overlay/compile_command_words.h"
#include "overlay/overlay_publish.h"
#include "platform/clock.h"

// The static local is built on the first call, so the references to it at namespace scope are
// valid whichever source file is initialised first.
AutocompileJob& autocompile_job(void) {
  static AutocompileJob* const s_job = new AutocompileJob();
  return *s_job;
}

namespace {

AutocompileJob& J = autocompile_job();

constexpr size_t kCmdMax = 4095;
constexpr size_t kFolderMax = 511;
constexpr uint64_t kMaxWaitMs = 300000;
constexpr int kChildNice = 10;  // below the game's priority
constexpr const char* kPathOptions[] = {"--recompiler", "--runtime-include"};
constexpr const char* kCompilers[] = {"gcc", "cc", "clang"};
constexpr size_t kPathEntryMax = 479;

// The constructor runs during static initialisation, so the hook is set without any call from
// start-up code.
struct InstallDegradedHook {
  InstallDegradedHook() { g_diag_hooks.autocompile_degraded_reason = autocompile_degraded_reason; }
} s_install_degraded_hook;

// Null becomes empty, and text over the limit is cut silently rather than refused.
std::string bounded(const char* text, size_t max) {
  std::string s = text ? text : "";
  if (s.size() > max) s.resize(max);
  return s;
}

// The command's program must resolve on PATH.
void report_interpreter(void) {
  // Needs a non-empty command; autocompile_configure returns early otherwise.
  const std::string& token = J.cmd[0];
  const std::string found = plat_program_path(token);
  if (found.empty()) {
    char reason[kAcDegradedMax + 1];
    std::snprintf(reason, sizeof reason,
                  "overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run will fail "
                  "and overlay execution will stay in the interpreter.",
                  token.c_str());
    autocompile_set_degraded(reason);
    std::printf("kestrom: overlay autocompile interpreter '%s' does not resolve on PATH \xE2\x80\x94 every compile "
                "run will fail.\n",
                token.c_str());
    return;
  }
  std::printf("kestrom: overlay autocompile interpreter: %s\n", found.c_str());
}

// The value of option in the words: the next word, or the rest of the same
// word after '=' signs; empty when the option is absent.
std::string option_value(const char* option) {
  // With "--recompiler" (12 characters), the word "--recompiler=/a/b" leaves "=/a/b" and yields
  // "/a/b"; a bare "--recompiler" takes the following word; "--recompiler-x" is skipped because
  // its character 12 is not '='.
  const size_t n = std::strlen(option);
  for (size_t i = 0; i < J.cmd.size(); ++i) {
    const std::string& w = J.cmd[i];
    if (w.compare(0, n, option) != 0 || (w.size() > n && w[n] != '=')) continue;
    std::string value = w.substr(n);
    if (value.find_first_not_of('=') == std::string::npos) value = i + 1 < J.cmd.size() ? J.cmd[i + 1] : "";
    // The clamp covers an empty value, where the search gives npos and substr would throw.
    return value.substr(std::min(value.find_first_not_of('='), value.size()));
  }
  return {};
}

// The recompiler and the runtime headers the command names must exist.
void check_path_args(void) {
  for (const char* option : kPathOptions) {
    const std::string value = option_value(option);
    if (value.empty()) continue;
    // The child runs in the configured folder, so a relative value is tested from there; with no
    // folder set it is tested from the process's own.
    const std::string resolved = value[0] == '/' || J.cwd.empty() ? value : J.cwd + "/" + value;
    struct stat st;
    if (stat(resolved.c_str(), &st) == 0) continue;
    char reason[kAcDegradedMax + 1];
    std::snprintf(reason, sizeof reason,
                  "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every compile "
                  "will fail and overlay execution will stay in the interpreter. Fix the path in [runtime] "
                  "overlay_autocompile_cmd, or build the recompiler where it points.",
                  option, value.c_str(), resolved.c_str());
    // Both options are checked and warned about, but a reason already recorded, such as an
    // unresolved interpreter, stays.
    autocompile_set_degraded(reason);
    std::printf("kestrom: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
                "  Every overlay compile will fail and execution will stay in the interpreter.\n"
                "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a "
                "console.\n",
                option, value.c_str(), resolved.c_str());
  }
}

// Once per process, from the third failure in a row.
void report_broken_once(void) {
  // failure_rule has already counted the current failure, so the third one arrives here as 3. A
  // later success does not clear the flag; autocompile_reset does.
  if (J.reported_broken || J.consecutive_fails <= 2) return;
  J.reported_broken = true;
  char reason[kAcDegradedMax + 1];
  std::snprintf(reason, sizeof reason,
                "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native "
                "code, so overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in "
                "game.toml: every path in it must resolve from the process working directory.",
                J.consecutive_fails, J.exit_code);
  autocompile_set_degraded(reason);
  std::string tail;
  {
    std::lock_guard<std::mutex> hold(J.lock);
    const size_t keep = J.out_len < kAcOutTail - 1 ? J.out_len : kAcOutTail - 1;
    tail.assign(J.out + J.out_len - keep, keep);
  }
  // Decided before the placeholder is filled in, as that text brings its own line feed.
  const char* ending = !tail.empty() && tail.back() != '\n' ? "\n" : "";
  if (tail.empty()) tail = "    (no output captured)\n";
  std::printf("kestrom: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
              "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
              "  frame times will be far worse than this build is capable of.\n"
              "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
              "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
              "  Last compiler output:\n%s%s",
              J.consecutive_fails, J.exit_code, tail.c_str(), ending);
}

// A failed start or run: the next run waits 1 s, then twice as long after
// each further failure in a row, at most 300 s.
void failure_rule(void) {
  // The wait depends on the failures before this one: 0 gives 1000 ms, 1 gives 2000, 8 gives
  // 256000, and 9 would give 512000 but is held to 300000. Beyond 18 the shift is skipped, and the
  // count itself stops at 31.
  J.fails++;
  const uint32_t c = J.consecutive_fails;
  uint64_t wait = kMaxWaitMs;
  if (c == 0) wait = 1000;
  else if (c <= 18) wait = std::min<uint64_t>(1000ull << c, kMaxWaitMs);
  if (c <= 30) J.consecutive_fails = c + 1;
  J.retry_not_before_ms = autocompile_now_ms() + wait;
  report_broken_once();
}

// Lock held, no run active. Clearing stop matters after a shutdown: left set, it would make the
// next run's threads quit at once. The queues are not touched, so the caller empties them first.
void reset_run_locked(void) {
  J.exit_code = -1;
  J.result = {0, 0, 0};
  J.result_seen = 0;
  J.out_len = 0;
  J.line_len = 0;
  J.line_overflow = false;
  J.parse_fail_run = J.load_fail_run = J.drops_run = 0;
  J.prepare_count = J.prepare_fail = J.prepare_retry = J.prepare_giveup = 0;
  J.prepare_total_us = J.prepare_max_us = J.prepare_last_us = 0;
  J.ready_highwater = 0;
  J.stop = J.input_done = false;
}

// Call without the lock: both threads take it on their way out, so joining while holding it would
// deadlock. The joinable tests allow repeated calls and a thread that never started.
void join_threads(void) {
  if (J.prepare_thread.joinable()) J.prepare_thread.join();
  if (J.watch_thread.joinable()) J.watch_thread.join();
}

// The result line the watch thread could not take (say, in an overlong
// line): the last one in the output tail.
void result_from_tail_locked(void) {
  // The tail has no terminator, hence the explicit length.
  const std::string tail(J.out, J.out_len);
  const size_t at = tail.rfind(kCompileResultTag);
  if (at == std::string::npos) return;
  size_t end = tail.find('\n', at);
  if (end == std::string::npos) end = tail.size();
  CompileResult r;
  if (compile_result_line_parse(tail.data() + at, std::min<size_t>(end - at, 255), &r)) {
    J.result = r;
    J.result_seen = 1;
  }
}

// Main thread: the output has ended and every publication is handled.
void finish_run(void) {
  // Joining comes first so that the watch thread's exit code is final, and because assigning a new
  // run to a still joinable std::thread would terminate the program.
  join_threads();
  bool success;
  {
    std::lock_guard<std::mutex> hold(J.lock);
    if (!J.result_seen) result_from_tail_locked();
    J.shard_fail_total += J.result.failed;
    // Exit code 0 is not enough: a missing result line, one unusable output line or one shard that
    // failed to load makes the run a failure and delays the next.
    success = J.result_seen && J.result.failed == 0 && J.drops_run == 0 && J.parse_fail_run == 0 &&
              J.load_fail_run == 0 && J.exit_code == 0;
  }
  J.state.store(AC_IDLE);
  overlay_loader_rescan();
  J.rescans++;
  if (success) {
    J.consecutive_fails = 0;
    J.retry_not_before_ms = 0;
  } else {
    failure_rule();
  }
}

}  // namespace

uint64_t autocompile_now_ms(void) { return J.now_ms ? J.now_ms() : plat_ticks_ms(); }

void autocompile_set_clock(uint64_t (*now_ms)(void)) { J.now_ms = now_ms; }

void autocompile_set_degraded(const char* text) {
  // The exchange lets one caller through, and the ready flag is raised after the text is complete,
  // so a reader on another thread gets null or the whole reason.
  if (J.degraded_claimed.exchange(1)) return;
  std::snprintf(J.degraded, sizeof J.degraded, "%s", text);
  J.degraded_ready.store(1);
}

const char* autocompile_degraded_reason(void) { return J.degraded_ready.load() ? J.degraded : nullptr; }

void autocompile_configure(const char* command, const char* working_folder) {
  // The limit applies before splitting, so an overlong command loses its end.
  autocompile_configure(compile_command_split(bounded(command, kCmdMax)), working_folder);
}

void autocompile_configure(const std::vector<std::string>& command, const char* working_folder) {
  J.cmd = command;
  J.cwd = bounded(working_folder, kFolderMax);
  // Set even for an empty command, so polling, shutdown and the status object may use the lock
  // from here on.
  J.lock_ready = true;
  if (J.cmd.empty()) return;
  report_interpreter();
  check_path_args();
}

void autocompile_set_cache_paths(const char* cache_dir, const char* captures) {
  J.cache_dir = bounded(cache_dir, kFolderMax);
  J.captures = captures != nullptr ? captures : "";  // whole: the store's own limit is longer
}

int autocompile_toolchain_search(const char* path_list) {
  if (!path_list) return 0;
  const std::string list = path_list;
  size_t start = 0;
  // The bound includes size() so that the last entry is handled: "a:b" gives "a" at 0 and "b" at
  // 2, then start becomes 4 and the loop ends.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string dir = list.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir.size() > kPathEntryMax) continue;
    for (const char* compiler : kCompilers) {
      if (FILE* f = std::fopen((dir + "/" + compiler).c_str(), "rb")) {
        std::fclose(f);
        return 1;
      }
    }
  }
  return 0;
}

int autocompile_toolchain_available(void) {
  static const int s_available = autocompile_toolchain_search(std::getenv("PATH"));
  return s_available;
}

int autocompile_configured(void) { return J.cmd.empty() ? 0 : 1; }

// A run in the done state still counts as busy until the poll finishes it.
int autocompile_busy(void) { return J.state.load() != AC_IDLE ? 1 : 0; }

int autocompile_request(void) {
  // Refusals here are not counted as failures and leave the back-off as it is.
  if (J.cmd.empty() || J.state.load() != AC_IDLE || autocompile_now_ms() < J.retry_not_before_ms) return 0;
  {
    std::lock_guard<std::mutex> hold(J.lock);
    autocompile_publish_discard_all_locked();
    if (J.preparing || J.commit_active) return 0;
    reset_run_locked();
  }
  // The child's environment is a list handed to the spawner: setting it in
  // the program's own environment would race the audio and writer threads.
  PlatProcessOptions options;
  if (!J.cache_dir.empty()) options.set_env.emplace_back("PSX_OVERLAY_CACHE_DIR", J.cache_dir);
  if (!J.captures.empty()) options.set_env.emplace_back("PSX_OVERLAY_CAPTURES", J.captures);
  options.set_env.emplace_back("PSX_OVERLAY_LIVE_AUTOCOMPILE", "1");
  options.set_env.emplace_back("PSX_OVERLAY_FLAVOR", "0");
  options.working_dir = J.cwd;
  options.nice = kChildNice;
  PlatChild child;
  std::string error;
  if (!plat_process_start(J.cmd, options, &child, &error)) {
    failure_rule();
    return 0;
  }
  {
    // Recorded before the watch thread exists, since that thread clears the id once it has reaped
    // the child; storing it later could bring back a dead id.
    std::lock_guard<std::mutex> hold(J.lock);
    J.child_pid = child.pid;
  }
  // Must precede the thread start: the prepare thread stores AC_DONE itself, and a later store
  // here could overwrite it and leave the run unfinished for good.
  J.state.store(AC_RUNNING);
  J.runs++;
  try {
    J.prepare_thread = std::thread(autocompile_prepare_thread);
    J.watch_thread = std::thread(autocompile_watch_thread, child);
    return 1;
  } catch (const std::system_error&) {
    // A thread that cannot start ends the run before it began.
    plat_child_kill(&child);
    {
      std::lock_guard<std::mutex> hold(J.lock);
      // Wakes the prepare thread if it did start; on stop it returns without setting the done
      // state.
      J.stop = true;
      J.child_pid = -1;
      J.cv.notify_all();
    }
    // The watch thread never ran, so the child is reaped here.
    plat_child_wait(&child, nullptr);
    join_threads();
    J.state.store(AC_IDLE);
    failure_rule();
    return 0;
  }
}

void autocompile_poll_main(void) {
  if (!J.lock_ready) return;
  PublishItem* item = nullptr;
  {
    std::lock_guard<std::mutex> hold(J.lock);
    if ((item = J.ready_head) != nullptr) {
      J.ready_head = nullptr;
      J.ready_count--;
      // Holds the prepare thread back from the next library until this commit is over. The commit
      // itself runs without the lock, so the watch thread can go on taking output.
      J.commit_active++;
    }
  }
  if (item) {
    const int loaded = overlay_loader_commit_published(item->prepared);
    delete item;
    std::lock_guard<std::mutex> hold(J.lock);
    // Counted per run, and enough to make finish_run treat the run as failed.
    if (loaded <= 0) J.load_fail_run++;
    J.commit_active--;
    J.cv.notify_all();
    J.rescans++;
  }
  if (J.state.load() != AC_DONE) return;
  {
    std::lock_guard<std::mutex> hold(J.lock);
    // The prepare thread can report done while its last shard still sits in the ready slot, so the
    // run ends only after that shard is committed.
    if (J.raw_head || J.ready_head || J.preparing || J.commit_active) return;
  }
  finish_run();
}

int autocompile_shutdown(void) {
  if (!J.lock_ready) return AC_IDLE;
  const int found = J.state.load();
  PlatChild child;
  {
    std::lock_guard<std::mutex> hold(J.lock);
    // The notify wakes the prepare thread from its waits; the watch thread sees the flag on its
    // next round, after a wait of at most 50 ms for output.
    J.stop = true;
    J.cv.notify_all();
    child.pid = J.child_pid;
  }
  // The whole group goes, so whatever the script started ends with it.
  plat_child_kill(&child);
  join_threads();
  {
    std::lock_guard<std::mutex> hold(J.lock);
    // After the join nothing can add to the queues any more, so this leaves them empty.
    autocompile_publish_discard_all_locked();
  }
  J.state.store(AC_IDLE);
  return found;
}

void autocompile_reset(void) {
  // Comes first, while lock_ready is still set, so no thread is using the fields cleared below.
  autocompile_shutdown();
  std::lock_guard<std::mutex> hold(J.lock);
  J.cmd.clear();
  J.cwd.clear();
  J.cache_dir.clear();
  J.captures.clear();
  J.runs = J.fails = J.rescans = J.consecutive_fails = 0;
  J.retry_not_before_ms = 0;
  J.shard_fail_total = 0;
  J.reported_broken = false;
  // The ready flag drops before the text is emptied, so later readers get null rather than an
  // empty reason.
  J.degraded_ready.store(0);
  J.degraded_claimed.store(0);
  J.degraded[0] = '\0';
  reset_run_locked();
  J.child_pid = -1;
  J.lock_ready = false;
}
