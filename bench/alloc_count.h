#pragma once
// For benchmarks that report the heap allocations made inside their timed
// loops: replacements of the global allocation functions that count every
// call. Include from exactly one source file of a benchmark program.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// The replacements pair malloc with free themselves, which GCC cannot see
// through once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// Allocations made so far in this program.
inline uint64_t bench_allocations() { return g_allocations.load(std::memory_order_relaxed); }

// Runs `body` once per benchmark iteration and returns the allocations made
// inside it, leaving out the framework's own bookkeeping around it.
template <class Body>
uint64_t run_counting_allocations(benchmark::State& state, Body&& body) {
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = bench_allocations();
    body();
    allocations += bench_allocations() - before;
  }
  return allocations;
}
