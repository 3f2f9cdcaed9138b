// Published shards, the load freeze, the rescan, advance mapping and the
// all-or-nothing rule when the candidate table runs short.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "overlay/overlay_cache.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_image_warm.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_path_canon.h"
#include "overlay/overlay_publish.h"
#include "overlay/overlay_shard_load.h"
#include "tests/overlay/overlay_test_cache.h"

namespace fs = std::filesystem;

namespace {

// Manifest text for the test shards: an F line gives a function's address, and the R line after it
// gives a code range as start and length. The second text describes three functions 0x100 apart,
// each with a range of 8, so that a load can need more than one candidate slot.
const std::string kOneFn = "F 80010000 0\nR 80010000 8\n";
const std::string kThreeFn = "F 80010000 0\nR 80010000 8\nF 80010100 0\nR 80010100 8\nF 80010200 0\nR 80010200 8\n";

// Test time in milliseconds, moved by hand. It is atomic so that a test can change it while
// another thread reads it through test_ticks.
std::atomic<uint64_t> s_now_ms{0};
uint64_t test_ticks(void) { return s_now_ms.load(); }

// Starts the loader on the test cache; advance mapping off unless asked.
void start_loader(const TestCache& cache, bool warm = false) {
  // The variable has to be set before the init below, which acts on it. It is overwritten each
  // time, so a value left by an earlier test does not carry over. A freeze left on is lifted too,
  // since it would block commits and rescans.
  setenv("PSX_OVERLAY_IMAGE_WARM", warm ? "1" : "0", 1);
  overlay_loader_set_load_freeze(0);
  overlay_loader_init(cache.cache_dir().c_str(), kTestGame, kTestConfigHash);
}

// Gives an empty string when the path cannot be canonicalised, so the unfilled buffer is never
// read.
std::string canonical(const std::string& path) {
  char buf[1024];
  return overlay_path_canonicalize(path.c_str(), buf, sizeof buf) ? std::string(buf) : std::string();
}

// Gives each test its own cache plus a real library with a manifest outside the cache root, so a
// refusal there cannot be put down to a missing file. The loader is not started here: a test that
// puts its shard before the start finds it indexed, while one that puts it afterwards needs a
// publication or a rescan.
struct Publish : ::testing::Test {
  TestCache cache;
  std::string outside_dir;
  std::string outside_shard;
  void SetUp() override {
    // A folder beside the cache (inside the scratch folder, outside the root).
    outside_dir = fs::path(cache.cache_dir()).parent_path().string() + "/outside";
    fs::create_directories(outside_dir);
    fs::permissions(outside_dir, fs::perms(0755));
    outside_shard = outside_dir + "/80010000_00000009.so";
    fs::copy_file(test_shard_library(), outside_shard);
    cache.put_file(outside_dir + "/80010000_00000009.ranges", kOneFn);
  }
};

TEST_F(Publish, PreparedShardCommitsOnTheMainThread) {
  start_loader(cache);
  const std::string path = cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), kOneFn);
  PreparedShard* shard = nullptr;
  // Prepare runs on a second thread and commit on this one. The join finishes the write to shard
  // before it is read below, so no lock is needed.
  std::thread([&] { shard = overlay_loader_prepare_published(path.c_str()); }).join();
  ASSERT_NE(shard, nullptr);
  EXPECT_EQ(std::string(shard->path), canonical(path));
  EXPECT_NE(shard->handle, nullptr);
  EXPECT_EQ(overlay_loader_commit_published(shard), 1);
  EXPECT_TRUE(overlay_loader_path_loaded(canonical(path).c_str()));
  // The same file published again is loaded already.
  EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(path.c_str())), 0);
  // Still one: the repeated publication did not register the function a second time.
  EXPECT_EQ(overlay_candidate_count(), 1);
}

