#pragma once
// A named pipe that a stand-in program (a fake xdg-open started detached)
// writes its record to. Reading blocks until the program opens the pipe and
// ends once it has closed it, so a test waits for the child without sleeping
// or reading a clock; a child that never starts is caught by the test's time
// limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

inline bool fifo_record_make(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

inline std::string fifo_record_read(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  return text;
}
