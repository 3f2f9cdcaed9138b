// The overlay cache on disk: which shard files the scan indexes, the
// interface preflight and its marker, the refusal of shards other users
// could have written, the lazy index of their manifests' functions, the hint
// at shards built for another tag, the inventory, and the path rules.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "overlay/overlay_abi.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_posix.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_path_canon.h"
#include "overlay/overlay_refusals.h"
#include "tests/overlay/overlay_test_cache.h"

namespace fs = std::filesystem;

namespace {

// A manifest of one function. The F line gives the entry address and a CRC, the R line the start
// and length of a range, all in hexadecimal: here four bytes at 80010000.
const std::string kOneFn = "F 80010000 0\nR 80010000 4\n";

// The names come in index order and are not sorted, so comparing the vector also checks which
// index each file got.
std::vector<std::string> indexed_names(void) {
  std::vector<std::string> names;
  for (int i = 0; i < overlay_cache_index_count(); i++)
    names.push_back(fs::path(overlay_cache_index_entry(i)->path).filename().string());
  return names;
}

// The name is spelled out here. If the marker were renamed, the checks that it exists would fail,
// but the checks that it is absent would still pass, so keep it in step.
std::string marker_of(const std::string& folder) { return folder + "/.abi_00000015.ok"; }

// The inventory prints to a FILE, so a temporary file carries the text back into a string.
std::string inventory_text(void) {
  std::FILE* f = std::tmpfile();
  overlay_cache_print_inventory(f);
  // Moves back to the start; a stream also needs a repositioning between writing and reading.
  std::rewind(f);
  std::string text;
  // c is an int so that EOF stays distinct from a byte of value 0xFF.
  for (int c; (c = std::fgetc(f)) != EOF;) text += (char)c;
  std::fclose(f);
  return text;
}

// The back end is a folder level of its own, and the configuration hash is padded to eight digits:
// 0x0012abcd becomes gc0012abcd.
TEST(OverlayCache, FoldersFollowTheLayout) {
  overlay_cache_configure("/c", "GAME", 0x0012abcdu);
  char dir[256];
  overlay_cache_codegen_dir("gcc", dir, sizeof dir);
  EXPECT_STREQ(dir, "/c/GAME/gcc/linux-x64/cg10_a4319b6f_gc0012abcd_f0");
  overlay_cache_codegen_dir("tcc", dir, sizeof dir);
  EXPECT_STREQ(dir, "/c/GAME/tcc/linux-x64/cg10_a4319b6f_gc0012abcd_f0");
  EXPECT_STREQ(overlay_loader_arch_abi(), "linux-x64");
}

// Of six files put into the two folders besides the manifests, three are indexed. The gcc folder
// is numbered before the tcc folder, and the region printed is the address at the start of the
// file name.
TEST(OverlayCache, InventoryListsEveryShardWithRegionAndFunctions) {
  TestCache cache;
  const std::string lib = test_shard_library();
  cache.put_shard("gcc", "80010000_00000001.so", lib, "F 80010000 0\nR 80010000 8\nF 80010004 0\nR 80010004 4\n");
  cache.put_file(cache.folder("gcc") + "/80010000_00000001.resident", "# kestrom bios resident shard v1\n");
  cache.put_shard("gcc", "80020000_00000002.so", lib, "F 80020000 0\n");  // no range: invalid manifest
  cache.put_shard("tcc", "80030000_00000003_0000000A.so", lib, "F 80030000 0\nR 80030000 4\n");
  cache.put_file(cache.folder("gcc") + "/notes.txt", "not a shard");
  cache.put_shard("gcc", "80040000_00000004.SO", lib, kOneFn);  // upper-case suffix: not a shard
  cache.scan();
  EXPECT_EQ(inventory_text(),
            "overlay cache scan: 3 shared library file(s) indexed [arch=linux-x64]\n"
            "  [0] 80010000_00000001.so (region=0x80010000, functions=2, BIOS-resident)\n"
            "  [1] 80020000_00000002.so (region=0x80020000, functions=0)\n"
            "  [2] 80030000_00000003_0000000A.so (region=0x80030000, functions=1)\n");
  const CacheIndexEntry* gcc = overlay_cache_index_entry(0);
  EXPECT_EQ(gcc->rank, OVERLAY_RANK_GCC);
  // Taken from the digits after the underscore: 00000001 gives 1.
  EXPECT_EQ(gcc->name_hash, 1u);
  EXPECT_EQ(gcc->manifest_read, 1);
  EXPECT_EQ(gcc->manifest_count, 2);
  // The shard with the invalid manifest keeps its place in the index, but its manifest does not
  // count as read and it lists no functions.
  EXPECT_EQ(overlay_cache_index_entry(1)->manifest_read, 0);
  EXPECT_EQ(overlay_cache_index_entry(2)->rank, OVERLAY_RANK_TCC);
  // Both folders are marked although one manifest in the gcc folder is invalid: the marker stands
  // for the interface check of the libraries, not for their manifests.
  EXPECT_TRUE(fs::exists(marker_of(cache.folder("gcc"))));
  EXPECT_TRUE(fs::exists(marker_of(cache.folder("tcc"))));
}

TEST(OverlayCache, StaleShardIsRefusedKeptOnDiskAndCheckedAgainNextScan) {
  TestCache cache;
  cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), kOneFn);
  const std::string stale = cache.put_shard("gcc", "80050000_00000005.so", stale_shard_library(), kOneFn);
  cache.scan();
  // Two shards were checked in one folder, one refused and one kept, and the message gives both
  // counts and the folder.
  const std::string expected = "abi preflight: rejected 1 stale DLL(s), kept 1 in " + cache.folder("gcc");
  EXPECT_EQ(indexed_names(), std::vector<std::string>{"80010000_00000001.so"});
  EXPECT_STREQ(overlay_loader_last_msg(), expected.c_str());
  EXPECT_TRUE(fs::exists(stale)) << "no shard file is deleted";
  // One refused shard withholds the marker from the whole folder, which is why the next scan
  // checks it again.
  EXPECT_FALSE(fs::exists(marker_of(cache.folder("gcc"))));

  cache.rescan();  // the last message was cleared: only a second preflight sets it again
  EXPECT_STREQ(overlay_loader_last_msg(), expected.c_str());
  EXPECT_EQ(indexed_names(), std::vector<std::string>{"80010000_00000001.so"});
  EXPECT_FALSE(fs::exists(marker_of(cache.folder("gcc"))));
}

