// The debug server's socket side: the listening socket on 127.0.0.1, the I/O
// thread that reads one request line per connection (all connections side by
// side, each within a receive limit of its own), the hand-off of that line
// to the emulation thread (debug_server_poll) and of the answer back, the
// answer buffer, and shutdown.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/ls_shadow.h"
#include "debug/diag_hooks.h"
#include "debug/diag_records.h"
#include "debug/fntrace.h"
#include "debug_server/debug_server_freeze_export.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/debug_server_probes.h"
#include "debug_server/debug_server_wtrace.h"
#include "debug_server/server.h"

namespace {

constexpr size_t kReqBytes = 8192;                       // request line + NUL
constexpr uint64_t kRespStartCap = 65536;
constexpr uint64_t kRespMaxCap = 64ull * 1024 * 1024;    // larger answers lose lines
constexpr int kBusyLimitMs = 29999;                      // given up after the 30th second
constexpr uint64_t kSendChunk = 1024 * 1024;
constexpr int kSendTimeoutMs = 2000;
const char kBusyAnswer[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
const char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";

int s_port = kDebugServerDefaultPort;
int s_listen = -1;
int s_listen_err = 0;
int s_client = -1;  // no persistent client is ever opened
std::atomic<int> s_io_running{0};
// Held on the heap and never destroyed: a process that ends while the server
// still runs (a signal, a fatal stop) must not trip over a joinable thread
// object in the static destructors.
std::thread* s_io_thread = nullptr;

// Created once and kept for the rest of the run.
std::mutex* s_io_mutex = nullptr;
std::condition_variable* s_io_req_cv = nullptr;
std::condition_variable* s_io_resp_cv = nullptr;

// Guarded by s_io_mutex. A request line carries a sequence number so that an
// answer is only ever handed to the connection that asked for it: a request
// the I/O thread gave up on is withdrawn, and a late answer to it is dropped.
char s_io_req[kReqBytes];
int s_io_state = 0;  // 0 idle, 1 request queued, 2 answer ready
uint64_t s_io_req_seq = 0;
// Mirror of s_io_state == 1, so that a poll with nothing queued takes no lock.
std::atomic<int> s_io_pending{0};

int s_in_command = 0;
char* s_resp_buf = nullptr;
uint64_t s_resp_len = 0;
uint64_t s_resp_cap = 0;

std::atomic<uint64_t> s_tcp_send_stall_ms{0};
std::atomic<int> s_wait_slice_ms{1000};
std::atomic<uint64_t> s_wait_timeouts{0};
std::atomic<int> s_recv_limit_ms{2000};
std::atomic<int> s_send_limit_ms{15000};

uint64_t now_ms() {
  return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sends len bytes on the blocking socket: 2 s per send call, 15 s in all.
// An answer that could not be sent whole is broken off with a reset, so that
// a client never takes its first part, which already says "ok", for all of
// it: the connection then ends in an error, not in an orderly close.
void send_all_blocking(int fd, const char* data, uint64_t len) {
  const uint64_t start = now_ms();
  const uint64_t limit = (uint64_t)s_send_limit_ms.load();
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const int per_send_ms = limit < (uint64_t)kSendTimeoutMs ? (int)limit : kSendTimeoutMs;
  timeval tv{per_send_ms / 1000, (per_send_ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  uint64_t sent = 0;
  while (sent < len && now_ms() - start <= limit) {
    const uint64_t chunk = len - sent < kSendChunk ? len - sent : kSendChunk;
    const ssize_t n = send(fd, data + sent, chunk, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += (uint64_t)n;
  }
  if (sent < len) {
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  s_tcp_send_stall_ms.fetch_add(now_ms() - start);
}

// A connection whose request line is still arriving. The I/O thread reads
// every such connection as its bytes come, so an idle or slow client only
// ever holds its own slot, and drops it when its line is not complete within
// the receive limit of its own.
struct Pending {
  int fd;
  uint64_t deadline;  // now_ms() by which the line must be complete
  size_t held;
  char buf[kReqBytes];
};
// Beyond these, a new connection takes the place of the one waiting longest
// for its line: idle connections never hold up a client that sends at once.
constexpr int kMaxPending = 32;
Pending s_pending[kMaxPending];
int s_pending_count = 0;
int s_wake[2] = {-1, -1};  // written by shutdown to end the I/O thread's wait

// Bytes the client sent after its line are read and dropped before the
// close: closing with unread input would reset the connection and could
// destroy the answer before the client reads it. An answer broken off
// (SO_LINGER set to reset) is closed at once.
void close_connection(int fd) {
  linger l{};
  socklen_t len = sizeof l;
  if (getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len) == 0 && l.l_onoff && l.l_linger == 0) {
    close(fd);
    return;
  }
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  for (int i = 0; i < 64 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; i++) {
  }
  close(fd);
}

// Reads what the client has sent so far without waiting: 1 once the line is
// complete (a line feed, or 8,191 bytes held), 0 while more may come, -1 when
// the client closed or failed first.
int read_pending(Pending* c) {
  while (c->held < kReqBytes - 1) {
    const ssize_t n = recv(c->fd, c->buf + c->held, kReqBytes - 1 - c->held, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (n <= 0) return -1;
    const size_t before = c->held;
    c->held += (size_t)n;
    c->buf[c->held] = 0;
    if (memchr(c->buf + before, '\n', (size_t)n)) return 1;
  }
  return 1;
}

// Answers one complete request line held in buf.
void serve_request(int fd, char* buf, size_t held) {
  char* lf = (char*)memchr(buf, '\n', held);
  size_t len = lf ? (size_t)(lf - buf) : held;
  buf[len] = 0;
  if (len > 0 && buf[len - 1] == '\r') buf[--len] = 0;

  // The liveness probe never waits for the emulation thread.
  if (strstr(buf, "\"ping\"")) {
    send_all_blocking(fd, kPong, sizeof kPong - 1);
    return;
  }

  std::unique_lock<std::mutex> lock(*s_io_mutex);
  memcpy(s_io_req, buf, len + 1);
  const uint64_t seq = ++s_io_req_seq;
  s_io_state = 1;
  s_io_pending.store(1, std::memory_order_release);
  s_io_req_cv->notify_all();
  int waited_ms = 0;
  while (s_io_state != 2 && s_io_running.load()) {
    const int slice = s_wait_slice_ms.load();
    if (s_io_resp_cv->wait_for(lock, std::chrono::milliseconds(slice)) == std::cv_status::timeout) {
      s_wait_timeouts.fetch_add(1);
      waited_ms += 1000;
      if (waited_ms > kBusyLimitMs) break;
    }
  }
  if (s_io_state == 2) {
    if (s_resp_len > 0) send_all_blocking(fd, s_resp_buf, s_resp_len);
    s_io_state = 0;
  } else {
    if (s_io_state == 1 && s_io_req_seq == seq) {
      s_io_state = 0;  // withdrawn: its answer would reach another client
      s_io_pending.store(0, std::memory_order_release);
    }
    send_all_blocking(fd, kBusyAnswer, sizeof kBusyAnswer - 1);
  }
}

void drop_pending(int i) {
  close(s_pending[i].fd);
  s_pending[i] = s_pending[--s_pending_count];
}

// One pass of the I/O thread: waits for a new connection, bytes from a
// pending one, the earliest receive limit or shutdown; then reads, drops the
// connections that closed or ran out of time, and answers the complete ones
// in turn.
void io_pass() {
  pollfd fds[kMaxPending + 2];
  int n = 0;
  fds[n++] = pollfd{s_wake[0], POLLIN, 0};
  fds[n++] = pollfd{s_listen, POLLIN, 0};
  const uint64_t now = now_ms();
  int wait_ms = -1;
  for (int i = 0; i < s_pending_count; i++) {
    fds[n++] = pollfd{s_pending[i].fd, POLLIN, 0};
    const int left = s_pending[i].deadline > now ? (int)(s_pending[i].deadline - now) : 0;
    if (wait_ms < 0 || left < wait_ms) wait_ms = left;
  }
  if (poll(fds, (nfds_t)n, wait_ms) < 0 && errno != EINTR) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return;
  }
  if (fds[0].revents & POLLIN) {
    char sink[64];
    while (read(s_wake[0], sink, sizeof sink) > 0) {
    }
  }
  if (!s_io_running.load()) return;
  // Every connection waiting in the backlog is taken at once: a burst of
  // clients must not wait in the kernel's queue behind idle ones.
  for (int fd; (fds[1].revents & POLLIN) &&
               (fd = accept4(s_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
    if (s_pending_count == kMaxPending) {
      int oldest = 0;
      for (int i = 1; i < s_pending_count; i++) {
        if (s_pending[i].deadline < s_pending[oldest].deadline) oldest = i;
      }
      // Bytes it sent meanwhile still count: a complete line is answered first.
      if (read_pending(&s_pending[oldest]) > 0) {
        Pending& c = s_pending[oldest];
        serve_request(c.fd, c.buf, c.held);
        close_connection(c.fd);
        s_pending[oldest] = s_pending[--s_pending_count];
      } else {
        drop_pending(oldest);
      }
    }
    Pending& c = s_pending[s_pending_count++];
    c.fd = fd;
    c.deadline = now_ms() + (uint64_t)s_recv_limit_ms.load();
    c.held = 0;
    c.buf[0] = 0;
  }
  // Every pending connection is read, not only those poll named: bytes that
  // came while an answer was being awaited count before the limit is applied.
  int ready[kMaxPending];
  int ready_count = 0;
  for (int i = 0; i < s_pending_count;) {
    const int r = read_pending(&s_pending[i]);
    if (r < 0 || (r == 0 && now_ms() >= s_pending[i].deadline)) {
      drop_pending(i);
      continue;
    }
    if (r > 0) ready[ready_count++] = s_pending[i].fd;
    i++;
  }
  for (int k = 0; k < ready_count && s_io_running.load(); k++) {
    for (int i = 0; i < s_pending_count; i++) {
      if (s_pending[i].fd != ready[k]) continue;
      Pending& c = s_pending[i];
      serve_request(c.fd, c.buf, c.held);
      close_connection(c.fd);
      s_pending[i] = s_pending[--s_pending_count];
      break;
    }
  }
}

void io_thread_main() {
  pthread_setname_np(pthread_self(), "psx-dbg-io");
  while (s_io_running.load()) io_pass();
  while (s_pending_count > 0) drop_pending(0);
}

void append_response(const char* text, size_t n) {
  const uint64_t need = s_resp_len + n + 2;
  if (need > s_resp_cap) {
    uint64_t cap = s_resp_cap ? s_resp_cap : kRespStartCap;
    while (cap < need) cap *= 2;
    if (cap > kRespMaxCap) return;
    char* grown = (char*)realloc(s_resp_buf, cap);
    if (!grown) return;
    s_resp_buf = grown;
    s_resp_cap = cap;
  }
  memcpy(s_resp_buf + s_resp_len, text, n);
  s_resp_buf[s_resp_len + n] = '\n';
  s_resp_buf[s_resp_len + n + 1] = 0;
  s_resp_len += n + 1;
}

int diag_listening(int* port) {
  int listening = 0;
  debug_server_get_status(&listening, port, nullptr);
  return listening;
}

}  // namespace

// Runs one queued request; debug_server_poll reaches it through the diagnostics
// hook table once the server has started.
static void server_poll(void);

void debug_server_init(int port) {
  if (s_listen >= 0) return;  // already serving on s_port
  if (port > 0) s_port = port;

  // Non-blocking: the I/O thread takes connections until the backlog is empty.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    s_listen_err = errno;
    printf("kestrom: debug server socket() FAILED\n");
    fflush(stdout);
    return;
  }
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons((uint16_t)s_port);
  if (s_port > 65535 || bind(fd, (sockaddr*)&addr, sizeof addr) != 0) {
    s_listen_err = s_port > 65535 ? EINVAL : errno;
    printf("kestrom: debug server bind(%d) FAILED\n", s_port);
    fflush(stdout);
    close(fd);
    s_listen = -1;
    return;
  }
  // A deep backlog: a burst of connections waits in the kernel's queue, not
  // in a second of SYN retries, while the I/O thread takes them.
  listen(fd, SOMAXCONN);
  s_listen = fd;
  printf("kestrom: debug server LISTENING on 127.0.0.1:%d\n", s_port);
  fflush(stdout);

  fntrace_arm_from_env("PSX_FNTRACE_ARM");
  debug_frames_start();
  debug_memory_start();
  debug_gpu_rings_start();
  debug_pacing_start();
  debug_fntrace_start();
  debug_probes_start();
  debug_wtrace_start();
  debug_rtrace_start();
  debug_evcb_start();
  debug_freeze_export_start();

  if (!s_io_mutex) {
    s_io_mutex = new std::mutex;
    s_io_req_cv = new std::condition_variable;
    s_io_resp_cv = new std::condition_variable;
  }
  if (!s_resp_buf) {
    s_resp_buf = (char*)malloc(kRespStartCap);
    s_resp_cap = s_resp_buf ? kRespStartCap : 0;
  }
  {
    std::lock_guard<std::mutex> lock(*s_io_mutex);
    s_io_state = 0;
    s_io_pending.store(0);
  }
  g_diag_hooks.server_listening = diag_listening;
  g_diag_hooks.server_poll = server_poll;
  if (s_wake[0] < 0 && pipe2(s_wake, O_CLOEXEC | O_NONBLOCK) != 0) s_wake[0] = s_wake[1] = -1;
  if (!s_resp_buf || s_wake[0] < 0) return;
  s_io_running.store(1);
  try {
    s_io_thread = new std::thread(io_thread_main);
  } catch (...) {
    s_io_running.store(0);
  }
}

int debug_server_start(int port) {
  debug_server_init(port);
  if (s_listen < 0) return 0;
  diag_records_set(1);  // the debugger's records: its clients read them
  return 1;
}

int debug_server_shutdown(void) {
  if (s_in_command && s_io_mutex) {
    std::lock_guard<std::mutex> lock(*s_io_mutex);
    if (s_io_state == 1) {
      s_io_state = 2;
      s_io_pending.store(0, std::memory_order_release);
      s_io_resp_cv->notify_all();
    }
  }
  s_io_running.store(0);
  // The wake pipe ends the I/O thread's wait; the listening descriptor is
  // closed only after the thread has stopped using it.
  if (s_wake[1] >= 0 && write(s_wake[1], "x", 1) < 0) {
    // A full pipe already holds a wake-up.
  }
  if (s_listen >= 0) ::shutdown(s_listen, SHUT_RDWR);
  if (s_io_thread) {
    {
      std::lock_guard<std::mutex> lock(*s_io_mutex);
      s_io_resp_cv->notify_all();
    }
    s_io_thread->join();
    delete s_io_thread;
    s_io_thread = nullptr;
  }
  if (s_listen >= 0) {
    close(s_listen);
    s_listen = -1;
  }
  if (s_client >= 0) {
    close(s_client);
    s_client = -1;
  }
  return 0;
}

void debug_server_get_status(int* listening, int* port, int* last_error) {
  if (listening) *listening = s_listen >= 0 ? 1 : 0;
  if (port) *port = s_port;
  if (last_error) *last_error = s_listen_err;
}

void debug_server_safe_point_poll(CPUState*, uint32_t) { server_poll(); }

static void server_poll(void) {
  if (!s_io_mutex || s_in_command) return;
  if (!s_io_pending.load(std::memory_order_acquire)) return;
  char req[kReqBytes];
  uint64_t seq;
  {
    std::lock_guard<std::mutex> lock(*s_io_mutex);
    if (s_io_state != 1) return;
    memcpy(req, s_io_req, kReqBytes);
    seq = s_io_req_seq;
  }
  req[kReqBytes - 1] = 0;
  s_resp_len = 0;
  s_in_command = 1;
  if (req[0]) {
    char name[64];
    if (!json_get_str(req, "cmd", name, sizeof name)) {
      // A bare command name: the line itself, cut to the name buffer.
      size_t n = strnlen(req, sizeof name - 1);
      memcpy(name, req, n);
      name[n] = 0;
      while (n > 0 && (name[n - 1] == '\r' || name[n - 1] == ' ')) name[--n] = 0;
    }
    const int id = json_get_int(req, "id", 0);
    if (DebugCommandHandler handler = debug_server_find_command(name)) {
      debug_keys_begin();
      ls_suppress_begin();
      handler(id, req);
      ls_suppress_end();
    } else {
      debug_send_error(id, "unknown command");
    }
  }
  s_in_command = 0;
  std::lock_guard<std::mutex> lock(*s_io_mutex);
  if (s_io_state == 1 && s_io_req_seq == seq) {
    s_io_state = 2;
    s_io_pending.store(0, std::memory_order_release);
    s_io_resp_cv->notify_all();
  }
}

void debug_server_send_line(const char* line) {
  if (!s_in_command || !line) return;
  append_response(line, strlen(line));
}

void debug_server_send_fmt(const char* fmt, ...) {
  if (!s_in_command) return;
  // Commands run one at a time on the emulation thread, which may be on a
  // fiber stack: the formatting buffer is not put there.
  static char local[65536];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(local, sizeof local, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if ((size_t)n < sizeof local) {
    append_response(local, (size_t)n);
    return;
  }
  char* heap = (char*)malloc((size_t)n + 1);
  if (!heap) return;
  va_start(ap, fmt);
  vsnprintf(heap, (size_t)n + 1, fmt, ap);
  va_end(ap);
  append_response(heap, (size_t)n);
  free(heap);
}

void debug_send_error(int id, const char* text) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, text);
}

uint64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms.load(); }
uint64_t debug_server_get_tcp_drops(void) { return 0; }
int debug_server_is_connected(void) { return s_client >= 0 ? 1 : 0; }

int debug_server_set_wait_slice_ms(int ms) { return s_wait_slice_ms.exchange(ms > 0 ? ms : 1); }
uint64_t debug_server_wait_timeouts(void) { return s_wait_timeouts.load(); }
int debug_server_set_recv_limit_ms(int ms) { return s_recv_limit_ms.exchange(ms > 0 ? ms : 1); }
int debug_server_set_send_limit_ms(int ms) { return s_send_limit_ms.exchange(ms > 0 ? ms : 1); }
