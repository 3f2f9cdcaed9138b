// Data shards: recording through the bus, replay with input verification,
// poisoning, and the shard file written for a recorded call.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/data_shards.h"
#include "core/dma_context.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "tests/core/stats_fields.h"
#include "tests/core/timing_fakes.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT0 = 8;
constexpr uint32_t kSrc = 0x80101000u;
constexpr uint32_t kDst = 0x80102000u;
constexpr uint32_t kRa = 0x80030010u;

std::string stats() {
  char buf[1024];
  ds_stats_json(buf, sizeof buf);
  return buf;
}
uint64_t stat(const char* name) { return stats_field(stats(), name); }

// Every test memoizes keys of its own: shards stay in memory for the run.
uint32_t fresh_key() {
  static uint32_t next = 0x80200000u;
  return next += 0x104;
}

// A guest function in the form generated code has: sums a0 words from a1,
// stores the sum at a2 and a0 as a half after it, leaves results in
// registers and takes 500 cycles.
int s_runs = 0;
void sum_function(CPUState* ctx) {
  s_runs++;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < ctx->gpr[kA0]; i++) sum += ctx->read32(ctx->gpr[kA1] + 4 * i);
  ctx->write32(ctx->gpr[kA2], sum);
  ctx->write16(ctx->gpr[kA2] + 4, ctx->gpr[kA0]);
  ctx->gpr[kV0] = sum;
  ctx->gpr[kV1] = ctx->gpr[kA0];
  ctx->gpr[kT0] = 0x5A5A5A5Au;
  ctx->gpr[24] = 0x24242424u;
  ctx->gpr[25] = 0x25252525u;
  ctx->hi = 0x11110000u;
  ctx->lo = 0x0000EEEEu;
  psx_advance_cycles(500);
}

typedef void (*GuestFn)(CPUState*);

// The call as the memoizing site makes it: 1 when it was replayed.
int call(CPUState* ctx, uint32_t key, GuestFn fn = sum_function) {
  if (psx_datashard_enter(ctx, key)) return 1;
  fn(ctx);
  psx_datashard_ret(ctx);
  return 0;
}

class DataShardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_world_reset();
    psx_advance_cycles(0);
    fake_cpu_init(&ctx_);
    ctx_.gpr[PSX_REG_SP] = 0x801FFF00u;
    ctx_.gpr[PSX_REG_RA] = kRa;
    ctx_.gpr[kA0] = 3;
    ctx_.gpr[kA1] = kSrc;
    ctx_.gpr[kA2] = kDst;
    for (uint32_t i = 0; i < 3; i++) psx_write_word(kSrc + 4 * i, 100 * (i + 1));
    ds_init(dir_.path().c_str(), "SLUS_000.00");
    ds_set_enabled(1);
    s_runs = 0;
  }
  void TearDown() override {
    ds_set_enabled(0);
    g_dma_exec_depth = 0;
    psx_scheduler_set_devices(nullptr);
  }
  fs::path folder() const { return dir_.path() / "SLUS_000.00" / "datashards"; }
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder(), ec)) out.push_back(e.path());
    return out;
  }

  TempDir dir_;
  CPUState ctx_;
};

TEST_F(DataShardTest, InitCreatesTheFolder) { EXPECT_TRUE(fs::is_directory(folder())); }

