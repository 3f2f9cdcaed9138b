#pragma once
// State shared by the autocompile job's parts: the main-thread operations
// (autocompile.cpp), the watch and prepare threads (autocompile_threads.cpp)
// and the status object (autocompile_status.cpp). `lock` guards the output
// tail, the line state, both publication queues and every publication
// counter; the prepare thread waits on `cv`.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "overlay/compile_report.h"
#include "platform/process.h"

struct PreparedShard;

enum AutocompileState : int { AC_IDLE = 0, AC_RUNNING = 1, AC_DONE = 2 };

constexpr size_t kAcOutTail = 8192;       // newest child output kept
constexpr size_t kAcLineBytes = 1024;     // line buffer; longer lines are unusable
constexpr size_t kAcPathMax = 767;        // longest published path
constexpr size_t kAcDegradedMax = 599;

struct PublishItem {
  PublishItem* next;
  PreparedShard* prepared;  // null until prepared
  char path[kAcPathMax + 1];
};

struct AutocompileJob {
  // Configuration.
  std::vector<std::string> cmd;
  std::string cwd, cache_dir, captures;

  std::atomic<int> state{AC_IDLE};

  // Process-wide counters (main thread).
  uint32_t runs = 0, fails = 0, rescans = 0, consecutive_fails = 0;
  uint64_t retry_not_before_ms = 0;
  uint64_t shard_fail_total = 0;
  bool reported_broken = false;

  // The degraded reason: written once, then published through the flag.
  char degraded[kAcDegradedMax + 1] = {};
  std::atomic<int> degraded_claimed{0};
  std::atomic<int> degraded_ready{0};

  // Per run, under the lock.
  int exit_code = -1;
  CompileResult result = {0, 0, 0};
  int result_seen = 0;
  char out[kAcOutTail] = {};
  size_t out_len = 0;
  char line[kAcLineBytes] = {};
  size_t line_len = 0;
  bool line_overflow = false;
  uint32_t parse_fail_run = 0, load_fail_run = 0, drops_run = 0;
  uint32_t prepare_count = 0, prepare_fail = 0, prepare_retry = 0, prepare_giveup = 0;
  uint64_t prepare_total_us = 0, prepare_max_us = 0, prepare_last_us = 0;
  uint32_t ready_highwater = 0;
  bool stop = false, input_done = false;
  int commit_active = 0, preparing = 0;
  PublishItem* raw_head = nullptr;
  PublishItem* ready_head = nullptr;
  int ready_count = 0;
  int child_pid = -1;  // the running child, forgotten once it is reaped

  std::thread watch_thread, prepare_thread;
  std::mutex lock;
  std::condition_variable cv;
  bool lock_ready = false;  // set by the first configure

  uint64_t (*now_ms)(void) = nullptr;
};

// The job's one instance. It is never destroyed: a program that exits while
// a run goes on must not meet the destructor of a thread still running.
AutocompileJob& autocompile_job(void);

// Main-thread clock of the back-off (injectable).
uint64_t autocompile_now_ms(void);
// Records the degraded reason unless one exists (the first one stays).
void autocompile_set_degraded(const char* text);

// Thread bodies of one run. The watch thread owns the child and its pipe.
void autocompile_watch_thread(PlatChild child);
void autocompile_prepare_thread(void);
// Frees every queued publication, prepared shards included. Lock held.
void autocompile_publish_discard_all_locked(void);

// Escapes len bytes of text for a JSON string into out (room bytes, always
// terminated; stops while fewer than 8 bytes remain); returns the length.
size_t json_escape_into(char* out, size_t room, const char* text, size_t len);