// A refused file is reported once, in one line naming it and the reason, and
// rescans pass over it and over the files that passed (nothing is loaded
// again) until it changes.
TEST(OverlayCache, ARefusedShardIsReportedOnceAndSkippedUntilItChanges) {
  TestCache cache;
  const std::string good = cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), kOneFn);
  const std::string stale = cache.put_shard("gcc", "80050000_00000005.so", stale_shard_library(), kOneFn);
  // Verdicts are remembered between scans, so they are cleared first; otherwise a remembered
  // refusal could silence the line expected below.
  overlay_file_verdicts_reset();
  const std::string line = "kestrom: overlay: " + stale + " was built for interface " +
                           std::to_string(OVERLAY_ABI_VERSION - 1) + ", this build loads " +
                           std::to_string(OVERLAY_ABI_VERSION) + "; it stays interpreted\n";
  ::testing::internal::CaptureStderr();
  // Both verdicts come out of this scan: the stale shard is refused with its one line and the good
  // one passes without output.
  cache.scan();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
  EXPECT_EQ(overlay_file_verdict(stale.c_str()), OVERLAY_FILE_REFUSED);
  EXPECT_EQ(overlay_file_verdict(good.c_str()), OVERLAY_FILE_PASSED);

  ::testing::internal::CaptureStderr();
  cache.rescan();
  // The rescan still leaves the stale shard out, but says nothing, because its refusal was already
  // reported.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(indexed_names(), std::vector<std::string>{"80010000_00000001.so"});

  // Replaced (a new file under the same name): checked and reported again.
  cache.put_shard("gcc", "80050000_00000005.so.new", stale_shard_library(), "");
  // The rename puts a different file under the old path in one step. The temporary name does not
  // end in .so, so it would not be taken for a shard.
  fs::rename(stale + ".new", stale);
  // Already unknown before a scan has run: the verdict belongs to the file that was checked, not
  // merely to its path.
  EXPECT_EQ(overlay_file_verdict(stale.c_str()), OVERLAY_FILE_UNKNOWN);
  ::testing::internal::CaptureStderr();
  cache.rescan();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
}

// A manifest that breaks the grammar leaves its shard out with one line.
TEST(OverlayCache, ARefusedManifestIsReportedOnce) {
  TestCache cache;
  cache.put_shard("gcc", "80020000_00000002.so", test_shard_library(), "F 80020000 0\nR 80020000 0\n");
  const std::string ranges = cache.folder("gcc") + "/80020000_00000002.ranges";
  overlay_file_verdicts_reset();
  ::testing::internal::CaptureStderr();
  // Scan and rescan share one capture, so a second report would double the text and fail the
  // comparison.
  cache.scan();
  cache.rescan();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "kestrom: overlay: manifest " + ranges +
                " refused: line 2: an R line of length 0; it is not read further\n");
  // Entry 0 still exists: the file stays in the cache index and just contributes no functions.
  EXPECT_EQ(overlay_cache_index_entry(0)->manifest_count, 0);
}

