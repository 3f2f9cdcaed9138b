/*
 * Answers port questions by trying: a probe binds a UDP socket and closes it again, so the result
 * describes that moment and the caller still has to bind the port itself. Both range searches go
 * upward through probe and stop at the first success. The endpoint functions only handle text,
 * splitting at the last ':', and touch no socket.
 */
#include "launcher/launcher_udp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kDefaultSpan = 32;
constexpr int kGuestFirst = 7778, kGuestLast = 7809;

bool probe(int port) {
  zur_net_startup();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

void zur_net_startup() {}

int launcher_udp_port_available(int port) { return (port >= 1 && port <= 65535 && probe(port)) ? 1 : 0; }

int launcher_udp_find_free_port(int base, int span) {
  if (base < 1 || base > 65535) base = kLauncherDefaultPort;
  if (span <= 0) span = kDefaultSpan;
  // The top of the port range also ends the search: base 65530 with span 32 tries 65530 to 65535,
  // six ports, then gives -1.
  for (long port = base; port < static_cast<long>(base) + span && port <= 65535; port++)
    if (probe(static_cast<int>(port))) return static_cast<int>(port);
  return -1;
}

int launcher_udp_prepare_guest_bind(char* buffer, size_t size) {
  for (int port = kGuestFirst; port <= kGuestLast; port++) {
    if (!probe(port)) continue;
    if (!buffer || size < 16) return -1;
    std::snprintf(buffer, size, "0.0.0.0:%d", port);
    return 0;
  }
  return -1;
}

int launcher_endpoint_port(const char* endpoint) {
  if (!endpoint || !*endpoint) return kLauncherDefaultPort;
  const char* colon = std::strrchr(endpoint, ':');
  if (!colon || !colon[1]) return kLauncherDefaultPort;
  const int port = std::atoi(colon + 1);
  return (port >= 1 && port <= 65535) ? port : kLauncherDefaultPort;
}

int launcher_endpoint_set_port(char* buffer, size_t size, int port) {
  if (!buffer || size < 4 || port < 1 || port > 65535) return -1;
  const char* colon = std::strrchr(buffer, ':');
  // The host is copied out first because the snprintf below writes into the buffer it came from.
  std::string host(buffer, colon ? static_cast<size_t>(colon - buffer) : std::strlen(buffer));
  host = host.substr(0, 63);
  if (host.empty()) host = "0.0.0.0";
  const int n = std::snprintf(buffer, size, "%s:%d", host.c_str(), port);
  return (n >= 0 && static_cast<size_t>(n) < size) ? 0 : -1;
}
