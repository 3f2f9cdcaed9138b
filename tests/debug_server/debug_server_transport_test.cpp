// The debug server's transport against a real loopback client: framing, the
// liveness probe, the hand-off to a polling thread, ids, the busy answer,
// bad input and many clients at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"
#include "debug/diag_records.h"
#include "debug/event_ring.h"
#include "debug_server/server.h"
#include "disc/cdrom.h"
#include "host/host_frame.h"
#include "tests/core/fresh_machine.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/debug_server_client.h"
#include "tests/debug_server/in_process_server.h"

namespace {

const std::string kPong = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
const std::string kBusy = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

std::string frame_answer(int id, unsigned long long frame) {
  return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"frame\":" + std::to_string(frame) + "}\n";
}

class DebugTransport : public InProcessServer {
 protected:
  void SetUp() override {
    fresh_machine(dir_, {}, &cpu_);
    s_frame_count = 77;
    ASSERT_NO_FATAL_FAILURE(start_server(/*with_host=*/false));
    EXPECT_EQ(start_output_, "kestrom: debug server LISTENING on 127.0.0.1:" + std::to_string(port_) + "\n");
  }
  void TearDown() override {
    InProcessServer::TearDown();
    debug_server_set_wait_slice_ms(1000);
    debug_server_set_recv_limit_ms(2000);
    debug_server_set_send_limit_ms(15000);
  }
  // The bytes as given, framing included.
  std::string ask_raw(const std::string& bytes) { return debug_test_request(port_, bytes); }

