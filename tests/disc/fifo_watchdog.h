#pragma once
// Calls that must not block on a FIFO: run on another thread, and when one
// has not returned within a few seconds, a writer opens the FIFO (without
// blocking) so that a read stuck on it sees the end of the data. The test
// then fails instead of hanging.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>

template <typename Call>
auto call_without_blocking_on(const std::string& fifo, Call&& call) -> decltype(call()) {
  auto result = std::async(std::launch::async, std::forward<Call>(call));
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the call blocked on the FIFO " << fifo;
    do {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    } while (result.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready);
  }
  return result.get();
}
