// The two threads of a compile run: the watch thread reads the child's
// merged output line by line, the prepare thread opens every published shard
// library so that the main thread only has to commit it.
#include <chrono>
#include <cstring>
#include <new>

#include "overlay/autocompile_internal.h"
#include "overlay/overlay_publish.h"
#include "platform/clock.h"

namespace {

AutocompileJob& J = autocompile_job();

// One complete line (lock held).
void take_line_locked(void) {
  const char* line = J.line;
  const size_t len = J.line_len;
  const size_t marker = std::strlen(kCompilePublishedMarker);
  CompileResult result;
  if (J.line_overflow) {
    J.parse_fail_run++;
  } else if (compile_result_line_parse(line, len, &result)) {
    J.result = result;
    J.result_seen = 1;
  } else if (len > marker && std::memcmp(line, kCompilePublishedMarker, marker) == 0) {
    const size_t path_len = len - marker;
    if (path_len > kAcPathMax) {
      J.parse_fail_run++;
    } else if (PublishItem* item = new (std::nothrow) PublishItem) {
      item->next = nullptr;
      item->prepared = nullptr;
      std::memcpy(item->path, line + marker, path_len);
      item->path[path_len] = '\0';
      PublishItem** tail = &J.raw_head;
      while (*tail) tail = &(*tail)->next;
      *tail = item;
      J.cv.notify_one();
    } else {
      J.drops_run++;
    }
  }
  J.line_len = 0;
  J.line_overflow = false;
}

constexpr size_t kBlock = 1024;
constexpr int kWatchPollMs = 50;
constexpr uint64_t kExitGraceNs = 300000000ull;
static_assert(kBlock < kAcOutTail);

void feed_locked(const char* block, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const char c = block[i];
    if (c == '\r') continue;
    if (c == '\n') {
      take_line_locked();
    } else if (J.line_len < kAcLineBytes - 1) {
      J.line[J.line_len++] = c;
    } else {
      J.line_overflow = true;
    }
  }
  // The tail keeps the newest bytes (a block is shorter than the tail).
  if (J.out_len + n > kAcOutTail) {
    const size_t drop = J.out_len + n - kAcOutTail;
    std::memmove(J.out, J.out + drop, J.out_len - drop);
    J.out_len -= drop;
  }
  std::memcpy(J.out + J.out_len, block, n);
  J.out_len += n;
}

void free_list(PublishItem* item) {
  while (item) {
    PublishItem* next = item->next;
    overlay_loader_discard_prepared(item->prepared);
    delete item;
    item = next;
  }
}

}  // namespace

void autocompile_publish_discard_all_locked(void) {
  free_list(J.raw_head);
  free_list(J.ready_head);
  J.raw_head = J.ready_head = nullptr;
  J.ready_count = 0;
}

void autocompile_watch_thread(PlatChild child) {
  char block[kBlock];
  // The output ends when every holder of the pipe has closed it, or once the
  // child itself has ended and a short grace has passed (a descendant that
  // left its process group may keep the pipe open for good), or at shutdown.
  uint64_t exited_at = 0;
  for (;;) {
    if (plat_child_readable(&child, kWatchPollMs)) {
      const long got = plat_child_read(&child, block, sizeof block);
      if (got <= 0) break;
      std::lock_guard<std::mutex> hold(J.lock);
      feed_locked(block, static_cast<size_t>(got));
    }
    {
      std::lock_guard<std::mutex> hold(J.lock);
      if (J.stop) break;
    }
    if (exited_at == 0 && plat_child_exited(&child)) exited_at = plat_monotonic_ns();
    if (exited_at != 0 && plat_monotonic_ns() - exited_at >= kExitGraceNs) break;
  }
  const int pid = child.pid;
  const int exit_code = plat_child_wait(&child, nullptr);
  std::lock_guard<std::mutex> hold(J.lock);
  // Output that ends without a line feed leaves an unusable last line.
  if (J.line_len > 0 || J.line_overflow) J.parse_fail_run++;
  J.line_len = 0;
  J.line_overflow = false;
  if (J.child_pid == pid) J.child_pid = -1;
  J.exit_code = exit_code;
  J.input_done = true;
  J.cv.notify_all();
}

void autocompile_prepare_thread(void) {
  std::unique_lock<std::mutex> hold(J.lock);
  for (;;) {
    J.cv.wait(hold, [] {
      return J.stop || (J.raw_head && !J.ready_head && J.commit_active == 0) || (J.input_done && !J.raw_head);
    });
    if (J.stop) return;
    if (!J.raw_head) break;  // the output has ended and every path is handled
    PublishItem* item = J.raw_head;
    J.raw_head = item->next;
    item->next = nullptr;
    J.preparing++;
    hold.unlock();

    PreparedShard* prepared = nullptr;
    uint64_t elapsed_us = 0;
    for (int attempt = 1; attempt <= 3; ++attempt) {
      const uint64_t start = plat_monotonic_ns();
      prepared = overlay_loader_prepare_published(item->path);
      elapsed_us = (plat_monotonic_ns() - start) / 1000u;
      if (prepared || attempt == 3) break;
      // The library may still be being written: try again shortly.
      hold.lock();
      J.prepare_retry++;
      const bool stopped = J.cv.wait_for(hold, std::chrono::milliseconds(100), [] { return J.stop; });
      hold.unlock();
      if (stopped) break;
    }

    hold.lock();
    J.preparing--;
    J.prepare_count++;
    J.prepare_total_us += elapsed_us;
    J.prepare_last_us = elapsed_us;
    if (elapsed_us > J.prepare_max_us) J.prepare_max_us = elapsed_us;
    if (!prepared) {
      J.prepare_fail++;
      J.prepare_giveup++;
      J.load_fail_run++;
      delete item;
      continue;
    }
    item->prepared = prepared;
    J.cv.wait(hold, [] { return J.stop || !J.ready_head; });
    if (J.stop) {
      free_list(item);
      return;
    }
    J.ready_head = item;
    J.ready_count = 1;
    if (J.ready_highwater < 1) J.ready_highwater = 1;
    J.cv.notify_all();
  }
  J.state.store(AC_DONE);
}
