#pragma once
// A word the emulation thread writes and another thread (the phase sampler of
// the debug server) reads without a lock. Every access is a relaxed atomic:
// on the hosts this builds for that is the same single load or store a plain
// word gets, so the writer pays nothing, and a reader on another thread reads
// a whole, well-defined value. Reads and writes look like a plain word's.
#include <atomic>

template <typename T>
struct RelaxedWord {
  std::atomic<T> v;

  constexpr RelaxedWord(T x = T()) noexcept : v(x) {}
  RelaxedWord(const RelaxedWord& other) noexcept : v(other.load()) {}
  RelaxedWord& operator=(const RelaxedWord& other) noexcept {
    v.store(other.load(), std::memory_order_relaxed);
    return *this;
  }
  RelaxedWord& operator=(T x) noexcept {
    v.store(x, std::memory_order_relaxed);
    return *this;
  }
  T load() const noexcept { return v.load(std::memory_order_relaxed); }
  operator T() const noexcept { return load(); }
};
