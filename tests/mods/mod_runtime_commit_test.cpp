// The runtime mod state's initialisation, commit and netplay clear, driven
// through stores written by the tests; digests from sha256sum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "tests/mods/manifest_test_util.h"

namespace {

using namespace KestromV4;
namespace fs = std::filesystem;

using Sectors = std::vector<uint32_t>;

// A feature-style package for `game` whose one feature is on by default,
// holding `entries` ([[patch]] or [[overlay]] tables of feature "f"). A
// package with overlays names the exact disc.
std::string package(const std::string& id, const std::string& game, const std::string& entries,
                    const std::string& disc_sha = "") {
  return "format_version = 4\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"" + game +
         "\"\n" + (disc_sha.empty() ? "" : "disc_sha256 = \"" + disc_sha + "\"\n") +
         "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n" + entries;
}

std::string disc_write(const char* target, uint64_t offset, const std::string& expected, const std::string& replace) {
  return "[[patch]]\nfeature = \"f\"\ntarget = \"" + std::string(target) + "\"\noffset = " + std::to_string(offset) +
         "\nexpected = \"" + expected + "\"\nreplace = \"" + replace + "\"\n";
}

std::string overlay(const char* target, uint64_t offset, const std::string& file, const std::string& sha,
                    const std::string& stock_sha = "") {
  return "[[overlay]]\nfeature = \"f\"\ntarget = \"" + std::string(target) + "\"\noffset = " + std::to_string(offset) +
         "\nfile = \"" + file + "\"\nsha256 = \"" + sha + "\"\n" +
         (stock_sha.empty() ? "" : "expected_sha256 = \"" + stock_sha + "\"\n");
}

Sectors sectors_of(const ModSectorIndex& index) {
  Sectors out;
  for (const auto& [sector, entries] : index) out.push_back(sector);
  return out;
}

std::string read_text(const fs::path& path) {
  std::vector<uint8_t> bytes;
  if (!kestrom_read_file(path.string(), &bytes)) return "(missing)";
  return std::string(bytes.begin(), bytes.end());
}

class RuntimeCommit : public testing::Test {
 protected:
  fs::path root() const { return dir_.path() / "mods"; }
  std::string disc() const { return dir_.file("disc.bin"); }

  void SetUp() override { write_disc(std::string(3 * 2352, '\0')); }

  void write_disc(const std::string& bytes) const { ASSERT_TRUE(kestrom_write_file(disc(), bytes)); }

  // Installs a package whose folder also holds `files` (name, bytes).
  void install(const std::string& id, const std::string& text,
               const std::vector<std::pair<std::string, std::string>>& files = {}) const {
    mtest::store_manifest(root(), id, "1.0.0", text);
    for (const auto& [name, bytes] : files)
      EXPECT_TRUE(kestrom_write_file((root() / "packages" / id / "1.0.0" / name).string(), bytes));
  }

  void initialize() {
    std::string error = "untouched";
    ASSERT_TRUE(mod_runtime_initialize(root(), "GAME", 0x80010000u, dir_.file("main.exe"), &error)) << error;
    EXPECT_EQ("untouched", error);
  }

  TempDir dir_;
};

// An overlay is listed under every sector its payload touches, in units of
// the target's sector size; a disc write under the sector of its address.
TEST_F(RuntimeCommit, IndexesListEverySectorAnEntryTouches) {
  struct Row {
    const char* target;
    uint64_t offset;
    size_t length;
    Sectors sectors;
  };
  const Row rows[] = {
      {"disc_raw", 2351, 2354, {0, 1, 2}},
      {"disc_raw", 2351, 2353, {0, 1}},
      {"disc_raw", 2352, 1, {1}},
      {"disc_user", 2047, 2, {0, 1}},
      {"disc_user", 4096, 2048, {2}},
  };
  for (const Row& row : rows) {
    const std::string payload(row.length, '\x5A');
    install("ov",
            package("ov", "GAME", overlay(row.target, row.offset, "p.bin", mtest::sha256sum_of_text(payload)),
                    mtest::sha256sum_of_file(disc())),
            {{"p.bin", payload}});
    initialize();
    std::string error;
    ASSERT_TRUE(mod_runtime_commit(disc(), &error)) << error;
    const RuntimeMods& mods = state();
    const bool raw = std::string(row.target) == "disc_raw";
    EXPECT_EQ(row.sectors, sectors_of(raw ? mods.raw_overlay_index : mods.user_overlay_index))
        << row.target << " " << row.offset << "+" << row.length;
    EXPECT_TRUE((raw ? mods.user_overlay_index : mods.raw_overlay_index).empty());
  }

  install("ov", package("ov", "GAME",
                        disc_write("disc_raw", 4704, "00", "01") + disc_write("disc_user", 4095, "00", "02") +
                            disc_write("disc_raw", 4705, "00", "03")));
  initialize();
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc(), &error)) << error;
  const RuntimeMods& mods = state();
  EXPECT_EQ((ModSectorIndex{{2, {0, 2}}}), mods.raw_write_index);
  EXPECT_EQ((ModSectorIndex{{1, {1}}}), mods.user_write_index);
  EXPECT_TRUE(mods.raw_overlay_index.empty());
}

