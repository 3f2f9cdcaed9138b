// Native dispatch of RAM code: validation against live RAM, the exact and
// range phases, remembered misses, self-modification, state restores, the
// native switch, the block list, the probe and calls from the interpreter.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/exec_hooks.h"
#include "core/memory.h"
#include "debug/diag_hooks.h"
#include "host/boot_state.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_irq.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_shard_load.h"
#include "tests/overlay/overlay_dispatch_machine.h"
#include "tests/overlay/overlay_loop_fixture.h"
#include "tests/overlay/shards/shard_cpu.h"

namespace {

// loop(3, 4): v0 = 0, then four times v0 = v0 * 33 + 3: 3, 102, 3369, 111180.
constexpr uint32_t kLoop3x4 = 111180u;
// Indices into gpr. The tagged loop builds also leave their tag in v1, which tells which build
// ran.
constexpr uint32_t kV0 = 2, kV1 = 3;

// Every test starts with the fixture code in RAM and one gcc shard in the cache, not yet loaded:
// the first dispatch that misses loads it and registers its three functions. The code goes in
// after the base set-up, which clears RAM.
class Dispatch : public OverlayMachine {
 protected:
  void SetUp() override {
    OverlayMachine::SetUp();
    overlay_fixture_put_code();
    shard_ = cache_.put_shard("gcc", "00100000_00000001.so", OVERLAY_TEST_SHARD_LOOP, overlay_fixture_manifest());
    start_loader();
  }
  // The candidate registered for a guest entry, -1 when none.
  static int candidate_of(uint32_t entry) {
    // Candidates keep physical addresses, so the segment bits are masked off first: 0x80100000 and
    // 0xA0100000 both look for 0x00100000. With several builds of one entry the lowest index is
    // returned.
    for (int i = 0; i < overlay_candidate_count(); i++)
      if (overlay_candidate_at(i)->entry == (entry & 0x1FFFFFFFu)) return i;
    return -1;
  }
  // The entry must be registered already, since the index is used without a test for -1.
  static int32_t state_of(uint32_t entry) { return overlay_candidate_at(candidate_of(entry))->state; }
  // Counts the full lookups made for the address given to overlay_loader_cps_probe_set. A dispatch
  // answered from a remembered miss does not add to it, which is how the tests tell the two apart.
  static uint64_t probe_count() {
    uint64_t n = 0;
    overlay_loader_cps_probe_get(nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return n;
  }
  std::string shard_;
};

// Shard code is compiled against its own record type but is handed the runtime's CPUState, so it
// finds fields by offset alone. A field moved in one of the two would make shards read or call
// through the wrong slot.
TEST(ShardRecord, GeneratedCodeSeesTheCpuRecordFieldsWhereTheRuntimeKeepsThem) {
  EXPECT_EQ(offsetof(ShardCpu, pc), offsetof(CPUState, pc));
  EXPECT_EQ(offsetof(ShardCpu, read32), offsetof(CPUState, read32));
  EXPECT_EQ(offsetof(ShardCpu, write32), offsetof(CPUState, write32));
}

TEST_F(Dispatch, RunsTheShardWhenLiveRamMatchesAndRecordsTheCall) {
  const uint64_t native0 = overlay_dispatch_stats().disp_native;
  ASSERT_EQ(dispatch(kLoopEntry, 3, 4), 1) << overlay_loader_last_msg();
  EXPECT_EQ(s_ctx.gpr[kV0], kLoop3x4);
  EXPECT_EQ(s_ctx.pc, kReturn) << "the function left pc at ra";
  EXPECT_EQ(overlay_dispatch_stats().disp_native - native0, 1u);
  EXPECT_EQ(overlay_loader_loaded_path_count(), 1) << "loaded on demand at the first miss";
  // Index 0 is the newest record, here the call just made.
  const NativeCallRecord& rec = overlay_native_ring_record(0);
  EXPECT_EQ(rec.address, 0x00100000u);
  EXPECT_EQ(rec.expected_crc, zlib_crc32_words(overlay_fixture_code()[0].words));
  EXPECT_EQ(rec.returned, 1);
  EXPECT_EQ(overlay_loader_get_inprogress(), 0u);
  // Registered valid; the second call takes the page-generation fast path.
  const uint64_t fast0 = overlay_validation_stats().gen_fastpath;
  // Nothing wrote to the code's pages between the two calls, so their generations stand still and
  // the CRC need not be computed again.
  const uint32_t rehash0 = overlay_validation_stats().rehashes;
  ASSERT_EQ(dispatch(kLoopEntry, 3, 4), 1);
  EXPECT_EQ(overlay_validation_stats().gen_fastpath - fast0, 1u);
  EXPECT_EQ(overlay_validation_stats().rehashes, rehash0);
}

TEST_F(Dispatch, OverwrittenCodeTurnsStaleAndRunsAgainOnceTheBytesReturn) {
  ASSERT_EQ(dispatch(kLoopEntry, 3, 4), 1);
  const OverlayValidationStats before = overlay_validation_stats();
  // The store goes through the bus function, so the loader learns that the page changed. The new
  // word differs from the old only in its function field, 0x23 for 0x21, yet that is enough to
  // change the CRC.
  psx_write_word(kLoopEntry + 8, 0x01021023u);  // subu v0, t0, v0 in place of the addu
  EXPECT_EQ(dispatch(kLoopEntry, 3, 4), 0) << "other code: the interpreter runs it";
  EXPECT_EQ(state_of(kLoopEntry), CANDIDATE_STALE);
  EXPECT_EQ(overlay_validation_stats().invalidations - before.invalidations, 1u);
  EXPECT_EQ(overlay_validation_stats().stale_blocked - before.stale_blocked, 1u);
  EXPECT_EQ(dispatch(kLoopEntry, 3, 4), 0);
  psx_write_word(kLoopEntry + 8, 0x01021021u);
  ASSERT_EQ(dispatch(kLoopEntry, 3, 4), 1);
  EXPECT_EQ(s_ctx.gpr[kV0], kLoop3x4);
  EXPECT_EQ(state_of(kLoopEntry), CANDIDATE_VALID);
  EXPECT_EQ(overlay_validation_stats().revalidations - before.revalidations, 1u);
  // Still one: the second refused dispatch found the candidate stale already, and only the step
  // from valid to stale counts.
  EXPECT_EQ(overlay_validation_stats().invalidations - before.invalidations, 1u);
}

// The call that makes the store still finishes natively and returns 1; the ban applies from the
// next dispatch on. Unlike a stale candidate, which comes back when its bytes match, a
// self-modified one stays off whatever its bytes hash to.
TEST_F(Dispatch, ShardCodeStoringIntoItsOwnRangesNeverRunsNativelyAgain) {
  // The stored word equals the one there: the bytes still hash right.
  ASSERT_EQ(dispatch(kSelfModEntry, 0), 1);
  EXPECT_EQ(state_of(kSelfModEntry), CANDIDATE_SELF_MODIFIED);
  EXPECT_EQ(overlay_validation_stats().selfmod, 1u);
  EXPECT_EQ(overlay_candidate_valid_count(), 2) << "three loaded valid, one uncounted";
  EXPECT_EQ(overlay_dispatch_stats().last_write_addr, 0x00100110u);
  EXPECT_EQ(overlay_dispatch_stats().last_write_size, 4u);
  EXPECT_STREQ(overlay_loader_last_msg(), "blacklist self-mod entry 0x00100100 (write 0x00100110)");
  EXPECT_EQ(dispatch(kSelfModEntry, 0), 0);
  // Even a restore that hashes every candidate again keeps it off.
  overlay_watch_invalidate_after_ram_restore();
  EXPECT_EQ(dispatch(kSelfModEntry, 0), 0);
  EXPECT_EQ(state_of(kSelfModEntry), CANDIDATE_SELF_MODIFIED);
}

TEST_F(Dispatch, AfterAStateSaveAndLoadEveryCandidateIsRehashedOnce) {
  ASSERT_EQ(dispatch(kLoopEntry, 3, 4), 1);
  ASSERT_EQ(dispatch(kDataFirstEntry), 1);
  ASSERT_EQ(overlay_candidate_count(), 3);
  uint8_t* image = nullptr;
  size_t len = 0;
  ASSERT_EQ(boot_state_save_buffer(&s_ctx, 0, 0, &image, &len), 1);
  ASSERT_EQ(boot_state_load_buffer(image, len, 0, 0, &s_ctx), 1);
  // The saved image is the caller's to free, and the load no longer needs it.
  std::free(image);
  const uint32_t rehash0 = overlay_validation_stats().rehashes;
  const uint32_t reval0 = overlay_validation_stats().revalidations;
  for (int round = 0; round < 2; round++) {
    EXPECT_EQ(dispatch(kLoopEntry, 3, 4), 1);
    EXPECT_EQ(dispatch(kDataFirstEntry), 1);
  }
  // Three candidates are registered but only the two dispatched ones are hashed: a restore marks
  // them for checking, and the hash waits for the next dispatch. Round one gives 2 rehashes, round
  // two none.
  EXPECT_EQ(overlay_validation_stats().rehashes - rehash0, 2u) << "once each, then the fast path";
  EXPECT_EQ(overlay_validation_stats().revalidations, reval0) << "states stay as they were";
}

// The probe count climbs only when a lookup is really made: 1 for the first miss, still 1 for the
// repeat, then 2, 3 and 4 as each of the three generations moves, and 4 again once the miss is
// remembered anew.
TEST_F(Dispatch, AMissIsRememberedUntilAGenerationMoves) {
  const uint32_t nothing = 0x80180000u;  // above the static image, no code known there
  overlay_loader_cps_probe_set(nothing);
  const uint64_t interp0 = overlay_dispatch_stats().disp_interp;
  EXPECT_EQ(dispatch(nothing), 0);
  EXPECT_EQ(probe_count(), 1u);
  EXPECT_EQ(dispatch(nothing), 0);
  EXPECT_EQ(probe_count(), 1u) << "answered from the memo";
  EXPECT_EQ(overlay_dispatch_stats().disp_interp - interp0, 2u);
  overlay_loader_note_code_write();
  EXPECT_EQ(dispatch(nothing), 0);
  EXPECT_EQ(probe_count(), 2u) << "code was written";
  overlay_loader_bump_generation();
  EXPECT_EQ(dispatch(nothing), 0);
  EXPECT_EQ(probe_count(), 3u) << "a library was loaded";
  // This page is not the one of the missed address: any page turning into dirty code drops the
  // remembered miss.
  dirty_ram_mark_executable_range(0x150000, 4);
  EXPECT_EQ(dispatch(nothing), 0);
  EXPECT_EQ(probe_count(), 4u) << "a page turned dirty code";
  EXPECT_EQ(dispatch(nothing), 0);
  EXPECT_EQ(probe_count(), 4u);
  int32_t outcome = 0, range_count = 0;
  overlay_loader_cps_probe_get(nullptr, nullptr, nullptr, nullptr, &range_count, nullptr, &outcome, nullptr);
  EXPECT_EQ(range_count, -1);
  EXPECT_EQ(outcome, 0);
}

// The counterpart of the test above: three dispatches of the same address make three lookups, with
// no generation moved in between.
TEST_F(Dispatch, AnAddressInTheCleanStaticImageIsNeverRemembered) {
  const uint32_t clean = 0x80050000u;  // below the overlay floor, not dirty
  overlay_loader_cps_probe_set(clean);
  for (int i = 0; i < 3; i++) EXPECT_EQ(dispatch(clean), 0);
  EXPECT_EQ(probe_count(), 3u);
}

TEST_F(Dispatch, ARangeCandidateRunsAtAnAddressInsideItsRanges) {
  overlay_loader_cps_probe_set(kLoopEntry + 4);
  // Entering at the second word skips the instruction that clears v0, so the test clears it to get
  // the same result as a full call.
  s_ctx.gpr[kV0] = 0;
  ASSERT_EQ(dispatch(kLoopEntry + 4, 3, 4), 1) << "found through the page of the address, loaded on demand";
  EXPECT_EQ(s_ctx.gpr[kV0], kLoop3x4);
  EXPECT_EQ(overlay_native_ring_record(0).address, kLoopEntry + 4) << "the record holds the address run";
  uint32_t found = 0;
  // The index starts at -9, which is neither a candidate nor the -1 for none, so a value left
  // unwritten would show.
  int32_t ci = -9, nrange = 0, matched = 0, outcome = 0, inrange = 0;
  overlay_loader_cps_probe_get(nullptr, nullptr, &found, &ci, &nrange, &matched, &outcome, &inrange);
  EXPECT_EQ(found, 0x00100000u);
  EXPECT_EQ(ci, candidate_of(kLoopEntry));
  EXPECT_EQ(nrange, 1);
  EXPECT_EQ(matched, 1);
  EXPECT_EQ(outcome, 2);
  EXPECT_EQ(inrange, 1);
}

// The range phase considers only candidates whose entry is their lowest range start. Here the
// exact entry runs, while addresses just after and just before it miss, unlike the loop's second
// word in the range test.
TEST_F(Dispatch, ACandidateWhoseEntryIsNotItsLowestRangeStartIsFoundOnlyByEntry) {
  ASSERT_EQ(dispatch(kDataFirstEntry), 1);
  EXPECT_EQ(dispatch(kDataFirstEntry + 4), 0);
  EXPECT_EQ(dispatch(kDataFirstEntry - 8), 0);
}

// The loader finds out only by calling: the shard raises g_native_bad_entry and returns. The call
// stays in native_calls_total, but it is taken out of disp_native and counted in disp_interp, and
// the flag is lowered again.
TEST_F(Dispatch, ABadEntryReportedByTheShardIsUndone) {
  ASSERT_EQ(dispatch(kLoopEntry, 3, 4), 1);
  const OverlayDispatchStats before = overlay_dispatch_stats();
  uint64_t bad0 = 0, bad1 = 0;
  overlay_loader_bad_entry_stats(nullptr, nullptr, &bad0);
  EXPECT_EQ(dispatch(kLoopEntry + 8), 0) << "the shard has no block at the third word";
  overlay_loader_bad_entry_stats(nullptr, nullptr, &bad1);
  EXPECT_EQ(bad1 - bad0, 1u);
  EXPECT_EQ(overlay_dispatch_stats().disp_native, before.disp_native);
  EXPECT_EQ(overlay_dispatch_stats().disp_interp - before.disp_interp, 1u);
  EXPECT_EQ(overlay_dispatch_stats().native_calls_total - before.native_calls_total, 1u);
  EXPECT_EQ(g_native_bad_entry, 0);
}

TEST_F(Dispatch, NativeExecutionOffOrABlockedEntryCountsAWouldRun) {
  ASSERT_EQ(dispatch(kLoopEntry, 3, 4), 1);
  const OverlayDispatchStats before = overlay_dispatch_stats();
  // The setter returns the state now in force, with any nonzero value stored as 1, so 5 gives 1
  // below.
  EXPECT_EQ(overlay_loader_set_native_exec(0), 0);
  EXPECT_EQ(dispatch(kLoopEntry, 3, 4), 0);
  EXPECT_EQ(overlay_loader_native_block_hits(), 0u);
  EXPECT_EQ(overlay_loader_set_native_exec(5), 1);
  // The result is the length of the list, so adding an address twice returns 1 both times. Native
  // execution is on again by now, which leaves the list as the only cause of the next refusal.
  EXPECT_EQ(overlay_loader_native_block_add(0x00100000u), 1);
  EXPECT_EQ(overlay_loader_native_block_add(0x00100000u), 1) << "already listed";
  EXPECT_EQ(dispatch(kLoopEntry, 3, 4), 0);
  EXPECT_EQ(overlay_loader_native_block_hits(), 1u);
  // One from the switch and one from the list; only the second is also a block hit.
  EXPECT_EQ(overlay_dispatch_stats().would_run_native - before.would_run_native, 2u);
  EXPECT_EQ(overlay_dispatch_stats().disp_native, before.disp_native);
  overlay_loader_native_block_clear();
  EXPECT_EQ(overlay_loader_native_block_hits(), 0u);
  EXPECT_EQ(dispatch(kLoopEntry, 3, 4), 1);
}

// The registers are set by hand because the dispatch helper enters the loader by another function.
// With a1 at 4 the loop passes four block ends, so the skip counter rises by 4.
TEST_F(Dispatch, AUnitCallFromTheInterpreterSkipsTheShardsInterruptChecks) {
  uint64_t unit0 = 0, unit1 = 0;
  overlay_loader_get_ci_skip_diag(&unit0, nullptr, nullptr, nullptr, nullptr, nullptr);
  s_ctx.pc = 0;
  s_ctx.gpr[4] = 3;
  s_ctx.gpr[5] = 4;
  s_ctx.gpr[31] = kReturn;
  ASSERT_EQ(overlay_loader_call_native(&s_ctx, kLoopEntry), 1) << "a lazily indexed function";
  EXPECT_EQ(s_ctx.gpr[kV0], kLoop3x4);
  overlay_loader_get_ci_skip_diag(&unit1, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(unit1 - unit0, 4u) << "one check per block end, each skipped";
  EXPECT_EQ(g_exec_hooks.overlay_call_depth, 0);
  EXPECT_EQ(overlay_loader_call_native(&s_ctx, 0x80180000u), 0) << "no function known there";
  overlay_loader_set_native_exec(0);
  EXPECT_EQ(overlay_loader_call_native(&s_ctx, kLoopEntry), 0);
  // The switch is shared by the whole process, so it is put back for the tests that follow.
  overlay_loader_set_native_exec(1);
}

TEST_F(Dispatch, TheDiagnosticsReadTheLoaderThroughTheirHooks) {
  ASSERT_EQ(dispatch(kLoopEntry, 3, 4), 1);
  ASSERT_NE(g_diag_hooks.overlay_status, nullptr);
  DiagOverlayStatus s{};
  g_diag_hooks.overlay_status(&s);
  EXPECT_EQ(s.active, 1);
  // One library load registers all three of its functions, hence 3 here beside 1 for loads.
  EXPECT_EQ(s.registered, 3);
  EXPECT_EQ(s.valid_count, 3);
  EXPECT_EQ(s.loads, 1u);
  EXPECT_EQ(s.disp_native, overlay_dispatch_stats().disp_native);
  EXPECT_EQ(s.disp_interp, overlay_dispatch_stats().disp_interp);
  EXPECT_EQ(g_diag_hooks.overlay_inprogress(), 0u);
}

// Two builds of one function, from the gcc and the tcc folder: the gcc one
// runs; when it is stale the tcc one is validated next.
TEST_F(Dispatch, TheGccCandidateRunsBeforeTheTccOneUnlessItIsStale) {
  struct Row {
    const char* what;
    bool gcc_matches;
    uint32_t tag_run;
  };
  const Row rows[] = {{"both match", true, 2}, {"gcc built from other bytes", false, 1}};
  // Nine words, as long as the loop's range: the manifest's size 24 is hexadecimal, 36 bytes. Only
  // the CRC differs, so the gcc candidate registers normally and fails when it is checked against
  // live RAM.
  const std::vector<uint32_t> other = {0x24020001u, 0, 0, 0, 0, 0, 0, 0, 0};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestCache cache;
    char gcc_manifest[96];
    std::snprintf(gcc_manifest, sizeof gcc_manifest, "F %08X %08X\nR %08X 24\n", kLoopEntry,
                  row.gcc_matches ? zlib_crc32_words(overlay_fixture_code()[0].words) : zlib_crc32_words(other),
                  kLoopEntry);
    const std::string tcc = cache.put_shard("tcc", "00100000_00000001.so", OVERLAY_TEST_SHARD_LOOP_TAG1,
                                            overlay_loop_manifest());
    const std::string gcc = cache.put_shard("gcc", "00100000_00000002.so", OVERLAY_TEST_SHARD_LOOP_TAG2, gcc_manifest);
    overlay_loader_init(cache.cache_dir().c_str(), kTestGame, kTestConfigHash);
    ASSERT_EQ(load_one_dll(tcc.c_str(), nullptr), 1);  // the tcc one first: rank, not order, decides
    ASSERT_EQ(load_one_dll(gcc.c_str(), nullptr), 1);
    // Without this the tag left by the row before could pass for this row's result.
    s_ctx.gpr[kV1] = 0;
    ASSERT_EQ(dispatch(kLoopEntry, 3, 4), 1);
    EXPECT_EQ(s_ctx.gpr[kV1], row.tag_run);
    EXPECT_EQ(s_ctx.gpr[kV0], kLoop3x4);
  }
}

TEST(NativeBlockSeed, ReadsAddressesInCNotationWithoutDuplicates) {
  struct Row {
    const char* value;
    std::vector<uint32_t> list;
    const char* message;
  };
  // In the second row 0xA0100000 masks to the address already listed, 0 is dropped, 012 is octal
  // for 10, and the gap between two commas is skipped. Three entries remain of five numbers. The
  // message quotes the text unchanged.
  const Row rows[] = {
      {"0x80100000", {0x00100000u}, "PSX_NATIVE_BLOCK seeded 1 native-block entry from '0x80100000'"},
      {"0x80100000, 0xA0100000\t0 012,,16", {0x00100000u, 10u, 16u},
       "PSX_NATIVE_BLOCK seeded 3 native-block entries from '0x80100000, 0xA0100000\t0 012,,16'"},
  };
  for (const Row& row : rows) {
    // Seeding adds to the list, so each row has to start from an empty one.
    overlay_dispatch_reset();
    overlay_native_block_seed(row.value);
    uint32_t got[64];
    const int n = overlay_loader_native_block_list(got, 64);
    EXPECT_EQ(std::vector<uint32_t>(got, got + n), row.list) << row.value;
    EXPECT_STREQ(overlay_loader_last_msg(), row.message);
  }
  overlay_dispatch_reset();
  std::string many;
  for (int i = 1; i <= 70; i++) many += std::to_string(4 * i) + " ";
  overlay_native_block_seed(many.c_str());
  uint32_t got[80];
  // Seventy different addresses, 4 to 280, are offered and the buffer has room for 80, so 64 is
  // the limit of the list itself. A further add returns -1 and not a length.
  EXPECT_EQ(overlay_loader_native_block_list(got, 80), 64);
  EXPECT_EQ(overlay_loader_native_block_add(0x1234), -1);
  overlay_dispatch_reset();
}

}  // namespace