TEST_F(Publish, PrepareRefusesPathsOutsideTheCacheOrNotNamingAShard) {
  start_loader(cache);
  const std::string folder = fs::path(cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), kOneFn))
                                 .parent_path()
                                 .string();
  // The link has a well-formed shard name and leads to a real library, so only resolving it shows
  // that it leaves the root.
  fs::create_symlink(outside_shard, folder + "/80010000_00000002.so");
  fs::copy_file(test_shard_library(), folder + "/shard.so");
  struct Row {
    const char* name;
    std::string path;
  };
  // The first path begins with the text of the cache root, so a plain prefix comparison would let
  // it through; it has to be resolved before it is compared.
  const std::vector<Row> rows = {
      {"a .. component leading out of the root", cache.cache_dir() + "/../outside/80010000_00000009.so"},
      {"a link inside the cache to a file outside", folder + "/80010000_00000002.so"},
      {"not a shard file name", folder + "/shard.so"},
      {"no such file", folder + "/80010000_00000003.so"},
      {"empty path", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(overlay_loader_prepare_published(row.path.c_str()), nullptr);
  }
  // Null is checked apart from the rows because they hold std::string, which cannot represent it.
  EXPECT_EQ(overlay_loader_prepare_published(nullptr), nullptr);
}

// Linux tells letter case apart: a folder whose name differs from the root's
// only in case is another folder, outside the root. The refusal says so.
TEST_F(Publish, AFolderNamedLikeTheRootInOtherCaseIsOutsideIt) {
  start_loader(cache);
  const fs::path upper = fs::path(cache.cache_dir()).parent_path() / "CACHE";
  const std::string folder = (upper / kTestGame / "gcc" / "linux-x64" / kTestTag).string();
  fs::create_directories(folder);
  // Walks from the shard's folder up to and including CACHE and stops at the scratch folder above
  // it. Each level gets mode 0755 whatever the umask was when it was created.
  for (fs::path p = folder; p != upper.parent_path(); p = p.parent_path()) fs::permissions(p, fs::perms(0755));
  const std::string shard = folder + "/80010000_00000001.so";
  fs::copy_file(test_shard_library(), shard);
  cache.put_file(folder + "/80010000_00000001.ranges", kOneFn);
  ::testing::internal::CaptureStderr();
  PreparedShard* prepared = overlay_loader_prepare_published(shard.c_str());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(prepared, nullptr);
  // Passes null when the refusal worked. If the expectation above failed, the test is still
  // running and this hands the record back.
  overlay_loader_discard_prepared(prepared);
  EXPECT_NE(err.find("kestrom: overlay: publication refused: " + canonical(shard) + " is not under the cache root " +
                     canonical(cache.cache_dir()) + "\n"),
            std::string::npos)
      << err;
  EXPECT_FALSE(overlay_loader_path_loaded(canonical(shard).c_str()));
}

TEST_F(Publish, CommitRefusesARecordWhosePathNowResolvesOutside) {
  start_loader(cache);
  // The file name matches the one in the outside folder, so after the swap below the same path
  // still leads to an existing library.
  const std::string path = cache.put_shard("gcc", "80010000_00000009.so", test_shard_library(), kOneFn);
  PreparedShard* shard = overlay_loader_prepare_published(path.c_str());
  ASSERT_NE(shard, nullptr);
  // The folder is swapped for a link to a folder outside the root holding a
  // file of the same name.
  const fs::path folder = fs::path(path).parent_path();
  // The rename frees the folder's name for the link. The prepared record keeps its old path, which
  // now resolves outside the root, so commit has to check again and cannot rely on what prepare
  // found.
  fs::rename(folder, folder.string() + ".old");
  fs::create_directory_symlink(outside_dir, folder);
  EXPECT_EQ(overlay_loader_commit_published(shard), 0);
  EXPECT_EQ(overlay_loader_loaded_path_count(), 0);
  EXPECT_EQ(overlay_candidate_count(), 0);
}

TEST_F(Publish, TheLoadFreezeBlocksCommitAndRescan) {
  start_loader(cache);
  const std::string path = cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), kOneFn);
  overlay_loader_set_load_freeze(1);
  EXPECT_EQ(overlay_loader_load_frozen(), 1);
  // Covers prepare and commit together under the freeze: 0 says that nothing was loaded, whichever
  // of the two declined.
  EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(path.c_str())), 0);
  overlay_loader_rescan();
  EXPECT_EQ(overlay_cache_index_count(), 0);  // the new file is not seen yet
  overlay_loader_set_load_freeze(0);
  overlay_loader_rescan();
  EXPECT_EQ(overlay_cache_index_count(), 1);
  // The result is 1, not the 0 given for a file already loaded, so the rescan only indexed this
  // shard and did not load it.
  EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(path.c_str())), 1);
}

