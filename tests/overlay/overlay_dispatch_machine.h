#pragma once
// The machine the dispatch tests run shard code on: wired and powered on once
// per program (the bus, the clock and the interrupt controller as start-up
// leaves them), RAM cleared and the loader started afresh on a scratch cache
// for every test.
#include <gtest/gtest.h>

#include <string>

#include "core/cpu_state.h"
#include "tests/overlay/overlay_test_cache.h"

class OverlayMachine : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  // Starts the loader on the cache (as the set-up worker does).
  void start_loader();
  // A dispatch of pc with a0, a1 set and ra at kReturn.
  int dispatch(uint32_t pc, uint32_t a0 = 0, uint32_t a1 = 0);

  static constexpr uint32_t kReturn = 0x80030000u;
  static CPUState s_ctx;
  static bool s_ready;
  TestCache cache_;
};