// The number of times path was opened since the watch began (or the last
// count), as the kernel saw it.
class OpenWatch {
 public:
  // fd_ is declared before wd_ and so is initialized first, which the watch call relies on.
  // IN_NONBLOCK lets the reads in opens() end when the queue is empty instead of waiting for the
  // next event.
  explicit OpenWatch(const std::string& path)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), wd_(inotify_add_watch(fd_, path.c_str(), IN_OPEN)) {}
  ~OpenWatch() { close(fd_); }
  // Must be checked before counting: with a failed watch, opens() would return 0 and look like a
  // file nobody opened.
  bool ok() const { return fd_ >= 0 && wd_ >= 0; }
  // Reading an event removes it from the queue, so a call also starts the next count from zero.
  // One read can return several events; the step from one to the next is the fixed header plus the
  // len bytes of name that follow it.
  int opens() {
    int n = 0;
    // Aligned because the bytes are read in place as inotify_event structures.
    alignas(inotify_event) char buf[4096];
    for (ssize_t got; (got = read(fd_, buf, sizeof buf)) > 0;)
      for (ssize_t at = 0; at < got; at += (ssize_t)sizeof(inotify_event) + ((inotify_event*)(buf + at))->len)
        if (((inotify_event*)(buf + at))->mask & IN_OPEN) n++;
    return n;
  }

 private:
  int fd_;
  int wd_;
};

// A manifest that was read and accepted is not opened again by a rescan
// until it changes; then the rescan reads what it now says.
TEST(OverlayCache, AnAcceptedManifestIsReadAgainOnlyWhenItChanges) {
  TestCache cache;
  cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), kOneFn);
  const std::string ranges = cache.folder("gcc") + "/80010000_00000001.ranges";
  overlay_file_verdicts_reset();
  cache.scan();
  // Fatal on failure, since entry 0 is dereferenced further down.
  ASSERT_EQ(overlay_lazy_count(), 1);
  // Set up after the first scan, so the open by which that scan read the manifest is not counted.
  OpenWatch watch(ranges);
  ASSERT_TRUE(watch.ok());
  cache.rescan();
  cache.rescan();
  EXPECT_EQ(watch.opens(), 0);
  EXPECT_EQ(overlay_lazy_count(), 1) << "the remembered functions are indexed again";
  // The functions come from memory here: the manifest was not opened, yet its entry is back after
  // the rescans.
  EXPECT_EQ(overlay_lazy_entry(0)->func.address, 0x80010000u);

  // The watch follows the file itself and not its name, so the manifest has to be rewritten in
  // place for later opens to be seen.
  cache.put_file(ranges, kOneFn + "F 80010100 0\nR 80010100 4\n");
  // Throws away the open caused by the rewrite just above, leaving the next count to the rescan.
  watch.opens();
  cache.rescan();
  EXPECT_EQ(watch.opens(), 1);
  ASSERT_EQ(overlay_lazy_count(), 2);
  EXPECT_EQ(overlay_lazy_entry(1)->func.address, 0x80010100u);
}

// The first scan passes and marks the folder. From then on the marker stands in for the check, so
// a shard added later is indexed by its name.
TEST(OverlayCache, MarkedFolderIsNotLoadedForCheckingAgain) {
  TestCache cache;
  cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), kOneFn);
  cache.scan();
  ASSERT_TRUE(fs::exists(marker_of(cache.folder("gcc"))));
  EXPECT_STREQ(overlay_loader_last_msg(), "");
  // A stale shard published into the marked folder is not loaded by the scan.
  cache.put_shard("gcc", "80050000_00000005.so", stale_shard_library(), kOneFn);
  cache.rescan();
  // Both files are indexed, unlike in the unmarked folder of the stale shard test, where the same
  // library is refused.
  EXPECT_EQ(indexed_names(), (std::vector<std::string>{"80010000_00000001.so", "80050000_00000005.so"}));
  EXPECT_STREQ(overlay_loader_last_msg(), "");
}

// A marker on an empty folder would let shards that arrive later skip the preflight, so passing
// requires at least one shard.
TEST(OverlayCache, FolderWithoutShardsGetsNoMarker) {
  TestCache cache;
  fs::create_directories(cache.folder("gcc"));
  cache.scan();
  EXPECT_EQ(overlay_cache_index_count(), 0);
  EXPECT_FALSE(fs::exists(marker_of(cache.folder("gcc"))));
}

