/*
 * Prepares guest code, matching shards and a whole guest program for comparing native and
 * interpreted execution. Tests write single functions into RAM, put the library with their
 * manifest into the cache and then start the loader. The program run takes its code from an
 * executable instead, and returns copies of the sums and of all RAM, so that runs under different
 * environment switches can be compared later. Those switches belong to the process, so they are
 * cleared before and after each test.
 */
#include "tests/overlay/overlay_shadow_fixture.h"

#include <cstdlib>
#include <cstring>

#include "core/code_tracking.h"
#include "core/dispatch.h"
#include "core/memory.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_index.h"
#include "tests/overlay/mips/overlay_diff_code.h"
#include "tests/support/fixtures.h"

namespace {

// The top byte is widened first, as shifting a value of 0x80 or more by 24 would overflow an int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

}  // namespace

const GuestCode& overlay_wrong_code(void) {
  static const GuestCode code{OVERLAY_WRONG_ADDR, {OVERLAY_WRONG_WORDS}};
  return code;
}

const GuestCode& overlay_escape_code(void) {
  static const GuestCode code{OVERLAY_ESCAPE_ADDR, {OVERLAY_ESCAPE_WORDS}};
  return code;
}

const GuestCode& overlay_continue_code(void) {
  static const GuestCode code{OVERLAY_CONTINUE_ADDR, {OVERLAY_CONTINUE_WORDS}};
  return code;
}

void ShadowMachine::SetUp() {
  OverlayMachine::SetUp();
  unsetenv("PSX_OVERLAY_DIFF");
  unsetenv("PSX_OVERLAY_DIFF_ADDR");
  unsetenv("PSX_OVERLAY_NATIVE_OFF");
}

void ShadowMachine::TearDown() {
  unsetenv("PSX_OVERLAY_DIFF");
  unsetenv("PSX_OVERLAY_DIFF_ADDR");
  unsetenv("PSX_OVERLAY_NATIVE_OFF");
}

void ShadowMachine::put_words(const GuestCode& c) {
  for (size_t i = 0; i < c.words.size(); i++) {
    const uint32_t at = (c.address & PSX_RAM_MASK) + 4 * (uint32_t)i;
    for (int b = 0; b < 4; b++) ram[at + (uint32_t)b] = (uint8_t)(c.words[i] >> (8 * b));
  }
}

void ShadowMachine::put_loop_shard() {
  cache_.put_shard("gcc", "00100000_00000001.so", OVERLAY_TEST_SHARD_LOOP, overlay_loop_manifest());
}

void ShadowMachine::put_diff_shard(const std::vector<GuestCode>& functions) {
  std::string manifest;
  for (const GuestCode& c : functions) manifest += overlay_function_lines(c.address, c);
  cache_.put_shard("gcc", "00101000_00000002.so", OVERLAY_TEST_SHARD_DIFF, manifest);
}

int ShadowMachine::candidate_at(uint32_t entry) { return overlay_index_exact_first(entry & 0x1FFFFFFFu); }

ProgramRun ShadowMachine::run_program() {
  std::vector<uint8_t> exe;
  // A file that cannot be read or is shorter than its 2048-byte header gives an empty result with
  // zero sums.
  if (!kestrom_read_file(OVERLAY_DIFF_EXE, &exe) || exe.size() < 2048) return ProgramRun{};
  std::memset(ram, 0, PSX_RAM_SIZE);
  dirty_ram_reset_for_boot();
  const uint32_t t_addr = le32(&exe[0x18]), t_size = le32(&exe[0x1C]);
  std::memcpy(ram + (t_addr & PSX_RAM_MASK), exe.data() + 2048, t_size);
  // The loader starts only once the program is in RAM.
  start_loader();
  std::memset(s_ctx.gpr, 0, sizeof s_ctx.gpr);
  // The stack pointer starts 0x100 bytes below the end of the 2 MB RAM.
  s_ctx.gpr[29] = 0x801FFF00u;
  s_ctx.cop0[PSX_COP0_SR] = 0;
  psx_dispatch(&s_ctx, le32(&exe[0x10]));
  ProgramRun r{};
  std::memcpy(&r.loop_sum, ram + (OVERLAY_DIFF_RESULT & PSX_RAM_MASK), 4);
  std::memcpy(&r.wrong_sum, ram + (OVERLAY_DIFF_RESULT & PSX_RAM_MASK) + 4, 4);
  r.ram.assign(ram, ram + PSX_RAM_SIZE);
  r.native = overlay_dispatch_stats().disp_native;
  return r;
}
