// The background card writer: one thread that saves a dirty card once the
// game's writes to it pause, or at the latest a fixed time after its first
// unsaved write, so a block save costs the game no disk time and a crash
// loses at most the last moment of writes. Stopped and joined at exit, after
// which every dirty card is saved by the exiting thread.
#include <pthread.h>

#include <cstdlib>
#include <thread>

#include "devices/memcard.h"
#include "devices/memcard_internal.h"

namespace {

// Touched by the thread that starts or stops the writer; never destroyed, as
// a static std::thread still joinable at exit would end the process.
std::thread* s_thread = nullptr;
std::mutex* s_control = new std::mutex;
bool s_exit_registered = false;

void writer_main() {
  MemcardShared& sh = memcard_shared();
  std::unique_lock<std::mutex> lk(sh.lock);
  while (!sh.stop) {
    const int64_t now = memcard_now_ms();
    int64_t next = -1;
    bool due[2] = {false, false};
    for (uint32_t port = 0; port < 2; port++) {
      const int64_t at = memcard_writer_due_locked(port);
      if (at < 0) continue;
      if (at <= now) due[port] = true;
      else if (next < 0 || at < next) next = at;
    }
    if (due[0] || due[1]) {
      lk.unlock();
      for (uint32_t port = 0; port < 2; port++)
        if (due[port]) memcard_save_slot(port);
      lk.lock();
      continue;
    }
    if (next < 0) sh.wake.wait(lk);
    else sh.wake.wait_for(lk, std::chrono::milliseconds(next - now));
  }
}

void stop_at_exit() { memcard_writer_stop(); }

// A forked child (a death test) has no writer thread, and a lock the writer
// held at the fork would never be released there: the fork waits for the
// locks, and the child starts with them free and without a writer.
void before_fork() {
  s_control->lock();
  memcard_shared().io.lock();
  memcard_shared().lock.lock();
}
void after_fork_parent() {
  memcard_shared().lock.unlock();
  memcard_shared().io.unlock();
  s_control->unlock();
}
// The parent's thread object, kept in the child: destroying it would end the
// child (it is joinable), and dropping the pointer would leave it unowned.
std::thread* volatile s_parents_thread = nullptr;  // volatile: kept though never read
void after_fork_child() {
  s_parents_thread = s_thread;
  s_thread = nullptr;
  after_fork_parent();
}

}  // namespace

void memcard_writer_start(void) {
  std::lock_guard<std::mutex> control(*s_control);
  if (s_thread) return;
  {
    std::lock_guard<std::mutex> lk(memcard_shared().lock);
    memcard_shared().stop = false;
  }
  s_thread = new std::thread(writer_main);
  if (!s_exit_registered) {
    s_exit_registered = true;
    std::atexit(stop_at_exit);
    pthread_atfork(before_fork, after_fork_parent, after_fork_child);
  }
}

void memcard_writer_stop(void) {
  {
    std::lock_guard<std::mutex> control(*s_control);
    if (s_thread) {
      MemcardShared& sh = memcard_shared();
      {
        std::lock_guard<std::mutex> lk(sh.lock);
        sh.stop = true;
      }
      sh.wake.notify_all();
      s_thread->join();
      delete s_thread;
      s_thread = nullptr;
    }
  }
  memcard_flush_all();
}

void memcard_writer_set_delays(uint32_t pause_ms, uint32_t max_ms) {
  MemcardShared& sh = memcard_shared();
  {
    std::lock_guard<std::mutex> lk(sh.lock);
    sh.pause_ms = pause_ms;
    sh.max_ms = max_ms;
  }
  sh.wake.notify_all();
}
