// The preserve writer: one low-priority thread that writes the snapshots
// taken before CD-ROM DMA overwrote code, in order, retrying failures.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "overlay/overlay_capture_commit.h"
#include "overlay/overlay_capture_internal.h"
#include "overlay/overlay_capture_snapshot.h"
#include "platform/clock.h"

namespace {

// Guards the list, its count and the running and stop flags; functions ending in _locked expect it
// to be held.
pthread_mutex_t s_preserve_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t s_preserve_cond = PTHREAD_COND_INITIALIZER;
CaptureSnapshot* s_preserve_head = nullptr;
CaptureSnapshot* s_preserve_tail = nullptr;
uint32_t s_preserve_count = 0;
pthread_t s_preserve_thread;
bool s_preserve_running = false;
int s_preserve_stop = 0;

void sleep_ms(uint32_t ms) { plat_sleep_ns((uint64_t)ms * 1000000ull); }
void (*s_retry_sleep)(uint32_t) = sleep_ms;

const char kDiscardMessage[] =
    "kestrom: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n";

void append_locked(CaptureSnapshot* s) {
  s->next = nullptr;
  if (s_preserve_tail != nullptr) s_preserve_tail->next = s;
  else s_preserve_head = s;
  s_preserve_tail = s;
  s_preserve_count++;
}

CaptureSnapshot* pop_locked(void) {
  CaptureSnapshot* s = s_preserve_head;
  if (s == nullptr) return nullptr;
  s_preserve_head = s->next;
  // An emptied list must lose its tail too, or the next append would link behind a snapshot
  // already handed out.
  if (s_preserve_head == nullptr) s_preserve_tail = nullptr;
  s_preserve_count--;
  s->next = nullptr;
  return s;
}

// Unlinks and returns the snapshot of the lowest generation.
CaptureSnapshot* take_oldest_locked(void) {
  CaptureSnapshot* prev_of_oldest = nullptr;
  CaptureSnapshot* oldest = s_preserve_head;
  // Needs a non-empty queue, which push_locked ensures by appending first.
  for (CaptureSnapshot *prev = s_preserve_head, *s = s_preserve_head->next; s != nullptr; prev = s, s = s->next) {
    if (s->generation < oldest->generation) {
      oldest = s;
      prev_of_oldest = prev;
    }
  }
  if (prev_of_oldest == nullptr) return pop_locked();
  prev_of_oldest->next = oldest->next;
  if (s_preserve_tail == oldest) s_preserve_tail = prev_of_oldest;
  s_preserve_count--;
  oldest->next = nullptr;
  return oldest;
}

// Queues s; returns the snapshot dropped to keep the cap, or null.
CaptureSnapshot* push_locked(CaptureSnapshot* s) {
  append_locked(s);
  // The ninth snapshot forces one out, chosen by generation and not by place, because a failed
  // snapshot goes back to the tail and list order is then no longer age order. It can be s itself.
  return s_preserve_count > kPreserveQueueCap ? take_oldest_locked() : nullptr;
}

void drop(CaptureSnapshot* s) {
  if (s == nullptr) return;
  std::fputs(kDiscardMessage, stderr);
  capture_snapshot_free(s);
}

void* preserve_write_thread_main(void*) {
  setpriority(PRIO_PROCESS, (id_t)gettid(), 10);  // below the game's threads
  for (;;) {
    pthread_mutex_lock(&s_preserve_mutex);
    while (s_preserve_head == nullptr && !s_preserve_stop) pthread_cond_wait(&s_preserve_cond, &s_preserve_mutex);
    CaptureSnapshot* s = pop_locked();
    pthread_mutex_unlock(&s_preserve_mutex);
    // Null here means stop was asked for and the queue is empty, so waiting snapshots are dealt
    // with before the thread ends.
    if (s == nullptr) return nullptr;

    // Runs without the mutex, so a push does not wait for the disk.
    if (write_and_commit_snapshot(s->ram, s->dispatch_bits, s->exec_bits, s->page_bits, "preserve-outgoing",
                                  s->generation) != 0) {
      capture_snapshot_free(s);
      continue;
    }
    // Kept in a local because s may be freed by drop before the sleep length is worked out.
    const uint32_t failures = ++s->failures;
    pthread_mutex_lock(&s_preserve_mutex);
    // While running, a snapshot is retried until it is written or pushed out by the cap; after
    // stop its fifth failure, earlier ones included, ends it.
    const bool give_up = s_preserve_stop && failures >= 5;
    CaptureSnapshot* dropped = give_up ? nullptr : push_locked(s);
    pthread_mutex_unlock(&s_preserve_mutex);
    if (give_up) {
      std::fputs("kestrom: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n", stderr);
      capture_snapshot_free(s);
      continue;
    }
    drop(dropped);  // possibly s itself, the oldest
    // Waits 100, 200 and 300 ms, then 1000 ms from the fourth failure on; the whole queue waits
    // with it.
    s_retry_sleep(failures < 4 ? 100 * failures : 1000);
  }
}

}  // namespace

int preserve_writer_start(void) {
  pthread_mutex_lock(&s_preserve_mutex);
  if (!s_preserve_running) {
    // Cleared so that the writer can be started again after a stop. If pthread_create fails,
    // running stays false and a later call tries anew.
    s_preserve_stop = 0;
    s_preserve_running = pthread_create(&s_preserve_thread, nullptr, preserve_write_thread_main, nullptr) == 0;
    if (s_preserve_running) pthread_setname_np(s_preserve_thread, "overlay-preserv");  // 15 characters at most
  }
  const int running = s_preserve_running ? 1 : 0;
  pthread_mutex_unlock(&s_preserve_mutex);
  return running;
}

// Takes over the snapshot, which may be freed before this returns if it is the oldest beyond the
// cap. Without a running thread it stays queued until one is started.
void preserve_queue_push(CaptureSnapshot* snapshot) {
  pthread_mutex_lock(&s_preserve_mutex);
  CaptureSnapshot* dropped = push_locked(snapshot);
  pthread_cond_signal(&s_preserve_cond);
  pthread_mutex_unlock(&s_preserve_mutex);
  drop(dropped);
}

void preserve_writer_stop(void) {
  pthread_mutex_lock(&s_preserve_mutex);
  const bool running = s_preserve_running;
  if (running) {
    s_preserve_stop = 1;
    pthread_cond_signal(&s_preserve_cond);
  }
  pthread_mutex_unlock(&s_preserve_mutex);
  if (!running) return;
  // Joined without the mutex, which the writer needs to empty its queue.
  pthread_join(s_preserve_thread, nullptr);
  pthread_mutex_lock(&s_preserve_mutex);
  s_preserve_running = false;
  pthread_mutex_unlock(&s_preserve_mutex);
}

void preserve_set_retry_sleep(void (*sleep)(uint32_t ms)) { s_retry_sleep = sleep != nullptr ? sleep : sleep_ms; }

uint32_t preserve_queue_length(void) {
  pthread_mutex_lock(&s_preserve_mutex);
  const uint32_t n = s_preserve_count;
  pthread_mutex_unlock(&s_preserve_mutex);
  return n;
}