TEST(OverlayCache, GroupWritableShardIsRefused) {
  TestCache cache;
  cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), kOneFn);
  // Mode 0775 sets the group write bit (020), which alone is enough for the refusal; the library
  // itself is the good one.
  const std::string open = cache.put_shard("gcc", "80070000_00000007.so", test_shard_library(), kOneFn, 0775);
  cache.scan();
  EXPECT_EQ(indexed_names(), std::vector<std::string>{"80010000_00000001.so"});
  // A refusal over file modes withholds the marker just as a stale interface does.
  EXPECT_FALSE(fs::exists(marker_of(cache.folder("gcc"))));
  EXPECT_TRUE(fs::exists(open));
}

TEST(OverlayLibrary, OpensOnlyWhatNoOtherUserCouldHaveWritten) {
  TestCache cache;
  const std::string good = cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), "");
  // 0664 lets the group write and 0646 lets others write, so the two files test the two bits
  // separately.
  const std::string group = cache.put_shard("gcc", "80020000_00000002.so", test_shard_library(), "", 0664);
  const std::string other = cache.put_shard("gcc", "80030000_00000003.so", test_shard_library(), "", 0646);
  char why[256] = "";
  void* lib = psx_overlay_posix_library_open(good.c_str(), why, sizeof why);
  ASSERT_NE(lib, nullptr) << why;
  EXPECT_NE(psx_overlay_posix_library_symbol(lib, "overlay_abi"), nullptr);
  // A missing export is reported as null, so a caller can ask for an optional symbol.
  EXPECT_EQ(psx_overlay_posix_library_symbol(lib, "no_such_export"), nullptr);
  psx_overlay_posix_library_close(lib);

  for (const std::string& path : {group, other}) {
    // Emptied before each open, so a reason left by the previous path cannot satisfy the checks
    // below.
    why[0] = '\0';
    EXPECT_EQ(psx_overlay_posix_library_open(path.c_str(), why, sizeof why), nullptr) << path;
    EXPECT_NE(std::string(why).find("writable by group or others"), std::string::npos) << why;
    EXPECT_NE(std::string(why).find(path), std::string::npos) << why;
  }
  // A folder others may write to taints every shard in it.
  ASSERT_EQ(chmod(cache.folder("gcc").c_str(), 0777), 0);
  why[0] = '\0';
  EXPECT_EQ(psx_overlay_posix_library_open(good.c_str(), why, sizeof why), nullptr);
  // The message names the folder with links resolved, so the expected path is resolved too; a
  // temporary folder may be reached through a link.
  EXPECT_NE(std::string(why).find(fs::canonical(cache.folder("gcc")).string()), std::string::npos) << why;
  EXPECT_EQ(psx_overlay_posix_library_open((cache.folder("gcc") + "/absent.so").c_str(), why, sizeof why), nullptr);
}

// Anyone who may write a folder between the cache root and a shard may
// replace the shard: every folder from the root down is checked.
TEST(OverlayLibrary, AFolderOthersMayWriteAnywhereBelowTheRootRefusesTheShard) {
  // One folder at a time is opened to others while the shard file keeps its good mode, so each
  // refusal can be traced to that single folder.
  TestCache cache;
  const std::string good = cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), "");
  // Sets the root at which the walk over the folders begins. The paths below are built from its
  // canonical form because the refusal names canonical paths.
  overlay_cache_configure(cache.cache_dir().c_str(), kTestGame, kTestConfigHash);
  const std::string root = fs::canonical(cache.cache_dir()).string();
  // These are the four levels above the shard's own folder, from the root through game and back
  // end to linux-x64. The innermost folder is covered by the test before.
  const std::vector<std::string> folders = {root, root + "/" + kTestGame, root + "/" + kTestGame + "/gcc",
                                            root + "/" + kTestGame + "/gcc/linux-x64"};
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    char why[768] = "";
    void* lib = psx_overlay_posix_library_open(good.c_str(), why, sizeof why);
    EXPECT_EQ(lib, nullptr);
    // lib is expected to be null here, so close has to accept null.
    psx_overlay_posix_library_close(lib);
    EXPECT_EQ(std::string(why), "not trusted: " + folder +
                                    " is writable by group or others (mode 777); it stays interpreted");
    // Restored before the next pass; otherwise the folder nearer the root would still be writable
    // and the message could name it instead.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  }
  // With the modes restored the same file opens, which shows that the refusals came from the
  // folders and not from the shard.
  char why[768] = "";
  void* lib = psx_overlay_posix_library_open(good.c_str(), why, sizeof why);
  EXPECT_NE(lib, nullptr) << why;
  psx_overlay_posix_library_close(lib);
}

