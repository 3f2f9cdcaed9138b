#pragma once
// The fixture of the tests that talk to a debug server in this process: a
// free loopback port, the server started on it (its start-up line kept out of
// the test's output), a stand-in emulation thread polling it, and a scratch
// folder for what the tests write.
//
// A derived fixture with set-up of its own calls InProcessServer::SetUp()
// (through ASSERT_NO_FATAL_FAILURE when more follows), or starts the pieces
// itself with start_server() and start_polling() when its own steps belong
// between them. Its TearDown calls InProcessServer::TearDown() first and then
// resets its own state, so the poller is gone before the server stops and
// nothing is reset under a running server.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "debug_server/server.h"
#include "host/debug_server_host.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/answer_json.h"
#include "tests/debug_server/debug_server_client.h"

class InProcessServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_server());
    start_polling();
  }
  void TearDown() override { stop_server(); }

  // Starts the server on a free port; with_host: with the host's save-state,
  // netplay and presentation entry points, as start-up connects them.
  void start_server(bool with_host = true) {
    port_ = debug_test_free_port();
    if (with_host) debug_server_connect_host();
    testing::internal::CaptureStdout();
    const int started = debug_server_start(port_);
    start_output_ = testing::internal::GetCapturedStdout();
    ASSERT_EQ(started, 1) << start_output_;
  }
  // The emulation thread: polls the server, running step between the polls
  // when given.
  void start_polling(std::function<void()> step = nullptr) { poller_ = std::make_unique<PollThread>(std::move(step)); }
  void stop_server() {
    poller_.reset();
    debug_server_shutdown();
  }

  // Sends one request line and returns the whole answer.
  std::string ask(const std::string& line) { return debug_test_request(port_, line + "\n", answer_timeout_ms_); }
  // json.dumps(expr) of the answer parsed by Python (its lines joined), the
  // document named `d`; "PARSE_ERROR" when it is not JSON.
  std::string py(const std::string& answer, const std::string& expr) { return answer_json(dir_, answer, expr); }

  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<PollThread> poller_;
  // What the server printed when it started.
  std::string start_output_;
  // How long ask waits for an answer.
  int answer_timeout_ms_ = 10000;
};
