// UDP port probing and endpoint texts of the netplay pages.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "launcher/launcher_udp_port.h"

namespace {

// Datagram sockets bound to 0.0.0.0 on ports, closed on destruction. A port
// that another process holds cannot be taken here, but it is not free for
// the probe either.
class HeldPorts {
 public:
  ~HeldPorts() {
    for (const auto& [port, fd] : fds_) ::close(fd);
  }
  // Binds port (0: any free port); the port bound, or 0.
  int hold(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(fd);
      return 0;
    }
    const int bound = ntohs(addr.sin_port);
    fds_[bound] = fd;
    return bound;
  }
  void hold_range(int first, int last) {
    for (int p = first; p <= last; p++) hold(p);
  }
  // Releases a port this object holds; false when it did not hold it.
  bool release(int port) {
    const auto it = fds_.find(port);
    if (it == fds_.end()) return false;
    ::close(it->second);
    fds_.erase(it);
    return true;
  }

 private:
  std::map<int, int> fds_;
};

TEST(LauncherUdpPort, AHeldPortIsNotAvailable) {
  HeldPorts held;
  const int port = held.hold(0);
  ASSERT_NE(port, 0);
  EXPECT_EQ(launcher_udp_port_available(port), 0);
  EXPECT_EQ(launcher_udp_find_free_port(port, 1), -1);
  held.release(port);
  EXPECT_EQ(launcher_udp_port_available(port), 1);  // the probe itself keeps nothing bound
  EXPECT_EQ(launcher_udp_port_available(port), 1);
  EXPECT_EQ(launcher_udp_port_available(0), 0);
  EXPECT_EQ(launcher_udp_port_available(65536), 0);
  EXPECT_EQ(launcher_udp_port_available(-1), 0);
}

TEST(LauncherUdpPort, TheSearchStopsAt65535) {
  HeldPorts held;
  held.hold_range(65530, 65535);
  EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
  if (!held.release(65535)) GTEST_SKIP() << "port 65535 is in use elsewhere";
  EXPECT_EQ(launcher_udp_find_free_port(65530, 32), 65535);
}

TEST(LauncherUdpPort, DefaultsProbe7777To7808) {
  HeldPorts held;
  held.hold_range(7777, 7808);
  EXPECT_EQ(launcher_udp_find_free_port(0, 0), -1);
  EXPECT_EQ(launcher_udp_find_free_port(70000, -5), -1);
  if (!held.release(7777)) GTEST_SKIP() << "port 7777 is in use elsewhere";
  EXPECT_EQ(launcher_udp_find_free_port(0, 0), 7777);
}

TEST(LauncherUdpPort, GuestBindTakesTheFirstFreePortFrom7778) {
  HeldPorts held;
  held.hold_range(7778, 7809);
  char buffer[32] = "untouched";
  EXPECT_EQ(launcher_udp_prepare_guest_bind(buffer, sizeof buffer), -1);
  EXPECT_STREQ(buffer, "untouched");
  if (!held.release(7809)) GTEST_SKIP() << "port 7809 is in use elsewhere";
  EXPECT_EQ(launcher_udp_prepare_guest_bind(buffer, 15), -1);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 16), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(buffer, 16), 0);
  EXPECT_STREQ(buffer, "0.0.0.0:7809");
}

TEST(LauncherUdpPort, EndpointPort) {
  const struct {
    const char* text;
    int port;
  } rows[] = {
      {"[::1]:7001", 7001},      {"host:7780x", 7780},   {"host:0", 7777},   {"host:65536", 7777},
      {"host:65535", 65535},     {"host:", 7777},        {"host", 7777},     {"", 7777},
      {nullptr, 7777},           {"a:1:2", 2},           {"host:-5", 7777},  {"host: 42", 42},
  };
  for (const auto& r : rows) EXPECT_EQ(launcher_endpoint_port(r.text), r.port) << (r.text ? r.text : "null");
}

TEST(LauncherUdpPort, EndpointSetPort) {
  const struct {
    const char* before;
    size_t size;
    int port;
    int result;
    const char* after;
  } rows[] = {
      {"example.org:7777", 32, 7790, 0, "example.org:7790"},
      {"", 32, 7790, 0, "0.0.0.0:7790"},
      {":7777", 32, 7790, 0, "0.0.0.0:7790"},
      {"example.org", 32, 7790, 0, "example.org:7790"},
      {"[::1]:7001", 32, 7790, 0, "[::1]:7790"},
      {"a-long-host-name:7777", 8, 7790, -1, "a-long-"},
      {"host:1", 10, 7790, 0, "host:7790"},  // "host:7790" and its terminator fit exactly
      {"host:1", 9, 7790, -1, "host:779"},
      {"host:1", 32, 0, -1, "host:1"},
      {"host:1", 32, 65536, -1, "host:1"},
      {"host:1", 3, 7790, -1, "host:1"},
  };
  for (const auto& r : rows) {
    char buffer[32];
    std::strcpy(buffer, r.before);
    EXPECT_EQ(launcher_endpoint_set_port(buffer, r.size, r.port), r.result) << r.before;
    EXPECT_STREQ(buffer, r.after) << r.before;
  }
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 32, 7790), -1);
  // A host part longer than 63 characters is cut to 63.
  char buffer[128];
  std::strcpy(buffer, (std::string(70, 'h') + ":1").c_str());
  EXPECT_EQ(launcher_endpoint_set_port(buffer, sizeof buffer, 2), 0);
  EXPECT_EQ(std::string(buffer), std::string(63, 'h') + ":2");
}

}  // namespace
