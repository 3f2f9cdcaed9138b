#include "launcher/bind_save_report.h"

#include <cstdio>

namespace {

std::string s_message;

}  // namespace

void launcher_bind_save_failed(const char* path, const std::string& reason) {
  s_message = "not saved: " + std::string(path ? path : "") + ": " + reason;
  std::fprintf(stderr, "%s\n", s_message.c_str());
  std::fflush(stderr);
}

void launcher_bind_save_succeeded() { s_message.clear(); }

const std::string& launcher_bind_save_message() { return s_message; }