  CPUState cpu_{};
};

TEST_F(DebugTransport, QuotedPingIsAnsweredByTheIoThreadEvenWhileNothingPolls) {
  // No poll thread: the emulation is "frozen".
  EXPECT_EQ(ask_raw("{\"cmd\":\"ping\",\"id\":7}\n"), kPong);
  EXPECT_EQ(ask_raw("xx \"ping\" yy\r\n"), kPong);
}

TEST_F(DebugTransport, FramingIdsAndNames) {
  start_polling();
  struct Row {
    std::string sent;
    std::string expected;
  } rows[] = {
      {"frame\n", frame_answer(0, 77)},
      {"frame  \r\n", frame_answer(0, 77)},                // trailing spaces and CR ignored
      {"{\"cmd\":\"frame\",\"id\":5}\n", frame_answer(5, 77)},
      {"{\"cmd\":\"frame\",\"id\":\"0x10\"}\n", frame_answer(16, 77)},
      {"{\"cmd\":\"frame\",\"id\":12}\nextra bytes ignored", frame_answer(12, 77)},
      {"{\"cmd\":\"no_such\",\"id\":3}\n", "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}\n"},
      {"READ_RAM\n", "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n"},
      {"{\"cmd\":\"mdec_status\",\"id\":2}\n", "{\"id\":2,\"ok\":false,\"error\":\"unknown command\"}\n"},
      {"\n", ""},  // an empty line runs nothing
  };
  for (const Row& r : rows) EXPECT_EQ(ask_raw(r.sent), r.expected) << r.sent;
  // The bare line reaches the emulation thread's ping.
  EXPECT_EQ(ask_raw("ping\n"), "{\"id\":0,\"ok\":true,\"frame\":77,\"dispatch_miss_total\":0,\"dispatch_miss_unique\":0}\n");
}

TEST_F(DebugTransport, ALineWithoutLineFeedIsCutAt8191Bytes) {
  start_polling();
  // The id key starts at byte 8,190 of the unterminated line: only its
  // opening quote survives the cut, so the id reads as 0.
  std::string head = "{\"cmd\":\"frame\",";
  std::string late = head + std::string(8190 - head.size(), ' ') + "\"id\":5}";
  ASSERT_EQ(late.find("\"id\""), 8190u);
  EXPECT_EQ(debug_test_request(port_, late + std::string(500, ' '), 10000), frame_answer(0, 77));
  // Ten bytes earlier the key and its value lie inside the first 8,191 bytes.
  std::string early = head + std::string(8180 - head.size(), ' ') + "\"id\":5}";
  EXPECT_EQ(debug_test_request(port_, early + std::string(500, ' '), 10000), frame_answer(5, 77));
}

TEST_F(DebugTransport, NoAnswerWhenTheClientClosesBeforeItsLineFeed) {
  start_polling();
  EXPECT_EQ(debug_test_request(port_, "{\"cmd\":\"frame\"", 10000, /*close_after_send=*/true), "");
  EXPECT_EQ(ask_raw("frame\n"), frame_answer(0, 77));
}

TEST_F(DebugTransport, BusyAnswerAfterThirtySilentSecondsAndTheRequestIsWithdrawn) {
  // Each wait slice stands for one second of the 30 s limit.
  debug_server_set_wait_slice_ms(2);
  const uint64_t before = debug_server_wait_timeouts();
  EXPECT_EQ(ask_raw("{\"cmd\":\"turbo\",\"enabled\":1,\"id\":1}\n"), kBusy);
  EXPECT_EQ(debug_server_wait_timeouts() - before, 30u);
  // The emulation thread wakes up: the abandoned request does not run and its
  // answer never reaches the next client.
  for (int i = 0; i < 10; i++) debug_server_poll();
  debug_server_set_wait_slice_ms(1000);
  start_polling();
  EXPECT_EQ(ask_raw("{\"cmd\":\"turbo_state\",\"id\":2}\n"), "{\"id\":2,\"ok\":true,\"enabled\":0}\n");
  EXPECT_EQ(debug_server_turbo_enabled(), 0);
}

TEST_F(DebugTransport, AnAnswerInTheThirtiethSecondStillArrives) {
  debug_server_set_wait_slice_ms(20);
  const uint64_t before = debug_server_wait_timeouts();
  std::atomic<bool> answered{false};
  std::thread late([&] {
    // Starts polling only after 28 of the 30 slices have run out.
    for (int i = 0; i < 5000 && debug_server_wait_timeouts() - before < 28; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 5000 && !answered.load(); i++) {
      debug_server_poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const std::string got = ask_raw("{\"cmd\":\"frame\",\"id\":8}\n");
  answered.store(true);
  late.join();
  EXPECT_EQ(got, frame_answer(8, 77));
  EXPECT_GE(debug_server_wait_timeouts() - before, 28u);
  EXPECT_LT(debug_server_wait_timeouts() - before, 30u);
}

TEST_F(DebugTransport, BadInputNeverStopsTheServer) {
  start_polling();
  debug_server_set_recv_limit_ms(300);
  g_psx_ram[0x100] = 0xA5;  // guest byte at 0x80000100
  struct Row {
    const char* what;
    std::string sent;
    std::string expected;
    bool close_after_send;
  } rows[] = {
      {"cut JSON", "{\"cmd\":\n", "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n", false},
      {"missing key", "{\"cmd\":\"read_ram\",\"id\":4}\n", "{\"id\":4,\"ok\":false,\"error\":\"missing addr\"}\n",
       false},
      {"wrong type", "{\"cmd\":\"get_frame\",\"frame\":\"abc\"}\n",
       "{\"id\":0,\"ok\":false,\"error\":\"missing frame\"}\n", false},
      {"negative length", "{\"cmd\":\"read_ram\",\"addr\":\"0x80000100\",\"len\":-7}\n",
       "{\"id\":0,\"ok\":true,\"addr\":\"0x80000100\",\"len\":1,\"hex\":\"a5\"}\n", false},
      {"overflowing number", "{\"cmd\":\"frame_range\",\"start\":0,\"end\":99999999999999999999}\n",
       "{\"id\":0,\"ok\":false,\"error\":\"max 200 frames per request\"}\n", false},  // saturated
      {"binary bytes", std::string("\0\xff\xfe\n", 4), "", false},
      {"only a carriage return", "\r\n", "", false},
      {"10,000 bytes and no line feed", std::string(10000, 'A'),
       "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n", true},
      {"silent client", "", "", false},
      {"a line that never ends", "{\"cmd\":\"frame\"", "", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(debug_test_request(port_, r.sent, 5000, r.close_after_send), r.expected) << r.what;
    EXPECT_EQ(ask_raw("frame\n"), frame_answer(0, 77)) << "after " << r.what;
  }
  // Clients that leave before their answer is sent: a 2 MiB dump, then a
  // burst of requests closed at once.
  EXPECT_TRUE(debug_test_send_and_close(port_, "{\"cmd\":\"read_ram\",\"addr\":\"0x80000000\",\"len\":2097152}\n"));
  for (int i = 0; i < 20; i++) debug_test_send_and_close(port_, "frame\n");
  EXPECT_EQ(ask_raw("frame\n"), frame_answer(0, 77));
  EXPECT_EQ(ask_raw("{\"cmd\":\"ping\"}\n"), kPong);
}

// A client that reads slower than the send limit allows never gets a cut
// answer that ends like a whole one: the connection ends in a reset instead
// of an orderly close, and a quick client is answered whole afterwards.
TEST_F(DebugTransport, AnAnswerCutByTheSendLimitEndsInAResetNotAnOrderlyClose) {
  start_polling();
  debug_server_set_send_limit_ms(300);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  const int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons((uint16_t)port_);
  ASSERT_EQ(connect(fd, (sockaddr*)&addr, sizeof addr), 0);
  const std::string req = "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"0x80000000\",\"len\":2097152}\n";
  ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), (ssize_t)req.size());
  // Nothing is read until the server has long given up on the answer: the
  // ping below is served by the same I/O thread only after it did.
  EXPECT_EQ(ask_raw("{\"cmd\":\"ping\"}\n"), kPong);
  std::string got;
  char buf[65536];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, (size_t)n);
  const int error = n < 0 ? errno : 0;
  close(fd);
  const size_t whole = std::string("{\"id\":3,\"ok\":true,\"addr\":\"0x80000000\",\"len\":2097152,\"hex\":\"").size() +
                       2 * 2097152u + 3;
  ASSERT_LT(got.size(), whole) << "the answer was not cut: the test's client reads too fast";
  EXPECT_EQ(error, ECONNRESET) << got.size() << " bytes, then an orderly close";
  EXPECT_EQ(ask_raw("frame\n"), frame_answer(0, 77));
}

TEST_F(DebugTransport, FourClientsOfAThousandRequestsEachAreAllAnswered) {
  start_polling();
  constexpr int kClients = 4, kRequests = 1000;
  std::atomic<int> right{0};
  std::vector<std::string> first_wrong(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; c++) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kRequests; i++) {
        const int id = c * 100000 + i;
        const bool probe = i % 10 == 9;  // every tenth asks the I/O thread
        const std::string req = probe ? "{\"cmd\":\"ping\",\"id\":" + std::to_string(id) + "}\n"
                                      : "{\"cmd\":\"frame\",\"id\":" + std::to_string(id) + "}\n";
        const std::string got = debug_test_request(port_, req, 10000);
        const std::string want = probe ? kPong : frame_answer(id, 77);
        if (got == want) {
          right++;
        } else if (first_wrong[c].empty()) {
          first_wrong[c] = req + " -> " + got;
        }
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(right.load(), kClients * kRequests);
  for (const std::string& w : first_wrong) EXPECT_EQ(w, "");
}

TEST_F(DebugTransport, ShutdownClosesThePortAndARestartListensAgain) {
  start_polling();
  EXPECT_EQ(ask_raw("frame\n"), frame_answer(0, 77));
  poller_.reset();
  debug_server_shutdown();
  int listening = 1;
  debug_server_get_status(&listening, nullptr, nullptr);
  EXPECT_EQ(listening, 0);
  EXPECT_EQ(ask_raw("frame\n"), "<connect failed>");
  debug_server_shutdown();  // a second stop does nothing
  testing::internal::CaptureStdout();
  ASSERT_EQ(debug_server_start(port_), 1);
  testing::internal::GetCapturedStdout();
  start_polling();
  EXPECT_EQ(ask_raw("frame\n"), frame_answer(0, 77));
}

TEST_F(DebugTransport, ABusyPortPrintsTheBindFailure) {
  // This process already listens on port_: a second server cannot bind it.
  debug_server_shutdown();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons((uint16_t)port_);
  ASSERT_EQ(bind(fd, (sockaddr*)&addr, sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(debug_server_start(port_), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "kestrom: debug server bind(" + std::to_string(port_) + ") FAILED\n");
  int listening = 1, port = 0, err = 0;
  debug_server_get_status(&listening, &port, &err);
  EXPECT_EQ(listening, 0);
  EXPECT_EQ(port, port_);
  EXPECT_EQ(err, EADDRINUSE);
  close(fd);
}

TEST_F(DebugTransport, TheFatalStopSeesTheServerThroughItsHooks) {
  ASSERT_NE(g_diag_hooks.server_listening, nullptr);
  ASSERT_NE(g_diag_hooks.server_poll, nullptr);
  int port = 0;
  EXPECT_EQ(g_diag_hooks.server_listening(&port), 1);
  EXPECT_EQ(port, port_);
  // A second start while serving changes nothing.
  EXPECT_EQ(debug_server_start(port_ + 1), 1);
  EXPECT_EQ(g_diag_hooks.server_listening(&port), 1);
  EXPECT_EQ(port, port_);
  debug_server_shutdown();
  EXPECT_EQ(g_diag_hooks.server_listening(&port), 0);
}

TEST(DebugServerExit, AProcessEndingWhileTheServerRunsKeepsItsExitCode) {
  TempDir dir;
  const int port = debug_test_free_port();
  const int status = run_child(dir.path().string(), [port] {
    if (!debug_server_start(port)) _exit(20);
    exit(5);  // no shutdown: an outside stop or a fatal path
  });
  EXPECT_EQ(signal_of(status), 0);
  EXPECT_EQ(exit_code_of(status), 5);
}

// A run without a debug server keeps the debugger's records off; starting
// the server turns them on, and the CD-ROM trace and the event ring fill.
TEST(DebugServerRecords, StartingTheServerTurnsTheDebuggersRecordsOn) {
  const struct Restore {
    ~Restore() {
      debug_server_shutdown();
      diag_records_set(1);
    }
  } restore;
  TempDir dir;
  CPUState cpu{};
  fresh_machine(dir, {}, &cpu);
  diag_records_set(0);
  const uint64_t traced = cdrom_debug_get_trace(nullptr);
  const uint64_t events = event_ring_seq();
  cdrom_read(0x1F801800);
  event_ring_record(EVRING_ENQ, 1);
  EXPECT_EQ(cdrom_debug_get_trace(nullptr), traced);
  EXPECT_EQ(event_ring_seq(), events);
  const int port = debug_test_free_port();
  testing::internal::CaptureStdout();
  const int started = debug_server_start(port);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(started, 1);
  EXPECT_TRUE(diag_records_on());
  cdrom_read(0x1F801800);
  event_ring_record(EVRING_ENQ, 1);
  EXPECT_EQ(cdrom_debug_get_trace(nullptr), traced + 1);
  EXPECT_EQ(event_ring_seq(), events + 1);
}

}  // namespace
