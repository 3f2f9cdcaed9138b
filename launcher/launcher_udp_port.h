#pragma once
// UDP ports for the launcher's netplay pages: whether a port can be bound,
// the first free one of a range, a guest's bind address, and the port of a
// "host:port" endpoint text. Probing binds an IPv4 datagram socket to
// 0.0.0.0 and closes it at once; no packet is ever sent. Main thread only.
#include <cstddef>

inline constexpr int kLauncherDefaultPort = 7777;

// Socket start-up; nothing to do with BSD sockets, kept for the callers.
void zur_net_startup();
// 1 when a UDP socket can be bound to port on the any-address, else 0;
// 0 for a port outside 1..65535.
int launcher_udp_port_available(int port);
// The first bindable port of base .. base + span - 1 (never past 65535), or
// -1. A base outside 1..65535 means 7777, a span of 0 or less 32.
int launcher_udp_find_free_port(int base, int span);
// Writes "0.0.0.0:<port>" with the first bindable port of 7778..7809 and
// returns 0; -1 when none is free or the buffer holds fewer than 16 bytes.
int launcher_udp_prepare_guest_bind(char* buffer, size_t size);
// The port after the last ':' (leading digits), or 7777 when there is none
// or it lies outside 1..65535.
int launcher_endpoint_port(const char* endpoint);
// Rewrites the buffer as host:port, keeping the host (the text before the
// last ':', or all of it; "0.0.0.0" when empty; 63 characters at most).
// 0 when it fitted; -1 when it was cut or the arguments are unusable.
int launcher_endpoint_set_port(char* buffer, size_t size, int port);