TEST_F(Publish, RescanPreloadsNewBiosResidentShards) {
  start_loader(cache);
  const std::string path = cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), kOneFn);
  // Cutting the three characters of ".so" puts the marker beside the library under the same base
  // name. With it, the rescan alone loads the shard; nothing here publishes it or asks for it.
  cache.put_file(path.substr(0, path.size() - 3) + ".resident", "kestrom bios resident shard v1");
  overlay_loader_rescan();
  EXPECT_TRUE(overlay_loader_path_loaded(path.c_str()));
  EXPECT_EQ(overlay_candidate_count(), 1);
}

TEST_F(Publish, AdvanceMappingMapsSmallTextRegionShardsAfterTheDelay) {
  const std::string small = cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), kOneFn);
  std::string nine;
  for (int i = 0; i < 9; i++) nine += "F 8001" + std::to_string(1000 + i) + "0 0\nR 8001" + std::to_string(1000 + i) + "0 8\n";
  const std::string big = cache.put_shard("gcc", "80010000_00000002.so", test_shard_library(), nine);
  const std::string elsewhere = cache.put_shard("gcc", "80020000_00000003.so", test_shard_library(),
                                                "F 80020000 0\nR 80020000 8\n");
  s_now_ms = 1000;
  // The clock goes in before the loader starts, because the delay is counted from the time read at
  // the start.
  overlay_image_warm_set_clock(test_ticks);
  // The counter runs on across tests in one process, so only its growth from here is compared.
  const int32_t loaded0 = g_overlay_image_warm_loaded.load();
  start_loader(cache, true);  // earliest start: 1000 + 5000 ms
  EXPECT_EQ(overlay_image_warm_state(overlay_cache_index_find(small.c_str())), WARM_QUEUED);
  EXPECT_EQ(overlay_image_warm_state(overlay_cache_index_find(big.c_str())), WARM_IDLE);
  EXPECT_EQ(overlay_image_warm_state(overlay_cache_index_find(elsewhere.c_str())), WARM_IDLE);
  EXPECT_EQ(g_overlay_image_warm_pending.load(), 1);
  // One millisecond short of 1000 + 5000 = 6000, so the shard must still be queued.
  s_now_ms = 5999;  // not yet
  EXPECT_EQ(overlay_image_warm_state(overlay_cache_index_find(small.c_str())), WARM_QUEUED);
  s_now_ms = 6000;
  // Waiting comes after the clock has reached 6000 and before the state is read, so that the
  // mapping has finished by then.
  overlay_image_warm_wait_idle();
  EXPECT_EQ(overlay_image_warm_state(overlay_cache_index_find(small.c_str())), WARM_MAPPED);
  EXPECT_EQ(g_overlay_image_warm_loaded.load() - loaded0, 1);
  // Loading the file on demand releases the advance mapping.
  overlay_image_warm_release(overlay_cache_index_find(small.c_str()));
  EXPECT_EQ(overlay_image_warm_state(overlay_cache_index_find(small.c_str())), WARM_IDLE);
  // The clock setting outlives the test; null takes the test clock out again for the tests that
  // follow.
  overlay_image_warm_set_clock(nullptr);
}

TEST_F(Publish, ACancelledAdvanceMappingIsNeverMapped) {
  const std::string small = cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), kOneFn);
  s_now_ms = 0;
  overlay_image_warm_set_clock(test_ticks);
  const int32_t loaded0 = g_overlay_image_warm_loaded.load();
  start_loader(cache, true);
  const int ci = overlay_cache_index_find(small.c_str());
  ASSERT_EQ(overlay_image_warm_state(ci), WARM_QUEUED);
  overlay_image_warm_cancel(ci);
  EXPECT_EQ(overlay_image_warm_state(ci), WARM_CANCELLED);
  // The start was at 0, so the 5000 ms delay is now over and only the cancellation can keep the
  // shard from being mapped.
  s_now_ms = 5000;
  overlay_image_warm_wait_idle();
  EXPECT_EQ(overlay_image_warm_state(ci), WARM_CANCELLED);
  EXPECT_EQ(g_overlay_image_warm_loaded.load(), loaded0);
  overlay_image_warm_set_clock(nullptr);
}