// The library loaded is the open file that was checked, not whatever the
// path names by the time it is loaded; libraries opened one after another
// through reused descriptors each stay themselves.
TEST(OverlayLibrary, TheCheckedOpenFileIsTheOneLoaded) {
  TestCache cache;
  const std::string current = cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), "");
  const std::string stale = cache.put_shard("gcc", "80020000_00000002.so", stale_shard_library(), "");
  overlay_cache_configure(cache.cache_dir().c_str(), kTestGame, kTestConfigHash);
  // Asks the loaded library itself for its interface number, which tells the good build from the
  // stale one. A missing export gives -1, which matches neither expected number.
  auto abi_of = [](void* lib) {
    void* sym = psx_overlay_posix_library_symbol(lib, OVERLAY_EXPORT_ABI);
    return sym != nullptr ? reinterpret_cast<OverlayAbiFn>(sym)() : -1;
  };
  // Closing a library can free its descriptor number for the next open, and then both have the
  // same /proc/self/fd name. A loader that recognized a library by that name could hand back the
  // previous one; the second round also covers opening the good library after the stale one.
  for (int round = 0; round < 2; round++) {
    // The reason is optional: a null buffer of size 0 is accepted.
    void* a = psx_overlay_posix_library_open(current.c_str(), nullptr, 0);
    ASSERT_NE(a, nullptr);
    struct link_map* map = nullptr;
    // The link map holds the name under which the dynamic loader opened the library.
    ASSERT_EQ(dlinfo(a, RTLD_DI_LINKMAP, &map), 0);
    // rfind with position 0 is a prefix test: it returns 0 only if the name starts with the text.
    // The descriptor path shows that the load went through the open file.
    EXPECT_EQ(std::string(map->l_name).rfind("/proc/self/fd/", 0), 0u) << map->l_name;
    EXPECT_EQ(abi_of(a), OVERLAY_ABI_VERSION);
    psx_overlay_posix_library_close(a);
    void* b = psx_overlay_posix_library_open(stale.c_str(), nullptr, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(abi_of(b), OVERLAY_ABI_VERSION - 1);
    psx_overlay_posix_library_close(b);
  }
}

TEST(OverlayCache, OtherTagHintNamesWhereTheShardsAre) {
  TestCache cache;
  // Has the same layout as a real tag but another configuration hash, so its folder lies beside
  // the one this build reads.
  const std::string other_tag = "cg10_a4319b6f_gc99999999_f0";
  cache.put_shard("tcc", "80010000_00000001.so", test_shard_library(), kOneFn, 0755, other_tag);
  fs::create_directories(cache.folder("gcc", "cg09_00000000_gc00000000_f0"));  // empty: no hint
  ::testing::internal::CaptureStderr();
  cache.scan();
  // The rescan finds the same mismatch again; sharing one capture with the scan proves that the
  // hint is printed once.
  cache.rescan();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(overlay_cache_index_count(), 0);
  // Printed too, once: the hint is not left to the debug server alone.
  EXPECT_EQ(err, "kestrom: overlay: OVERLAY CACHE HASH MISMATCH: this build reads tcc/" + std::string(kTestTag) +
                     " but the shards are under " + cache.folder("tcc", other_tag) +
                     "; they stay interpreted until the compile command builds for this build's configuration\n");
  // The last message has its own, longer wording, so the two texts are checked separately.
  const std::string expected = "*** OVERLAY CACHE HASH MISMATCH: this build reads tcc/" + std::string(kTestTag) +
                               " but shards exist under tcc/" + other_tag +
                               ". The autocompile is writing to a DIFFERENT codegen/config hash than this runtime "
                               "reads -> ALL overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's "
                               "--recompiler/--runtime-include to match THIS build's framework.";
  EXPECT_EQ(std::string(overlay_loader_last_msg()), expected.substr(0, 255)) << "the last message holds 255 characters";
}

TEST(OverlayCache, RescanAppendsNewFilesAndKeepsIndexes) {
  TestCache cache;
  cache.put_shard("gcc", "80020000_00000002.so", test_shard_library(), "F 80020000 0\nR 80020000 4\n");
  cache.scan();
  ASSERT_EQ(overlay_cache_index_count(), 1);
  // Sorts before the file already indexed, so a rescan that sorted or rebuilt the list would move
  // the first file from index 0 to 1.
  cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), kOneFn);
  cache.rescan();
  // Lazy entries refer to their file by cache index, so renumbering files would attach functions
  // to the wrong shard.
  EXPECT_EQ(indexed_names(), (std::vector<std::string>{"80020000_00000002.so", "80010000_00000001.so"}));
  // The appended file's function joins the lazy index as well, and the first file's function is
  // not entered twice.
  EXPECT_EQ(overlay_lazy_count(), 2);
}

