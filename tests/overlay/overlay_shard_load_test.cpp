// Loading shard libraries: the export walk, the acceptance checks and
// duplicate pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "overlay/overlay_cache.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_posix.h"
#include "overlay/overlay_shard_load.h"
#include "tests/overlay/overlay_test_cache.h"

namespace {

// The CRC of 0 is no hash of real code. Loading a library by its path takes the manifest's value
// as it stands, so these tests need no guest code in RAM.
const std::string kOneFn = "F 80010000 0\nR 80010000 8\n";
const std::string kThreeFn = "F 80010000 0\nR 80010000 8\nF 80010100 0\nR 80010100 8\nF 80010200 0\nR 80010200 8\n";
// This id has to equal the one built into the pair libraries, or their loads would be refused as a
// mismatch.
const std::string kPair = "P 1122334455667788\n";

// The scan in SetUp sees the cache before the test has added its shards, so the tests that expect
// a load rescan after putting their files in place.
struct ShardLoad : ::testing::Test {
  TestCache cache;
  void SetUp() override {
    overlay_shard_load_reset();
    cache.scan();
  }
};

// The names nm prints for the library's defined dynamic symbols.
std::set<std::string> nm_defined(const std::string& lib) {
  std::set<std::string> names;
  FILE* p = popen(("nm -D --defined-only '" + lib + "'").c_str(), "r");
  // If nm cannot be started the set stays empty, which the caller's check for an empty expectation
  // turns into a failure.
  if (p == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // The name is the last field of a line: "0000000000001119 T func_80010000" yields
    // func_80010000. A line without a space is taken whole.
    const size_t sp = s.rfind(' ');
    names.insert(sp == std::string::npos ? s : s.substr(sp + 1));
  }
  pclose(p);
  return names;
}

// Thirteen characters are the prefix of five plus eight digits, so the seven-digit func_8001030 is
// left out. The digits themselves are not examined.
bool shard_function_name(const std::string& n) { return n.size() == 13 && n.compare(0, 5, "func_") == 0; }

TEST_F(ShardLoad, ExportWalkYieldsTheFunctionNamesNmPrints) {
  for (const std::string lib : {OVERLAY_TEST_SHARD_CURRENT, OVERLAY_TEST_SHARD_MULTI, OVERLAY_TEST_SHARD_PAIR_MULTI}) {
    SCOPED_TRACE(lib);
    const std::string path = cache.put_shard("gcc", "80010000_00000001.so", lib, "");
    std::set<std::string> expected;
    for (const std::string& n : nm_defined(path))
      if (shard_function_name(n)) expected.insert(n);
    // Two empty sets would compare equal, so the test insists on at least one function name.
    ASSERT_FALSE(expected.empty());
    void* handle = psx_overlay_posix_library_open(path.c_str(), nullptr, 0);
    ASSERT_NE(handle, nullptr);
    PsxLibraryExports table;
    ASSERT_TRUE(psx_overlay_posix_library_exports(handle, &table));
    std::set<std::string> walked, all;
    for (unsigned i = 0; i < table.count; i++) {
      const char* name = nullptr;
      void* address = nullptr;
      // Table slots that yield no usable symbol are skipped. The comparison with the full list
      // from nm shows that no defined symbol is lost this way.
      if (!psx_overlay_posix_library_entry(&table, i, &name, &address)) continue;
      all.insert(name);
      // The walk has to give the same address as a lookup by name, not just the right names.
      EXPECT_EQ(address, psx_overlay_posix_library_symbol(handle, name)) << name;
      if (shard_function_name(name)) walked.insert(name);
    }
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(all, nm_defined(path));
    // Closed before the next pass, which puts a different library under the same file name.
    psx_overlay_posix_library_close(handle);
  }
}

TEST_F(ShardLoad, RegistersEachManifestFunctionTheLibraryExports) {
  // Exports: func_80010000, func_80010100, func_80010200, a seven-digit
  // func_8001030 and func_00000000. The manifest lists two of the three.
  const std::string path = cache.put_shard("gcc", "80010000_00000001.so", OVERLAY_TEST_SHARD_MULTI,
                                           "F 80010000 0\nR 80010000 8\nF 80010100 0\nR 80010100 8\n");
  cache.rescan();
  EXPECT_EQ(load_one_dll(path.c_str(), nullptr), 2);
  EXPECT_EQ(overlay_candidate_count(), 2);
  std::vector<uint32_t> entries;
  for (int i = 0; i < overlay_candidate_count(); i++) {
    entries.push_back(overlay_candidate_at(i)->entry);
    EXPECT_EQ(overlay_candidate_at(i)->owner, 0);
    EXPECT_EQ(overlay_candidate_at(i)->rank, 2);  // gcc folder
  }
  // Sorted so that the check does not depend on the order of registration. Entries are kept in
  // physical form: 0x80010000 in the manifest becomes 0x00010000.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<uint32_t>{0x00010000u, 0x00010100u}));
  // The manifest lacks func_8001030 and func_00000000 as well, yet the count is 1 and not 3, so
  // those two names are passed over rather than counted.
  EXPECT_EQ(overlay_loader_load_stats().no_manifest, 1u);  // func_80010200 only
  EXPECT_EQ(std::string(overlay_loader_last_msg()), "loaded " + path + " -> 2 candidates (1 no-manifest)");
  EXPECT_TRUE(overlay_loader_path_loaded(path.c_str()));
  EXPECT_EQ(overlay_loader_owner_count(), 1);
}

TEST_F(ShardLoad, LoadedFunctionsStayEntriesAcrossARescan) {
  const std::string path = cache.put_shard("gcc", "80010000_00000001.so", OVERLAY_TEST_SHARD_MULTI,
                                           "F 80010000 0\nR 80010000 8\nF 80010100 0\nR 80010100 8\n");
  cache.rescan();
  ASSERT_EQ(load_one_dll(path.c_str(), nullptr), 2);
  // The manifest goes away: the scan no longer indexes its functions, but
  // the registered ones are still entries; a function never listed is not.
  std::filesystem::remove(path.substr(0, path.size() - 3) + ".ranges");
  cache.rescan();
  // With no manifest entry left, the positive answers below can come only from the registered
  // candidates.
  EXPECT_EQ(overlay_lazy_count(), 0);
  EXPECT_EQ(overlay_exact_entry_test(0x10000), 1);
  EXPECT_EQ(overlay_exact_entry_test(0x10100), 1);
  // The library does export this function, but it was not in the manifest at load time and so was
  // not registered.
  EXPECT_EQ(overlay_exact_entry_test(0x10200), 0);
}

struct Rejection {
  const char* name;
  const char* library;
  std::string manifest;
  std::string message;  // %s stands for the path (the manifest's for a missing one)
};

// The loader is not reset between rows, so the zero totals after each row also show that none of
// the earlier ones left anything behind.
TEST_F(ShardLoad, RejectedLibrariesRegisterNothing) {
  const std::vector<Rejection> rows = {
      {"no manifest", OVERLAY_TEST_SHARD_CURRENT, "", "no/empty manifest %R — DLL left to interpreter"},
      {"interface number of another build", OVERLAY_TEST_SHARD_STALE, kOneFn,
       "ABI/flavor mismatch in %s: dll=0x14 runtime=0x15 — rejecting without pathname deletion"},
      {"no overlay_init", OVERLAY_TEST_SHARD_NOINIT, kOneFn, "no overlay_init in %s"},
      {"no flush export", OVERLAY_TEST_SHARD_NOFLUSH, kOneFn, "no ABI-v11 cycle flush export in %s"},
      {"manifest function without its export", OVERLAY_TEST_SHARD_CURRENT,
       "F 80010000 0\nR 80010000 8\nF 80010100 0\nR 80010100 8\n",
       "manifest/export mismatch in %s: missing func_80010100 -- rejecting whole DLL"},
      {"pair id in the library only", OVERLAY_TEST_SHARD_PAIR, kOneFn,
       "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)"},
      {"pair id in the manifest only", OVERLAY_TEST_SHARD_CURRENT, kPair + kOneFn,
       "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)"},
      {"different pair ids", OVERLAY_TEST_SHARD_PAIR, "P 1122334455667789\n" + kOneFn,
       "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)"},
  };
  int k = 0;
  for (const Rejection& row : rows) {
    SCOPED_TRACE(row.name);
    char name[40];
    // A fresh name for each row, 80010000_00000100.so and upwards, keeps one row's file apart from
    // the next.
    std::snprintf(name, sizeof name, "80010000_%08X.so", 0x100 + k++);
    const std::string path = cache.put_shard("gcc", name, row.library, row.manifest);
    const std::string ranges = path.substr(0, path.size() - 3) + ".ranges";
    std::string expected = row.message;
    // A message holds one of the two markers, and replacing at a position that was not found would
    // throw, hence the check before each replacement.
    if (expected.find("%s") != std::string::npos) expected.replace(expected.find("%s"), 2, path);
    if (expected.find("%R") != std::string::npos) expected.replace(expected.find("%R"), 2, ranges);
    EXPECT_EQ(load_one_dll(path.c_str(), nullptr), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()), expected);
    EXPECT_EQ(overlay_candidate_count(), 0);
    EXPECT_EQ(overlay_loader_loaded_path_count(), 0);
    EXPECT_EQ(overlay_loader_owner_count(), 0);
    EXPECT_TRUE(std::filesystem::exists(path));  // never deleted
  }
}