TEST_F(Publish, AdvanceMappingCanBeSwitchedOff) {
  for (const char* value : {"0", "no", "N"}) {
    SCOPED_TRACE(value);
    const std::string small = cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), kOneFn);
    setenv("PSX_OVERLAY_IMAGE_WARM", value, 1);
    // Calls the init directly because start_loader would overwrite the variable with its own "0"
    // or "1".
    overlay_loader_init(cache.cache_dir().c_str(), kTestGame, kTestConfigHash);
    EXPECT_EQ(overlay_image_warm_enabled(), 0);
    EXPECT_EQ(overlay_image_warm_state(overlay_cache_index_find(small.c_str())), WARM_IDLE);
  }
}

// Fills the candidate table up to free slots left.
void fill_candidates(int free) {
  // Registers one and the same function again and again; each repeat takes a slot of its own. The
  // loop ends only because every registration raises the count. With free = 2 and a table of 32768
  // it stops at 32766.
  ManifestFunction f{};
  f.address = 0x80100000u;
  f.valid = 1;
  f.range_count = 1;
  f.range_start[0] = 0x80100000u;
  f.range_len[0] = 4;
  while (overlay_candidate_count() < kCandidateCap - free) overlay_candidate_register(f, nullptr, f.address, 0, 0);
}

TEST_F(Publish, ALibraryWithoutRoomForAllItsFunctionsRegistersNone) {
  start_loader(cache);
  const std::string indexed = cache.put_shard("gcc", "80010000_00000001.so", OVERLAY_TEST_SHARD_MULTI, kThreeFn);
  // The rescan puts the shard in the index before the table is filled, so the refused load has an
  // entry to mark as suppressed.
  overlay_loader_rescan();
  fill_candidates(2);
  const uint64_t dropped0 = overlay_loader_load_stats().cand_overflow;
  EXPECT_EQ(load_one_dll(indexed.c_str(), nullptr), 0);
  EXPECT_EQ(std::string(overlay_loader_last_msg()),
            "*** CANDIDATE TABLE SHORTFALL (32768): suppressing " + indexed +
                " (3 manifest candidates, 2 slots remain); native coverage is falling back to the interpreter");
  EXPECT_EQ(overlay_cache_index_entry(overlay_cache_index_find(indexed.c_str()))->suppressed, 1);
  // The whole library counts as dropped: 3 functions, not just the 1 that exceeds the 2 free
  // slots.
  EXPECT_EQ(overlay_loader_load_stats().cand_overflow - dropped0, 3u);
  EXPECT_EQ(overlay_candidate_count(), kCandidateCap - 2);
  EXPECT_FALSE(overlay_loader_path_loaded(indexed.c_str()));
  // A library outside the cache index is refused at the check of room.
  const std::string other = outside_dir + "/80010000_0000000A.so";
  fs::copy_file(OVERLAY_TEST_SHARD_MULTI, other);
  cache.put_file(outside_dir + "/80010000_0000000A.ranges", kThreeFn);
  // This file has no index entry to suppress, so the message speaks of rejecting the pair. The
  // counter grows by another 3, to 6 in all.
  EXPECT_EQ(load_one_dll(other.c_str(), nullptr), 0);
  EXPECT_EQ(std::string(overlay_loader_last_msg()),
            "*** CANDIDATE TABLE SHORTFALL (32768): rejecting complete " + other +
                " pair (3 manifest candidates); native coverage is falling back to the interpreter");
  EXPECT_EQ(overlay_loader_load_stats().cand_overflow - dropped0, 6u);
  EXPECT_EQ(overlay_candidate_count(), kCandidateCap - 2);
  // Two slots are room for a one-function library.
  const std::string one = cache.put_shard("gcc", "80010000_00000002.so", test_shard_library(), kOneFn);
  overlay_loader_rescan();
  // Needs 1 of the 2 slots, which are still free because neither refused library left a partial
  // registration behind.
  EXPECT_EQ(load_one_dll(one.c_str(), nullptr), 1);
}

}  // namespace
