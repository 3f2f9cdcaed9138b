// Debug-server round trips while a guest runs at full speed: the emulation
// thread runs a CPU-bound guest program through the interpreter over and
// over, and the interpreter's own poll points hand requests to the server.
// Reports the median and 99th percentile of each round trip (connect, send,
// answer, close) and the requests per second four clients get together.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/blank_machine.h"
#include "bench/percentile.h"
#include "config/ps1_exe_parser.h"
#include "core/cpu_state.h"
#include "core/dispatch.h"
#include "core/interrupt_check.h"
#include "core/memory.h"
#include "debug_server/server.h"
#include "tests/debug_server/debug_server_client.h"

namespace {

// The guest, the server and the emulation thread, set up once.
struct Rig {
  CPUState ctx{};
  uint32_t entry = 0;
  uint32_t load_addr = 0;
  std::vector<uint8_t> image;
  int port = 0;
  bool ready = false;
  std::atomic<bool> run{true};
  std::atomic<uint64_t> programs{0};
  std::thread emu;

  bool setup() {
    std::string error;
    auto exe = Kestrom::PS1ExeParser::parse_file(KESTROM_BENCH_CRC_EXE, error);
    if (!exe) return false;
    entry = exe->header.entry_pc;
    if (!bench_boot_blank_machine(&ctx)) return false;
    load_addr = exe->header.load_address & PSX_RAM_MASK;
    image = std::move(exe->payload);
    port = debug_test_free_port();
    if (!debug_server_start(port)) return false;
    psx_safe_point_poll_register(debug_server_safe_point_poll, PSX_POLL_RANK_DEBUG_SERVER);
    emu = std::thread([this] {
      while (run.load()) {
        std::memcpy(ram + load_addr, image.data(), image.size());
        std::memset(ctx.gpr, 0, sizeof ctx.gpr);
        ctx.gpr[29] = 0x801FFF00u;
        ctx.cop0[PSX_COP0_SR] = 0;
        psx_dispatch(&ctx, entry);
        programs++;
      }
    });
    ready = true;
    return true;
  }
  ~Rig() {
    run.store(false);
    if (emu.joinable()) emu.join();
    psx_safe_point_poll_unregister(debug_server_safe_point_poll);
    debug_server_shutdown();
  }
};

Rig& rig() {
  static Rig r;
  return r;
}


double now_us() {
  return (double)std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() /
         1000.0;
}

// One client, one request per iteration.
void round_trips(benchmark::State& state, const std::string& request, size_t min_answer) {
  Rig& r = rig();
  if (!r.ready && !r.setup()) {
    state.SkipWithError("cannot set up the guest program or the server");
    return;
  }
  std::vector<double> us;
  for (auto _ : state) {
    const double t0 = now_us();
    const std::string got = debug_test_request(r.port, request);
    us.push_back(now_us() - t0);
    if (got.size() < min_answer || got.compare(0, 5, "{\"id\"") != 0) {
      state.SkipWithError(("bad answer: " + got.substr(0, 80)).c_str());
      return;
    }
  }
  state.counters["median_us"] = bench_percentile(us, 0.5);
  state.counters["p99_us"] = bench_percentile(us, 0.99);
}

void BM_PingRoundTrip(benchmark::State& state) { round_trips(state, "ping\n", 10); }
BENCHMARK(BM_PingRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

void BM_ReadRam4KiBRoundTrip(benchmark::State& state) {
  round_trips(state, "{\"cmd\":\"read_ram\",\"id\":1,\"addr\":\"0x80010000\",\"len\":4096}\n", 8192);
}
BENCHMARK(BM_ReadRam4KiBRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// Four clients at once, alternating ping and a 4 KiB read_ram; one iteration
// is 500 requests from each client.
void BM_FourClients(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ready && !r.setup()) {
    state.SkipWithError("cannot set up the guest program or the server");
    return;
  }
  constexpr int kClients = 4, kEach = 500;
  std::vector<double> all;
  uint64_t requests = 0, bad = 0;
  for (auto _ : state) {
    std::vector<std::vector<double>> us(kClients);
    std::atomic<uint64_t> wrong{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; c++) {
      clients.emplace_back([&, c] {
        for (int i = 0; i < kEach; i++) {
          const bool ping = i % 2 == 0;
          const double t0 = now_us();
          const std::string got = debug_test_request(
              r.port, ping ? "ping\n" : "{\"cmd\":\"read_ram\",\"id\":2,\"addr\":\"0x80010000\",\"len\":4096}\n");
          us[c].push_back(now_us() - t0);
          if (got.compare(0, 5, "{\"id\"") != 0) wrong++;
        }
      });
    }
    for (std::thread& t : clients) t.join();
    for (auto& v : us) all.insert(all.end(), v.begin(), v.end());
    requests += kClients * kEach;
    bad += wrong.load();
  }
  state.counters["requests_per_s"] = benchmark::Counter((double)requests, benchmark::Counter::kIsRate);
  state.counters["median_us"] = bench_percentile(all, 0.5);
  state.counters["p99_us"] = bench_percentile(all, 0.99);
  state.counters["unanswered"] = (double)bad;
}
BENCHMARK(BM_FourClients)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