// Both files have the same library, id and manifest. The second is recorded as a loaded path, but
// the candidates and their owner remain those of the first.
TEST_F(ShardLoad, SecondCopyOfAPairIsAnAlias) {
  const std::string manifest = kPair + kThreeFn;
  const std::string first = cache.put_shard("gcc", "80010000_00000001.so", OVERLAY_TEST_SHARD_PAIR_MULTI, manifest);
  const std::string second = cache.put_shard("gcc", "80010000_00000002.so", OVERLAY_TEST_SHARD_PAIR_MULTI, manifest);
  cache.rescan();
  EXPECT_EQ(load_one_dll(first.c_str(), nullptr), 3);
  EXPECT_EQ(overlay_loader_load_stats().loaded_pairs, 1);
  // The result -1 sets a duplicate apart from a refusal, which gives 0, and from a load, which
  // gives the number of new candidates.
  EXPECT_EQ(load_one_dll(second.c_str(), nullptr), -1);
  EXPECT_EQ(std::string(overlay_loader_last_msg()),
            "validated duplicate overlay pair in " + second + " -- reusing canonical candidate bundle");
  EXPECT_EQ(overlay_loader_load_stats().pair_aliases, 1u);
  EXPECT_EQ(overlay_candidate_count(), 3);
  EXPECT_EQ(overlay_loader_owner_count(), 1);
  EXPECT_TRUE(overlay_loader_path_loaded(second.c_str()));
  EXPECT_EQ(overlay_loader_loaded_path_count(), 2);
}

