// A guest program of our own copies a function into RAM above its image and
// calls it in a loop; the cache holds a hand-written shard for it. The run
// ends with the same RAM as a run with native execution switched off, and
// only the first run dispatched natively.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/dispatch.h"
#include "core/memory.h"
#include "disc/crc32.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_loader.h"
#include "tests/overlay/mips/overlay_loop_code.h"
#include "tests/overlay/overlay_dispatch_machine.h"
#include "tests/overlay/overlay_loop_fixture.h"
#include "tests/support/fixtures.h"

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

struct RunResult {
  uint32_t ram_crc;
  uint32_t sum;
  uint64_t native;
  uint64_t interp;
  std::string start_msg;  // the loader's last message after its start
};

class NativeRun : public OverlayMachine {
 protected:
  void SetUp() override {
    OverlayMachine::SetUp();
    ASSERT_TRUE(kestrom_read_file(OVERLAY_LOOP_EXE, &exe_));
    ASSERT_GE(exe_.size(), 2048u);
    cache_.put_shard("gcc", "00100000_00000001.so", OVERLAY_TEST_SHARD_LOOP, overlay_loop_manifest());
  }
  // The program from a cleared RAM, the loader started afresh (reading
  // PSX_OVERLAY_NATIVE_OFF as set now).
  RunResult run() {
    std::memset(ram, 0, PSX_RAM_SIZE);
    dirty_ram_reset_for_boot();
    const uint32_t t_addr = le32(&exe_[0x18]), t_size = le32(&exe_[0x1C]);
    std::memcpy(ram + (t_addr & PSX_RAM_MASK), exe_.data() + 2048, t_size);
    start_loader();
    const std::string start_msg = overlay_loader_last_msg();
    std::memset(s_ctx.gpr, 0, sizeof s_ctx.gpr);
    s_ctx.gpr[29] = 0x801FFF00u;
    s_ctx.cop0[PSX_COP0_SR] = 0;
    psx_dispatch(&s_ctx, le32(&exe_[0x10]));
    uint32_t sum = 0;
    std::memcpy(&sum, ram + (OVERLAY_LOOP_RESULT & PSX_RAM_MASK), 4);
    return RunResult{crc32_compute(ram, PSX_RAM_SIZE), sum, overlay_dispatch_stats().disp_native,
                     overlay_dispatch_stats().disp_interp, start_msg};
  }
  std::vector<uint8_t> exe_;
};

// The guest's sum worked out from the function's rule: v = v * 33 + x, n times.
uint32_t expected_sum(void) {
  uint32_t sum = 0;
  for (uint32_t x = 0; x < OVERLAY_LOOP_CALLS; x++) {
    uint32_t v = 0;
    for (int k = 0; k < OVERLAY_LOOP_ITERS; k++) v = v * 33 + x;
    sum += v;
  }
  return sum;
}

TEST_F(NativeRun, TheShardRunsAndLeavesTheSameRamAsTheInterpreter) {
  unsetenv("PSX_OVERLAY_NATIVE_OFF");
  const RunResult native = run();
  setenv("PSX_OVERLAY_NATIVE_OFF", "1", 1);
  const RunResult interpreted = run();
  EXPECT_EQ(interpreted.start_msg, "PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
  unsetenv("PSX_OVERLAY_NATIVE_OFF");
  EXPECT_EQ(native.sum, expected_sum());
  EXPECT_EQ(interpreted.sum, expected_sum());
  EXPECT_EQ(native.ram_crc, interpreted.ram_crc);
  EXPECT_EQ(native.native, (uint64_t)OVERLAY_LOOP_CALLS);
  EXPECT_EQ(interpreted.native, 0u);
  EXPECT_GT(interpreted.interp, 0u);
}

}  // namespace