TEST_F(DataShardTest, SecondCallIsReplayed) {
  const uint32_t key = fresh_key();
  const uint64_t shards = stat("shards"), replays = stat("replays");
  ASSERT_EQ(call(&ctx_, key), 0);
  EXPECT_EQ(s_runs, 1);
  EXPECT_EQ(stat("shards"), shards + 1);
  const uint64_t bytes = stat("bytes_replayed"), credited = stat("cyc_credited");

  // Undo what the call did, then make it again with the same arguments.
  psx_write_word(kDst, 0);
  psx_write_word(kDst + 4, 0xFFFFFFFFu);
  for (uint32_t r : {kV0, kV1, kT0, 24u, 25u}) ctx_.gpr[r] = 0xDEAD0000u + r;
  ctx_.hi = ctx_.lo = 0;
  ctx_.pc = 0;
  const uint64_t start = psx_get_cycle_count();
  ASSERT_EQ(call(&ctx_, key), 1);
  EXPECT_EQ(s_runs, 1) << "the function did not run";
  EXPECT_EQ(psx_read_word(kDst), 600u);
  EXPECT_EQ(psx_read_word(kDst + 4), 0xFFFF0003u) << "only the recorded half was written";
  EXPECT_EQ(ctx_.gpr[kV0], 600u);
  EXPECT_EQ(ctx_.gpr[kV1], 3u);
  EXPECT_EQ(ctx_.gpr[kT0], 0x5A5A5A5Au);
  EXPECT_EQ(ctx_.gpr[24], 0x24242424u);
  EXPECT_EQ(ctx_.gpr[25], 0x25252525u);
  EXPECT_EQ(ctx_.hi, 0x11110000u);
  EXPECT_EQ(ctx_.lo, 0x0000EEEEu);
  EXPECT_EQ(psx_get_cycle_count() - start, 500u) << "the recorded cycles are charged";
  EXPECT_EQ(ctx_.pc, kRa);
  EXPECT_EQ(stat("replays"), replays + 1);
  EXPECT_EQ(stat("bytes_replayed"), bytes + 6) << "a word and a half";
  EXPECT_EQ(stat("cyc_credited"), credited + 500);
}

TEST_F(DataShardTest, ReplayedRamOutputIsMarkedAsPossibleCode) {
  const uint32_t key = fresh_key();
  ASSERT_EQ(call(&ctx_, key), 0);
  const uint32_t page = (kDst & PSX_RAM_MASK) >> 12;
  auto page_marked = [&] { return (dirty_ram_get_bitmap_word(page >> 5) >> (page & 31)) & 1; };
  dirty_ram_reset_for_boot();
  ASSERT_EQ(page_marked(), 0u);
  ASSERT_EQ(call(&ctx_, key), 1);
  EXPECT_EQ(page_marked(), 1u);
}

TEST_F(DataShardTest, ChangedInputByteRecordsAgain) {
  const uint32_t key = fresh_key();
  ASSERT_EQ(call(&ctx_, key), 0);
  const uint64_t fails = stat("verify_fail"), armed = stat("captures_armed"), shards = stat("shards");
  psx_write_byte(kSrc + 10, 1);  // third word: 300 + 65,536
  ASSERT_EQ(call(&ctx_, key), 0);
  EXPECT_EQ(s_runs, 2);
  EXPECT_EQ(psx_read_word(kDst), 600u + 65536);
  EXPECT_EQ(stat("verify_fail"), fails + 1);
  EXPECT_EQ(stat("captures_armed"), armed + 1);
  EXPECT_EQ(stat("shards"), shards + 1);
  // Each input state now has its shard.
  ASSERT_EQ(call(&ctx_, key), 1);
  psx_write_byte(kSrc + 10, 0);
  ASSERT_EQ(call(&ctx_, key), 1);
  EXPECT_EQ(psx_read_word(kDst), 600u);
  EXPECT_EQ(s_runs, 2);
}

TEST_F(DataShardTest, OtherArgumentsDoNotMatch) {
  const uint32_t key = fresh_key();
  ASSERT_EQ(call(&ctx_, key), 0);
  ctx_.gpr[kA3] = 1;  // not read by the function, but part of the match
  EXPECT_EQ(call(&ctx_, key), 0);
  EXPECT_EQ(s_runs, 2);
}

void write_then_read(CPUState* ctx) {
  ctx->write32(kDst, 0x77);
  ctx->gpr[kV0] = ctx->read32(kDst) + ctx->read32(kSrc);
}

TEST_F(DataShardTest, ReadingAByteAfterWritingItIsNoInput) {
  const uint32_t key = fresh_key();
  ASSERT_EQ(call(&ctx_, key, write_then_read), 0);
  psx_write_word(kDst, 0x12345678u);  // the written word changes; the input does not
  ctx_.gpr[kV0] = 0;
  ASSERT_EQ(call(&ctx_, key, write_then_read), 1);
  EXPECT_EQ(psx_read_word(kDst), 0x77u);
  EXPECT_EQ(ctx_.gpr[kV0], 0x77u + 100);
  psx_write_word(kSrc, 101);
  EXPECT_EQ(call(&ctx_, key, write_then_read), 0) << "the word read first is an input";
}