TEST(OverlayCache, LazyIndexChainsByAddressFileAndPage) {
  TestCache cache;
  // First file: 0x80010000 over pages 16 and 17 (its second range lies in
  // page 17 too) and 0x80012000 in page 18. Second file: the same entry
  // written in physical form, one word in page 16.
  cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(),
                  "F 80010000 AAAA\nR 80010000 1800\nR 80011C00 10\nF 80012000 BBBB\nR 80012000 4\n");
  // The F line says 00010000 while the R line says 80010000: both forms name the same memory and
  // may be mixed in one manifest.
  cache.put_shard("gcc", "80010000_00000002.so", test_shard_library(), "F 00010000 CCCC\nR 80010000 4\n");
  cache.scan();
  // Entries are numbered in reading order: 0 and 1 from the first file, 2 from the second.
  ASSERT_EQ(overlay_lazy_count(), 3);
  EXPECT_EQ(overlay_lazy_overflow(), 0);
  const LazyManifestEntry* e0 = overlay_lazy_entry(0);
  EXPECT_EQ(e0->cache_index, 0);
  EXPECT_EQ(e0->func.crc, 0xAAAAu);
  EXPECT_EQ(e0->match, 255);
  EXPECT_EQ(overlay_lazy_entry(2)->cache_index, 1);
  // Written as 00010000 in the manifest, but stored in the 0x80000000 form.
  EXPECT_EQ(overlay_lazy_entry(2)->func.address, 0x80010000u);

  int32_t found[4] = {-1, -1, -1, -1};
  // The query may be physical too: 0x00010000 finds both entries stored as 0x80010000.
  ASSERT_EQ(overlay_lazy_find_address(0x00010000u, found, 4), 2);
  EXPECT_EQ(found[0], 2) << "newest first";
  EXPECT_EQ(found[1], 0);
  ASSERT_EQ(overlay_lazy_find_address(0x80012000u, found, 4), 1);
  EXPECT_EQ(found[0], 1);
  // Lies inside the first function's range but is no entry: this lookup matches entry addresses,
  // not ranges.
  EXPECT_EQ(overlay_lazy_find_address(0x80010004u, found, 4), 0);

  // A file's chain starts at its last function and runs back to its first: 1, then 0, then -1 for
  // the end.
  EXPECT_EQ(overlay_lazy_file_head(0), 1);
  EXPECT_EQ(overlay_lazy_entry(1)->next_same_file, 0);
  EXPECT_EQ(overlay_lazy_entry(0)->next_same_file, -1);
  EXPECT_EQ(overlay_lazy_file_head(1), 2);

  int32_t page[4] = {-1, -1, -1, -1};
  // Pages are 4 KiB: 0x10000 / 0x1000 = 16. The range of 0x1800 bytes ends at 0x11800, so entry 0
  // is listed under pages 16 and 17. Entries of a page come oldest first here, unlike in the
  // address lookup.
  ASSERT_EQ(overlay_lazy_page_entries(16, page, 4), 2);
  EXPECT_EQ(page[0], 0);
  EXPECT_EQ(page[1], 2);
  ASSERT_EQ(overlay_lazy_page_entries(17, page, 4), 1) << "linked once per page";
  EXPECT_EQ(page[0], 0);
  ASSERT_EQ(overlay_lazy_page_entries(18, page, 4), 1);
  EXPECT_EQ(page[0], 1);
  EXPECT_EQ(overlay_lazy_page_entries(19, page, 4), 0);

  EXPECT_EQ(overlay_exact_entry_test(0x00010000u), 1);
  EXPECT_EQ(overlay_exact_entry_test(0x00012000u), 1);
  EXPECT_EQ(overlay_exact_entry_test(0x00010004u), 0);
  // Not on a word boundary. It must not be rounded down to 0x00010000, which is an entry.
  EXPECT_EQ(overlay_exact_entry_test(0x00010002u), 0);
}