// The disc is fingerprinted when its path is first committed; the same path
// again keeps that digest even when the file has changed since.
TEST_F(RuntimeCommit, ADiscPathIsFingerprintedOnce) {
  initialize();
  const std::string first = mtest::sha256sum_of_file(disc());
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc(), &error)) << error;
  const std::string plan = mtest::sha256sum_of_text("source_disc=" + first + "\n");
  EXPECT_EQ(plan, mod_runtime_fingerprint());
  EXPECT_EQ(first, state().disc_sha256);

  write_disc("another image");
  ASSERT_TRUE(mod_runtime_commit(disc(), &error)) << error;
  EXPECT_EQ(plan, mod_runtime_fingerprint());

  const std::string other = dir_.file("other.bin");
  ASSERT_TRUE(kestrom_write_file(other, std::string("another image")));
  ASSERT_TRUE(mod_runtime_commit(other, &error)) << error;
  EXPECT_EQ(mtest::sha256sum_of_text("source_disc=" + mtest::sha256sum_of_text("another image") + "\n"),
            mod_runtime_fingerprint());
  // An executable that cannot be read leaves its digest empty.
  EXPECT_TRUE(state().exe_sha256.empty());
}

// A failed commit changes the preview and the error only: the active plan,
// its indexes and the main-executable step stay. Several resolution errors
// are joined by one line feed.
TEST_F(RuntimeCommit, AFailedCommitKeepsTheActivePlan) {
  install("good", package("good", "GAME", disc_write("disc_raw", 4704, "00", "01")));
  install("x", package("x", "OTHER", ""));
  install("y", package("y", "OTHER", ""));
  // x and y are switched off, so they need not target this game.
  ASSERT_TRUE(kestrom_write_file((root() / "state.toml").string(),
                                 std::string("format_version = 2\n"
                                             "[[feature]]\npackage_id = \"x\"\nid = \"f\"\nenabled = false\n"
                                             "[[feature]]\npackage_id = \"y\"\nid = \"f\"\nenabled = false\n")));
  initialize();
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc(), &error)) << error;
  RuntimeMods& mods = state();
  const std::string fingerprint = mod_runtime_fingerprint();
  const ModSectorIndex writes = mods.raw_write_index;
  ASSERT_EQ((ModSectorIndex{{2, {0}}}), writes);
  mods.main_exe_outcome = ModMainExeOutcome::kApplied;

  mods.manager.selections.erase("x");
  mods.manager.selections.erase("y");
  EXPECT_FALSE(mod_runtime_commit(disc(), &error));
  EXPECT_EQ(
      "package does not target this game/image: x\n"
      "package does not target this game/image: y",
      error);
  EXPECT_EQ(error, mods.last_error);
  EXPECT_FALSE(mods.preview.ok);
  EXPECT_TRUE(mods.active.ok);
  EXPECT_EQ(fingerprint, mod_runtime_fingerprint());
  EXPECT_EQ(writes, mods.raw_write_index);
  EXPECT_EQ(ModMainExeOutcome::kApplied, mods.main_exe_outcome);
}

// Overlays that name the stock bytes they cover are compared with the disc
// at commit; one that does not name them never is.
TEST_F(RuntimeCommit, StockOverlayRangesAreChecked) {
  std::string image(3 * 2352, '\0');
  image.replace(100, 4, "STOK");
  write_disc(image);
  const std::string payload = "MODS";
  const std::string sha = mtest::sha256sum_of_text(payload);
  const std::string stock = mtest::sha256sum_of_text("STOK");
  const std::string disc_sha = mtest::sha256sum_of_file(disc());
  struct Row {
    uint64_t offset;
    std::string stock_sha;
    std::string error;
  };
  const uint64_t past_end = 3 * 2352;
  const Row rows[] = {
      {100, stock, ""},
      {100, mtest::sha256sum_of_text("stok"), "ov/f: stock overlay range checksum failed"},
      // Past the end of the image: only a comparison would read there.
      {past_end, "", ""},
      {past_end, stock, "overlay expected range exceeds stock image"},
  };
  for (const Row& row : rows) {
    install("ov", package("ov", "GAME", overlay("disc_raw", row.offset, "p.bin", sha, row.stock_sha), disc_sha),
            {{"p.bin", payload}});
    initialize();
    std::string error;
    EXPECT_EQ(row.error.empty(), mod_runtime_commit(disc(), &error)) << row.stock_sha;
    EXPECT_EQ(row.error, error);
    EXPECT_EQ(row.error.empty(), state().active.ok);
  }
}

// A clear for netplay empties the plan and its indexes but keeps the
// selections and state.toml; before initialisation commit and clear do
// nothing and succeed.
TEST_F(RuntimeCommit, NetplayClearAndUninitialisedRuntime) {
  install("good", package("good", "GAME", disc_write("disc_user", 10, "00", "01")));
  initialize();
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc(), &error)) << error;
  const std::string saved = read_text(root() / "state.toml");
  EXPECT_NE("(missing)", saved);
  mod_runtime_enable_disc_patches();

  error = "stale";
  testing::internal::CaptureStdout();
  EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
  EXPECT_EQ("kestrom: mods cleared for netplay (vanilla session)\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ("", error);
  const RuntimeMods& mods = state();
  EXPECT_TRUE(mods.raw_write_index.empty() && mods.user_write_index.empty() && mods.raw_overlay_index.empty() &&
              mods.user_overlay_index.empty());
  EXPECT_FALSE(mods.active.ok);
  EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
  EXPECT_FALSE(mods.disc_patches_enabled);
  EXPECT_EQ(saved, read_text(root() / "state.toml"));
  EXPECT_EQ(fs::path(disc()), mods.disc_path);

  // A manifest in another package's folder fails the scan.
  mtest::store_manifest(root(), "wrong", "1.0.0", package("good", "GAME", ""));
  error.clear();
  EXPECT_FALSE(mod_runtime_initialize(root(), "GAME", 0x80010000u, "", &error));
  EXPECT_NE(std::string::npos, error.find("package path does not match manifest id/version")) << error;
  error = "stale";
  EXPECT_TRUE(mod_runtime_commit(disc(), &error));
  EXPECT_EQ("stale", error);
  EXPECT_TRUE(mod_runtime_fingerprint().empty());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ("", error);
}

}  // namespace