void byte_reader(CPUState* ctx) { ctx->gpr[kV0] = ctx->read8(kSrc); }

TEST_F(DataShardTest, ByteAccessesAreNotTracked) {
  const uint32_t key = fresh_key();
  ASSERT_EQ(call(&ctx_, key, byte_reader), 0);
  psx_write_byte(kSrc, 7);
  EXPECT_EQ(call(&ctx_, key, byte_reader), 1) << "the bus reports no byte reads";
}

void nested_caller(CPUState* ctx) {
  // A memoized callee inside the recorded call is part of it.
  EXPECT_EQ(psx_datashard_enter(ctx, 0x80FF0000u), 0);
  sum_function(ctx);
}

TEST_F(DataShardTest, CallsInsideTheRecordedCallBelongToIt) {
  const uint32_t key = fresh_key();
  const uint64_t poisoned = stat("captures_poisoned");
  ASSERT_EQ(call(&ctx_, key, nested_caller), 0);
  EXPECT_EQ(stat("captures_poisoned"), poisoned);
  EXPECT_EQ(call(&ctx_, key, nested_caller), 1);
}

TEST_F(DataShardTest, SwitchedOffNothingIsRecorded) {
  ds_set_enabled(0);
  const uint32_t key = fresh_key();
  const uint64_t armed = stat("captures_armed");
  EXPECT_EQ(psx_datashard_enter(&ctx_, key), 0);
  EXPECT_EQ(g_ds_recording, 0);
  EXPECT_EQ(stat("captures_armed"), armed);
  EXPECT_EQ(stat("enabled"), 0u);
}

TEST_F(DataShardTest, ReturnFromAnotherFrameIsNotTheEnd) {
  const uint32_t key = fresh_key();
  ASSERT_EQ(psx_datashard_enter(&ctx_, key), 0);
  ctx_.gpr[PSX_REG_SP] -= 32;  // a callee's return
  psx_datashard_ret(&ctx_);
  EXPECT_EQ(g_ds_recording, 1);
  ctx_.gpr[PSX_REG_SP] += 32;
  psx_datashard_ret(&ctx_);
  EXPECT_EQ(g_ds_recording, 0);
}

// Things a replay could not reproduce: the recording produces no shard.
struct PoisonCase {
  const char* name;
  const char* counter;
  GuestFn fn;
};

class DataShardPoisonTest : public DataShardTest, public ::testing::WithParamInterface<PoisonCase> {};