// The id and the library are the same in both files; only the manifest differs. Sharing an id is
// therefore not enough to be an alias, and the second file registers its one listed function under
// an owner of its own.
TEST_F(ShardLoad, APairWithOtherContentIsNoAlias) {
  const std::string first = cache.put_shard("gcc", "80010000_00000001.so", OVERLAY_TEST_SHARD_PAIR_MULTI,
                                            kPair + kThreeFn);
  const std::string second = cache.put_shard("gcc", "80010000_00000002.so", OVERLAY_TEST_SHARD_PAIR_MULTI,
                                             kPair + "F 80010000 1\nR 80010000 8\n");
  cache.rescan();
  EXPECT_EQ(load_one_dll(first.c_str(), nullptr), 3);
  EXPECT_EQ(load_one_dll(second.c_str(), nullptr), 1);  // the CRC differs
  EXPECT_EQ(overlay_loader_load_stats().pair_aliases, 0u);
  EXPECT_EQ(overlay_loader_owner_count(), 2);
}

uint64_t s_fake_ticks = 0;
uint64_t fake_counter(void) { return s_fake_ticks += 2500; }  // 2,500 ticks per reading

// The expected time holds only if a load reads the counter exactly twice. Readings of 2500 and
// 5000 differ by 2500 ticks, which at 1,000,000 ticks per second is 2500 microseconds; one more
// reading in between would make it 5000.
TEST_F(ShardLoad, LoadTimesComeFromTheCounter) {
  overlay_loader_set_counter(fake_counter, 1000000);  // a microsecond per tick
  const std::string path = cache.put_shard("gcc", "80010000_00000001.so", OVERLAY_TEST_SHARD_CURRENT, kOneFn);
  cache.rescan();
  EXPECT_EQ(load_one_dll(path.c_str(), nullptr), 1);
  // The fake is withdrawn as soon as the load is over, so that later loads are not timed by it.
  overlay_loader_set_counter(nullptr, 0);
  const OverlayLoadStats s = overlay_loader_load_stats();
  EXPECT_EQ(s.load_last_us, 2500u);
  EXPECT_EQ(s.load_total_us, 2500u);
  // After a single load the last, the total and the longest time are all the same.
  EXPECT_EQ(s.load_max_us, 2500u);
}

}  // namespace