TEST(OverlayCache, IndexStopsAt4096FilesWithAMessage) {
  TestCache cache;
  const std::string dir = cache.folder("gcc");
  fs::create_directories(dir);
  // The shard files below are empty and could not be loaded, so without the marker the preflight
  // would refuse them.
  cache.put_file(marker_of(dir), "");  // the folder passed its preflight: names are all the scan reads
  char name[32];
  // Runs to 4096 inclusive, which makes 4097 files, one more than the index holds.
  for (uint32_t i = 0; i <= 4096; i++) {
    std::snprintf(name, sizeof name, "%08X_00000001.so", 0x80010000u + 4 * i);
    cache.put_file(dir + "/" + name, "");
  }
  cache.scan();
  EXPECT_EQ(overlay_cache_index_count(), 4096);
  // The entries follow the order of the names: number 4095 is 0x80010000 + 4 * 4095 = 0x80013FFC,
  // and the file for 0x80014000 is the one left out.
  EXPECT_STREQ(fs::path(overlay_cache_index_entry(4095)->path).filename().c_str(), "80013FFC_00000001.so");
  const std::string expected = "*** CACHE INDEX FULL (4096): further DLLs in " + dir +
                               " are being IGNORED — their regions will run interpreted. Raise CACHE_IDX_CAP.";
  // Cut to the length of the message buffer without its terminator. substr counts bytes, and the
  // dash in the text takes more than one.
  EXPECT_EQ(std::string(overlay_loader_last_msg()), expected.substr(0, 255));
}

// Three manifests of the most functions a shard can have (32,768 each):
// the lazy index holds 65,536 and overflows in the third.
TEST(OverlayCache, LazyIndexOverflowsAfter65536Functions) {
  TestCache cache;
  char line[64];
  for (uint32_t m = 0; m < 3; m++) {
    std::string manifest;
    for (uint32_t i = 0; i < 32768; i++) {
      // The three blocks of addresses do not overlap: they start at 0x80010000, 0x80030000 and
      // 0x80050000, so no function is a duplicate of another.
      const uint32_t a = 0x80010000u + 4 * (32768 * m + i);
      std::snprintf(line, sizeof line, "F %08X 0\nR %08X 4\n", a, a);
      manifest += line;
    }
    // The buffer is reused for the file name, giving 80010000_00000001.so, 80020000_00000002.so
    // and 80030000_00000003.so. This order makes the last manifest the one that finds the index
    // full.
    std::snprintf(line, sizeof line, "800%u0000_0000000%u.so", m + 1, m + 1);
    cache.put_shard("gcc", line, test_shard_library(), manifest);
  }
  cache.scan();
  // The first two manifests fill it exactly: 2 * 32768 = 65536.
  EXPECT_EQ(overlay_lazy_count(), 65536);
  EXPECT_EQ(overlay_lazy_overflow(), 1);
  EXPECT_EQ(overlay_cache_index_entry(2)->manifest_count, 32768);
  // The third manifest was read in full, but none of its functions found room; the two counts keep
  // these facts apart.
  EXPECT_EQ(overlay_cache_index_entry(2)->indexed_count, 0);
  // The first function of the third still got its entry bit before the
  // index ran out.
  EXPECT_EQ(overlay_exact_entry_test(0x00010000u + 4 * 65536), 1);
}

TEST(OverlayCache, BiosResidentMarkerIsReadFromItsFirst255Bytes) {
  TestCache cache;
  // The library itself is not created: the answer depends on the marker file beside the path,
  // found by replacing .so with .resident.
  const std::string shard = cache.folder("gcc") + "/80010000_00000001.so";
  fs::create_directories(cache.folder("gcc"));
  const std::string marker = cache.folder("gcc") + "/80010000_00000001.resident";
  // Thirty bytes long, so 225 bytes of padding end it at byte 255 and 226 push its last byte out
  // of reach.
  const std::string text = "kestrom bios resident shard v1";
  struct Case {
    std::string content;
    int resident;
  };
  const Case cases[] = {
      {text, 1},
      {std::string(225, '#') + text, 1},  // ends at byte 255
      {std::string(226, '#') + text, 0},  // its last byte is the 256th
      {"kestrom bios resident shard v2", 0},
  };
  for (const Case& c : cases) {
    // Rewrites the same marker for each case, so an answer remembered from the case before would
    // show up here.
    cache.put_file(marker, c.content);
    EXPECT_EQ(overlay_cache_bios_resident(shard.c_str()), c.resident) << c.content.size();
  }
  fs::remove(marker);
  EXPECT_EQ(overlay_cache_bios_resident(shard.c_str()), 0);
  EXPECT_EQ(overlay_cache_bios_resident((cache.folder("gcc") + "/80010000_00000001.dll").c_str()), 0);
}

// ---- paths -------------------------------------------------------------------------

