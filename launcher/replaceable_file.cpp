/*
 * Decides whether a save may overwrite a path, by looking at its type and then opening it for
 * reading as a test.
 */
#include "launcher/replaceable_file.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "config/text_file.h"
#include "launcher/bind_save_report.h"

bool launcher_file_replaceable(const char* path) {
  if (!path || !*path) return false;
  std::error_code ec;
  // Tested before opening, so a missing file is neither refused nor reported.
  if (std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found) return true;
  std::string reason;
  const int fd = KestromV4::open_regular_file(path, reason);
  if (fd < 0) {
    launcher_bind_save_failed(path, reason);
    return false;
  }
  ::close(fd);
  return true;
}
