#pragma once
// The server's plain answers as a test expects them, newline included.
#include <string>

inline std::string ok_answer(int id) { return "{\"id\":" + std::to_string(id) + ",\"ok\":true}\n"; }
inline std::string error_answer(int id, const std::string& text) {
  return "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":\"" + text + "\"}\n";
}