// Linux file names tell letter case apart and "\\" is an ordinary character
// in them: paths compare byte for byte.
TEST(OverlayPaths, ComparisonAndComponents) {
  EXPECT_EQ(cache_path_equal("/a/B/c.so", "/a/B/c.so"), 1);
  EXPECT_EQ(cache_path_equal("/a/B/c.so", "/a/b/c.so"), 0);
  EXPECT_EQ(cache_path_equal("/a/b/c.so", "\\a\\b\\c.so"), 0);
  // A trailing slash makes the paths differ; nothing is normalized before the comparison.
  EXPECT_EQ(cache_path_equal("/a/b", "/a/b/"), 0);
  EXPECT_EQ(cache_path_equal("/a/b", "/a/c"), 0);
  EXPECT_EQ(path_component_eq("/x/gcc/y", "gcc"), 1);
  // Repeated and trailing slashes do not hide a component.
  EXPECT_EQ(path_component_eq("//x//gcc/", "gcc"), 1);
  EXPECT_EQ(path_component_eq("/x/GCC/y", "gcc"), 0);
  EXPECT_EQ(path_component_eq("/x\\gcc\\y", "gcc"), 0);
  EXPECT_EQ(path_component_eq("/x/gccx/y", "gcc"), 0);
  // The name is matched against single components, so one that contains a slash cannot match.
  EXPECT_EQ(path_component_eq("/x/y", "x/y"), 0);
}

// Slashes at the end of the root are ignored, and the path must go on with a slash after it:
// /r/cachex/y.so shares the letters of /r/cache but is not under it. The root is not under itself,
// and a root of / holds absolute paths but not relative ones.
TEST(OverlayPaths, UnderTheRoot) {
  struct Case {
    const char* root;
    const char* path;
    int under;
  };
  const Case cases[] = {
      {"/r/cache", "/r/cache/g/x.so", 1},  {"/r/cache//", "/r/cache/x.so", 1}, {"/R/Cache", "/r/cache/x.so", 0},
      {"/r/cache", "/r/CACHE/x.so", 0},    {"/r/cache", "/r/cachex/y.so", 0},  {"/r/cache", "/r/cache", 0},
      {"/r/cache", "/r", 0},               {"/", "/anything", 1},              {"//", "/x", 1},
      {"/", "relative", 0},                {"/r/cache", "\\r\\cache\\x.so", 0}, {"/r/cache", "/r/cache\\x.so", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(overlay_path_under_root(c.root, c.path), c.under) << c.root << " " << c.path;
}

TEST(OverlayPaths, CanonicalPathsResolveLinksAndFolders) {
  TempDir dir;
  const std::string real = dir.file("real");
  fs::create_directories(real + "/sub");
  kestrom_write_file(real + "/sub/f.so", std::string("x"));
  fs::create_directory_symlink(real, dir.file("link"));
  const std::string canon_real = fs::canonical(real).string();
  char buf[1024];
  // Goes through the link and a .. step, so both have to be resolved to reach the real path.
  ASSERT_EQ(overlay_path_canonicalize((dir.file("link") + "/sub/../sub/f.so").c_str(), buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), canon_real + "/sub/f.so");
  ASSERT_EQ(overlay_path_canonicalize(dir.file("link").c_str(), buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), canon_real);
  EXPECT_EQ(overlay_path_canonicalize(dir.file("missing").c_str(), buf, sizeof buf), 0);
  EXPECT_EQ(overlay_path_canonicalize(real.c_str(), buf, canon_real.size()), 0) << "no room for the terminator";
  // The exact fit: the path plus one byte for its terminator.
  EXPECT_EQ(overlay_path_canonicalize(real.c_str(), buf, canon_real.size() + 1), 1);
  EXPECT_EQ(overlay_path_canonicalize_handle(-1, buf, sizeof buf), 0);
  EXPECT_EQ(overlay_path_canonicalize(real.c_str(), buf, 1), 0);

  // The cache root is taken canonically: a cache named through a link holds
  // the files under its real folder.
  overlay_cache_configure(dir.file("link").c_str(), kTestGame, kTestConfigHash);
  EXPECT_EQ(overlay_cache_root_contains((canon_real + "/sub/f.so").c_str()), 1);
  // The root was resolved but the path asked about is compared as given, so callers must pass
  // canonical paths even when both go through the same link.
  EXPECT_EQ(overlay_cache_root_contains((dir.file("link") + "/sub/f.so").c_str()), 0);
  // A folder that does not exist has no canonical form, which leaves the cache without a root.
  overlay_cache_configure(dir.file("missing").c_str(), kTestGame, kTestConfigHash);
  EXPECT_EQ(overlay_cache_root_contains((canon_real + "/sub/f.so").c_str()), 0) << "no root, nothing accepted";
}

}  // namespace
