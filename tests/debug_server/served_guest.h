#pragma once
// The kestrom program serving a ROM of ours on its debug port, run as a child
// process the way a user starts it (--headless --debug-port) in a folder of
// the test's own, and a client of that port.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/debug_server/debug_server_client.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/fixtures.h"

// A kestrom child serving a ROM of ours on a debug port; ended by "quit".
class ServedGuest : public ::testing::Test {
 protected:
  void start(const std::string& rom) {
    const std::filesystem::path program = install_kestrom_copy(dir_.path());
    port_ = debug_test_free_port();
    child_ = start_kestrom_child(
        program, {"--headless", "--bios", kestrom_fixture_path(rom, "rom"), "--debug-port", std::to_string(port_)},
        {}, dir_.path());
    ASSERT_GE(child_.pid, 0) << child_.error;
    const std::string listening = "kestrom: debug server LISTENING on 127.0.0.1:" + std::to_string(port_);
    up_ = wait_for_child_output(child_, {listening}, 30000);
    ASSERT_TRUE(up_) << "the server did not start";
  }
  void TearDown() override {
    if (child_.pid < 0) return;
    if (up_) {
      EXPECT_EQ(ask("{\"cmd\":\"quit\",\"id\":99}"), "{\"id\":99,\"ok\":true}\n");
    }
    const PlatProcessResult r = finish_kestrom_child(child_, up_ ? 0 : SIGTERM);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  std::string ask(const std::string& line, int timeout_ms = 40000) {
    return debug_test_request(port_, line + "\n", timeout_ms);
  }
  // The little-endian guest word at addr, through read_ram.
  uint32_t guest_word(uint32_t addr) {
    const std::vector<uint8_t> b = debug_test_read_ram(port_, addr, 4);
    if (b.size() != 4) return 0xDEADDEADu;
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
  }
  // Polls until pred holds for the word at addr (true) or 200 polls pass.
  bool wait_word(uint32_t addr, const std::function<bool(uint32_t)>& pred, uint32_t* last) {
    for (int i = 0; i < 200; i++) {
      *last = guest_word(addr);
      if (pred(*last)) return true;
      usleep(25000);
    }
    return false;
  }

  TempDir dir_;
  KestromChild child_;
  int port_ = 0;
  bool up_ = false;
};
