#pragma once
// The machine of the shadow-diff tests: the dispatch tests' machine with the
// loop shard and the diff shard (mips/overlay_diff_code.h) in its cache, and
// the guest program that calls the loop function and the divergent one.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/overlay/overlay_dispatch_machine.h"
#include "tests/overlay/overlay_loop_fixture.h"

// The diff shard's guest functions as they stand in RAM.
const GuestCode& overlay_wrong_code(void);
const GuestCode& overlay_escape_code(void);
const GuestCode& overlay_continue_code(void);

struct ProgramRun {
  std::vector<uint8_t> ram;  // the whole RAM at the end
  uint32_t loop_sum;
  uint32_t wrong_sum;
  uint64_t native;  // native dispatches
};

class ShadowMachine : public OverlayMachine {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Words written straight into RAM.
  static void put_words(const GuestCode& code);
  // The loop shard with the loop function's manifest.
  void put_loop_shard();
  // The diff shard with a manifest of the given functions.
  void put_diff_shard(const std::vector<GuestCode>& functions);
  // The index of the candidate at the entry (-1 when none).
  static int candidate_at(uint32_t entry);
  // The guest program from cleared RAM, the loader started afresh with the
  // environment as it is now.
  ProgramRun run_program();
};