TEST_P(DataShardPoisonTest, NoShard) {
  const PoisonCase c = GetParam();
  const uint32_t key = fresh_key();
  const uint64_t cause = stat(c.counter), poisoned = stat("captures_poisoned"), shards = stat("shards");
  const size_t files_before = files().size();
  ASSERT_EQ(call(&ctx_, key, c.fn), 0);
  EXPECT_EQ(g_ds_recording, 0);
  EXPECT_EQ(stat(c.counter), cause + 1);
  EXPECT_EQ(stat("captures_poisoned"), poisoned + 1);
  EXPECT_EQ(stat("last_poison_key"), key);
  EXPECT_EQ(stat("shards"), shards);
  EXPECT_EQ(files().size(), files_before);
  const uint64_t armed = stat("captures_armed");
  EXPECT_EQ(call(&ctx_, key, c.fn), 0) << "nothing to replay: recorded again";
  EXPECT_EQ(stat("captures_armed"), armed + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, DataShardPoisonTest,
    ::testing::Values(
        PoisonCase{"io_read", "poison_mmio",
                   [](CPUState* c) {
                     sum_function(c);
                     (void)c->read32(0x1F801814u);
                   }},
        PoisonCase{"io_write", "poison_mmio",
                   [](CPUState* c) {
                     c->write16(0x1F801074u, 0);
                     sum_function(c);
                   }},
        PoisonCase{"dma_write", "poison_dma",
                   [](CPUState* c) {
                     sum_function(c);
                     g_dma_exec_depth = 1;
                     c->write32(kDst + 64, 5);
                     g_dma_exec_depth = 0;
                   }},
        PoisonCase{"thread_switch", "poison_thread",
                   [](CPUState* c) {
                     sum_function(c);
                     ds_note_thread_switch();
                   }},
        PoisonCase{"mmio_note", "poison_mmio", [](CPUState*) { ds_note_mmio(); }},
        PoisonCase{"same_key_again", "poison_stale",
                   [](CPUState* c) {
                     static uint32_t key;
                     // The running recording's key is the last one entered.
                     char buf[1024];
                     ds_stats_json(buf, sizeof buf);
                     key = (uint32_t)stats_field(buf, "last_key");
                     EXPECT_EQ(psx_datashard_enter(c, key), 0);
                   }},
        PoisonCase{"other_cpu_state", "poison_stale",
                   [](CPUState* c) {
                     CPUState other = *c;
                     EXPECT_EQ(psx_datashard_enter(&other, 0x80FF1000u), 0);
                   }},
        PoisonCase{"budget", "poison_budget",
                   [](CPUState* c) {
                     // Every byte of the state space read, then written:
                     // 2 x 2,098,176 marks, past the 4,194,304 budget.
                     for (uint32_t a = 0x80000000u; a < 0x80200000u; a += 4) (void)c->read32(a);
                     for (uint32_t a = 0x1F800000u; a < 0x1F800400u; a += 4) (void)c->read32(a);
                     for (uint32_t a = 0x1F800000u; a < 0x1F800400u; a += 4) c->write32(a, c->read32(a));
                     for (uint32_t a = 0x80000000u; a < 0x80200000u; a += 4) c->write32(a, c->read32(a));
                   }}),
    [](const ::testing::TestParamInfo<PoisonCase>& info) { return std::string(info.param.name); });

// ---- the shard file ------------------------------------------------------------------

void golden_function(CPUState* ctx) {
  const uint32_t w = ctx->read32(ctx->gpr[kA1]);
  ctx->write16(ctx->gpr[kA2], 0xBEEF);
  for (uint32_t r = 1; r <= 15; r++) ctx->gpr[r] = 0xA0000000u + r;
  ctx->gpr[24] = 0xA0000018u;
  ctx->gpr[25] = w;
  ctx->hi = 0x00004849u;
  ctx->lo = 0x00004C4Fu;
  psx_advance_cycles(300);
}

TEST_F(DataShardTest, ShardFileHasTheDocumentedBytes) {
  const uint32_t key = 0x80123450u;
  psx_write_word(0x80001000u, 0x44332211u);
  ctx_.gpr[kA0] = 1;
  ctx_.gpr[kA1] = 0x80001000u;
  ctx_.gpr[kA2] = 0x1F800010u;
  ctx_.gpr[kA3] = 0xDEADBEEFu;
  ASSERT_EQ(call(&ctx_, key, golden_function), 0);
  // CRC-32 of 11 22 33 44 from zlib and from a gzip trailer: 0x77F29DD1.
  std::vector<uint8_t> got;
  ASSERT_TRUE(kestrom_read_file((folder() / "80123450_77F29DD1.dss").string(), &got));
  const std::vector<uint8_t> want = {
      0x50, 0x44, 0x53, 0x31,                          // "PDS1"
      0x50, 0x34, 0x12, 0x80,                          // key
      0x2C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 300 cycles
      0x01, 0x00, 0x00, 0x00,                          // one read range
      0x01, 0x00, 0x00, 0x00,                          // one write range
      0x04, 0x00, 0x00, 0x00,                          // 4 input bytes
      0x02, 0x00, 0x00, 0x00,                          // 2 output bytes
      0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,  // a0, a1
      0x10, 0x00, 0x80, 0x1F, 0xEF, 0xBE, 0xAD, 0xDE,  // a2, a3
      // r1 to r15
      0x01, 0x00, 0x00, 0xA0, 0x02, 0x00, 0x00, 0xA0, 0x03, 0x00, 0x00, 0xA0, 0x04, 0x00, 0x00, 0xA0,
      0x05, 0x00, 0x00, 0xA0, 0x06, 0x00, 0x00, 0xA0, 0x07, 0x00, 0x00, 0xA0, 0x08, 0x00, 0x00, 0xA0,
      0x09, 0x00, 0x00, 0xA0, 0x0A, 0x00, 0x00, 0xA0, 0x0B, 0x00, 0x00, 0xA0, 0x0C, 0x00, 0x00, 0xA0,
      0x0D, 0x00, 0x00, 0xA0, 0x0E, 0x00, 0x00, 0xA0, 0x0F, 0x00, 0x00, 0xA0,
      0x18, 0x00, 0x00, 0xA0,  // r24
      0x11, 0x22, 0x33, 0x44,  // r25
      0x49, 0x48, 0x00, 0x00,  // HI
      0x4F, 0x4C, 0x00, 0x00,  // LO
      0x00, 0x10, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // read range: RAM offset 0x1000, 4 bytes
      0x11, 0x22, 0x33, 0x44,                          // its bytes as first read
      0x10, 0x00, 0x20, 0x00, 0x02, 0x00, 0x00, 0x00,  // write range: scratchpad offset 0x10, 2 bytes
      0xEF, 0xBE,                                      // its bytes
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(files().size(), 1u);
}

TEST_F(DataShardTest, RangesAreMaximalRunsAcrossTouchedPages) {
  // Reads of 8 bytes each side of a page boundary, and one far away.
  auto fn = [](CPUState* ctx) {
    for (uint32_t a = 0x80003FF8u; a < 0x80004008u; a += 4) (void)ctx->read32(a);
    (void)ctx->read16(0x80007000u);
  };
  const uint32_t key = 0x80123460u;
  ASSERT_EQ(call(&ctx_, key, fn), 0);
  const std::vector<fs::path> all = files();
  ASSERT_EQ(all.size(), 1u);
  std::vector<uint8_t> got;
  ASSERT_TRUE(kestrom_read_file(all[0].string(), &got));
  ASSERT_EQ(got.size(), 124u + 16 + 18);
  auto u32 = [&](size_t at) { return got[at] | got[at + 1] << 8 | got[at + 2] << 16 | (uint32_t)got[at + 3] << 24; };
  EXPECT_EQ(u32(16), 2u);
  EXPECT_EQ(u32(20), 0u);
  EXPECT_EQ(u32(24), 18u);
  EXPECT_EQ(u32(124), 0x3FF8u);
  EXPECT_EQ(u32(128), 16u);
  EXPECT_EQ(u32(132), 0x7000u);
  EXPECT_EQ(u32(136), 2u);
}

TEST(DataShardInit, NestedFoldersAreCreated) {
  TempDir dir;
  const std::string base = (dir.path() / "a" / "b").string();
  ds_init(base.c_str(), "GAME");
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / "GAME" / "datashards"));
  ds_init(nullptr, "OTHER");
  ds_init(base.c_str(), nullptr);
  EXPECT_FALSE(fs::exists(dir.path() / "a" / "b" / "OTHER"));
}

TEST(DataShardInit, NameTooLongForTheFolderKeepsNoFiles) {
  TempDir dir;
  const std::string base = dir.path().string() + "/" + std::string(1100, 'x');
  ds_init(base.c_str(), "GAME");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DataShardStats, FieldsInOrder) {
  const std::string s = stats();
  const char* names[] = {"enabled",      "enters",        "replays",         "captures_armed", "captures_ok",
                         "captures_poisoned", "verify_fail", "shards",        "bytes_replayed", "cyc_credited",
                         "recording",    "last_key",      "last_poison_key", "poison_mmio",    "poison_dma",
                         "poison_thread", "poison_budget", "poison_stale"};
  size_t at = 0;
  for (const char* n : names) {
    const size_t found = s.find(std::string("\"") + n + "\":", at);
    ASSERT_NE(found, std::string::npos) << n;
    at = found;
  }
  EXPECT_NE(s.find("\"last_key\":\"0x"), std::string::npos);
}

}  // namespace
