// The package store's scan of the installed manifests and its state file.
// Every expected text is written out from the format's rules.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_packages_manager.h"
#include "tests/mods/manifest_test_util.h"

using namespace KestromV4;
using namespace mtest;

namespace {

namespace fs = std::filesystem;

// Whether a write left a temporary file of the state beside it (the lock
// file is meant to stay).
bool stray_temporary_file(const fs::path& root) {
  // Looks only at entries directly in root, not in subfolders. The iterator throws if root does
  // not exist, so call this only after the store has created it.
  for (const fs::directory_entry& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    // The trailing dot in the prefix matters: plain "state.toml" is one character too short to
    // match, so the state file itself is never counted, while a name such as "state.toml.x" is.
    if (name.rfind("state.toml.", 0) == 0 && name != "state.toml.lock") return true;
  }
  return false;
}

std::string file_text(const fs::path& path) {
  std::vector<uint8_t> bytes;
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. An
  // unreadable file marks the test failed, and the caller goes on with whatever bytes were read.
  EXPECT_TRUE(kestrom_read_file(path.string(), &bytes)) << path;
  return std::string(bytes.begin(), bytes.end());
}

// A legacy package with the integer option "speed".
std::string legacy_manifest(const std::string& id, const std::string& version) {
  // The option table names no feature, which is what makes the package legacy. The version goes in
  // unchecked, so a test can pass "1.0" to get a manifest that is rejected.
  return head_of(id, version, 5) +
         "\n[[option]]\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n";
}

// A feature-style package: "a" on by default with the integer option n, "b"
// off by default with the file resource "tex".
std::string feature_manifest(const std::string& id, const std::string& version) {
  return head_of(id, version, 5) +
         "\n[[feature]]\nid = \"a\"\nname = \"A\"\ndefault_enabled = true\n"
         "\n[[feature]]\nid = \"b\"\nname = \"B\"\n"
         "\n[[option]]\nfeature = \"a\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 0\n"
         "\n[[resource]]\nfeature = \"b\"\nid = \"tex\"\nlabel = \"Texture\"\n";
}

TEST(PackageStore, AMissingStoreAndAMissingStateFileAreEmpty) {
  const TempDir root;
  // The "mods" folder is never created, so both the scan and the load meet a path that does not
  // exist and must treat it as an empty store, not as an error.
  ModPackageManager store(root.path() / "mods");
  // Seeded so that the load has something to clear. Without it, a load that returned early on a
  // missing file and kept old selections would pass too.
  store.selections["left"] = ModSelection{};
  std::string error = "untouched";
  EXPECT_TRUE(store.scan(&error));
  EXPECT_TRUE(store.packages.empty());
  EXPECT_TRUE(store.load_state(&error));
  EXPECT_TRUE(store.selections.empty());
  EXPECT_EQ("untouched", error);
}

// Unreadable manifests are skipped silently; what can be read is stored
// under its folder names.
TEST(PackageStore, TheScanSkipsFoldersWithoutAReadableManifest) {
  const TempDir root;
  store_manifest(root.path(), "good", "1.0.0", legacy_manifest("good", "1.0.0"));
  store_manifest(root.path(), "good", "1.10.0", legacy_manifest("good", "1.10.0"));
  store_manifest(root.path(), "broken", "1.0.0", "format_version = 5\nid = \"broken\"\n");
  // The folder is a proper 1.0.0 and only the manifest's own version is bad. The manifest is
  // therefore dropped as unreadable before its id and version are compared with the folder, since
  // a mismatch there would fail the whole scan.
  store_manifest(root.path(), "short", "1.0.0", legacy_manifest("short", "1.0"));  // not a version
  // Two more things to pass over: a version folder that holds files but no manifest, and a plain
  // file lying where package folders are expected.
  fs::create_directories(root.path() / "packages" / "good" / "2.0.0");
  ASSERT_TRUE(kestrom_write_file((root.path() / "packages" / "good" / "2.0.0" / "readme.txt").string(), "x"));
  ASSERT_TRUE(kestrom_write_file((root.path() / "packages" / "loose.toml").string(), "x"));

  ModPackageManager store(root.path());
  std::string error;
  ASSERT_TRUE(store.scan(&error)) << error;
  ASSERT_EQ(1u, store.packages.size());
  const ModPackageVersions& good = store.packages.at("good");
  ASSERT_EQ(2u, good.size());
  EXPECT_EQ("1.10.0", good.at("1.10.0").version);
  EXPECT_EQ(root.path() / "packages" / "good" / "1.0.0", good.at("1.0.0").folder);

  // A rescan starts over.
  fs::remove_all(root.path() / "packages" / "good" / "1.0.0");
  // Two versions were stored before, so a scan that only added what it found would still report 2
  // here.
  ASSERT_TRUE(store.scan(&error));
  EXPECT_EQ(1u, store.packages.at("good").size());
}

TEST(PackageStore, AManifestInAnotherPackagesFolderFailsTheScan) {
  struct Row {
    const char* name;
    const char* folder_id;
    const char* folder_version;
  };
  // Both rows store a valid manifest for pkg 1.0.0 and vary only the folder. The first shows that
  // versions are compared as text: folder "1.0" does not match "1.0.0". Each row gets a fresh
  // root, so one failure cannot cause the next.
  for (const Row& row : {Row{"version without its trailing .0", "pkg", "1.0"}, Row{"other id", "other", "1.0.0"}}) {
    const TempDir root;
    store_manifest(root.path(), row.folder_id, row.folder_version, legacy_manifest("pkg", "1.0.0"));
    ModPackageManager store(root.path());
    std::string error;
    EXPECT_FALSE(store.scan(&error)) << row.name;
    const fs::path manifest = root.path() / "packages" / row.folder_id / row.folder_version / "manifest.toml";
    EXPECT_EQ("package path does not match manifest id/version: " + manifest.string(), error) << row.name;
  }
}

TEST(PackageStore, APackagesPathThatIsNoFolderCannotBeScanned) {
  const TempDir root;
  // A missing packages folder counts as an empty store, but one that exists and cannot be listed
  // is an error. The text after the colon is the system's own message.
  ASSERT_TRUE(kestrom_write_file((root.path() / "packages").string(), "x"));
  ModPackageManager store(root.path());
  std::string error;
  EXPECT_FALSE(store.scan(&error));
  EXPECT_EQ("cannot scan packages: Not a directory", error);
}

// The store with one legacy and one feature-style package, and selections
// that show every rule of the written text.
class StateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    store_manifest(root_.path(), "leg", "1.0.0", legacy_manifest("leg", "1.0.0"));
    store_manifest(root_.path(), "fs", "1.0.0", feature_manifest("fs", "1.0.0"));
    std::string error;
    // The scan has to come before any save: the store learns from the scanned manifests that "fs"
    // is feature-style and which defaults its features have, and the written text depends on both.
    ASSERT_TRUE(store_.scan(&error)) << error;
    ASSERT_EQ(2u, store_.packages.size());
  }

  fs::path state() const { return root_.path() / "state.toml"; }

  // Writes `text` as the state file and loads it; "" on success, else the
  // message with its "<state path>: " prefix checked and removed.
  std::string load(const std::string& text) {
    EXPECT_TRUE(kestrom_write_file(state().string(), text));
    std::string error;
    // The same store is used for each call, so a test that loads several texts relies on
    // load_state replacing the selections of the call before.
    if (store_.load_state(&error)) return "";
    const std::string prefix = state().string() + ": ";
    EXPECT_EQ(prefix, error.substr(0, prefix.size()));
    // An empty message after the prefix must not come back as "", which would read as success to
    // the caller, hence the placeholder.
    return error.size() > prefix.size() ? error.substr(prefix.size()) : "(no message)";
  }

  // Must stay declared before store_, whose initializer calls root_.path(). Members are built in
  // declaration order and destroyed in reverse, so the folder also outlives the store.
  TempDir root_;
  ModPackageManager store_{root_.path()};
};

TEST_F(StateFile, TheSavedTextFollowsTheFormatAndReadsBack) {
  ModSelection& leg = store_.selections["leg"];
  leg.enabled = true;
  // The dotted key would mean a nested table if written bare, so it has to be quoted. The value
  // holds one of each character that needs an escape here: quote, backslash, carriage return and
  // newline.
  leg.values = {{"speed", "3"}, {"my.key", "q\"b\\c\rd\ne"}};
  ModSelection& feat = store_.selections["fs"];
  feat.version = "1.0.0";
  feat.enabled = true;        // not written: the package is feature-style
  feat.values = {{"x", "1"}};  // not written either
  feat.features["a"].values = {{"n", "5"}};  // not chosen: its default is written
  // The two flags are followed by the values, left empty, and then the resources. An empty map
  // produces no table, so the expected text has [feature.resources] for b but no [feature.values].
  feat.features["b"] = {true, true, {}, {{"tex", "/p/a b.png"}}};
  ModSelection& gone = store_.selections["zz-gone"];
  gone.version = "2.0.0";
  gone.enabled = true;
  gone.features["old"] = {};

  std::string error;
  ASSERT_TRUE(store_.save_state(&error)) << error;
  // Packages come first, sorted by id, then features sorted by package and id. Empty versions and
  // a package's false enabled are left out, but a feature's enabled is written even when false,
  // because loading requires that key.
  EXPECT_EQ(
      "format_version = 2\n"
      "\n[[package]]\nid = \"fs\"\nversion = \"1.0.0\"\n"
      "\n[[package]]\nid = \"leg\"\nenabled = true\n[package.values]\n\"my.key\" = \"q\\\"b\\\\c\\rd\\ne\"\n"
      "speed = \"3\"\n"
      "\n[[package]]\nid = \"zz-gone\"\nversion = \"2.0.0\"\nenabled = true\n"  // kept until it can be read
      "\n[[feature]]\npackage_id = \"fs\"\nid = \"a\"\nenabled = true\n[feature.values]\nn = \"5\"\n"
      "\n[[feature]]\npackage_id = \"fs\"\nid = \"b\"\nenabled = true\n[feature.resources]\ntex = \"/p/a b.png\"\n"
      "\n[[feature]]\npackage_id = \"zz-gone\"\nid = \"old\"\nenabled = false\n",
      file_text(state()));
  EXPECT_FALSE(stray_temporary_file(root_.path()));

  ASSERT_TRUE(store_.load_state(&error)) << error;
  ASSERT_EQ(3u, store_.selections.size());
  const ModSelection& leg_back = store_.selections.at("leg");
  EXPECT_TRUE(leg_back.enabled);
  EXPECT_EQ((std::map<std::string, std::string>{{"speed", "3"}, {"my.key", "q\"b\\c\rd\ne"}}), leg_back.values);
  const ModSelection& fs_back = store_.selections.at("fs");
  // True was set above but never written for a feature-style package, so the round trip drops it.
  // The same goes for the package-level values.
  EXPECT_FALSE(fs_back.enabled);
  EXPECT_TRUE(fs_back.values.empty());
  EXPECT_EQ("1.0.0", fs_back.version);
  ASSERT_EQ(2u, fs_back.features.size());
  const ModFeatureSelection& a = fs_back.features.at("a");
  // Before the save, a had no choice of its own and only followed its default. Writing enabled =
  // true turns that default into an explicit choice, so enabled_set is now true.
  EXPECT_TRUE(a.enabled && a.enabled_set);
  EXPECT_EQ((std::map<std::string, std::string>{{"n", "5"}}), a.values);
  EXPECT_EQ((std::map<std::string, std::string>{{"tex", "/p/a b.png"}}), fs_back.features.at("b").resources);
  const ModFeatureSelection& old = store_.selections.at("zz-gone").features.at("old");
  EXPECT_TRUE(!old.enabled && old.enabled_set);
}

// Keys and values that TOML cannot hold bare still read back as they were.
TEST_F(StateFile, AwkwardKeysAndValuesReadBackUnchanged) {
  const std::vector<std::string> texts = {"", "\"", "\\", "\r\n", "a.b", "x y", "tab\there", "[t]", "#"};
  // Each text serves as both key and value, which tests quoting on both sides. The empty text is
  // stored under "e" so that only the value is empty.
  for (const std::string& text : texts) store_.selections["leg"].values[text.empty() ? "e" : text] = text;
  store_.selections["fs"].features["a"].resources["r.1"] = "C:\\dir\\\"q\".bin";
  // A copy is needed because load_state replaces store_.selections, leaving nothing of the
  // original to compare with.
  const std::map<std::string, ModSelection> before = store_.selections;
  std::string error;
  ASSERT_TRUE(store_.save_state(&error)) << error;
  ASSERT_TRUE(store_.load_state(&error)) << error;
  EXPECT_EQ(before.at("leg").values, store_.selections.at("leg").values);
  EXPECT_EQ(before.at("fs").features.at("a").resources, store_.selections.at("fs").features.at("a").resources);
}

TEST_F(StateFile, LoadedValuesBecomeTextAndLenientKeysTheirDefaults) {
  // A wrong type for enabled or version is not an error: "yes" gives false and 3 gives an empty
  // version. Scalars under values turn into text instead, so -12 is kept as "-12".
  ASSERT_EQ("", load("format_version = 2\n"
                     "[[package]]\nid = \"leg\"\nenabled = \"yes\"\nversion = 3\n"
                     "[package.values]\nb = true\nc = false\nn = 4\nm = -12\ns = \"text\"\n"
                     "[[package]]\nid = \"fs\"\nversion = \"1.0.0\"\nenabled = true\n"
                     "[[package]]\nid = \"fs\"\nversion = \"9.9.9\"\n"
                     "[[feature]]\npackage_id = \"new\"\nid = \"f\"\nenabled = false\n"
                     "[feature.values]\nk = 7\n[feature.resources]\nr = \"/x\"\n"));
  const ModSelection& leg = store_.selections.at("leg");
  EXPECT_FALSE(leg.enabled);
  EXPECT_EQ("", leg.version);
  EXPECT_EQ((std::map<std::string, std::string>{{"b", "true"}, {"c", "false"}, {"n", "4"}, {"m", "-12"}, {"s", "text"}}),
            leg.values);
  // A repeated id replaces the earlier table.
  EXPECT_EQ("9.9.9", store_.selections.at("fs").version);
  // The first fs table said enabled = true and the second says nothing. False shows that the later
  // table replaces the earlier one whole instead of being merged into it.
  EXPECT_FALSE(store_.selections.at("fs").enabled);
  // A feature of a package without a [[package]] table creates its selection.
  const ModFeatureSelection& f = store_.selections.at("new").features.at("f");
  EXPECT_TRUE(!f.enabled && f.enabled_set);
  EXPECT_EQ("7", f.values.at("k"));
  EXPECT_EQ("/x", f.resources.at("r"));
}

TEST_F(StateFile, AFormat1FileLoadsOnlyItsPackages) {
  // The last feature table lacks every required key and would fail a format 2 load. Success here
  // shows that format 1 feature tables are not even checked.
  ASSERT_EQ("", load("format_version = 1\n[[package]]\nid = \"leg\"\nenabled = true\n"
                     "[[feature]]\npackage_id = \"fs\"\nid = \"a\"\nenabled = false\n"
                     "[[feature]]\nno_keys = 1\n"));
  ASSERT_EQ(1u, store_.selections.size());
  EXPECT_TRUE(store_.selections.at("leg").enabled);
  EXPECT_TRUE(store_.selections.at("leg").features.empty());
}

TEST_F(StateFile, BadStateFilesFailBehindTheirPath) {
  // A valid identity without the required enabled key. Each row using it adds enabled = true, so
  // the only thing wrong is the value or resource under test.
  const std::string feature = "[[feature]]\npackage_id = \"fs\"\nid = \"a\"\n";
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } rows[] = {
      {"format 3", "format_version = 3\n", "unsupported state format_version"},
      {"format 0", "format_version = 0\n", "unsupported state format_version"},
      {"package id", "format_version = 2\n[[package]]\nid = \"Leg\"\n", "invalid state package id"},
      {"float value", "format_version = 2\n[[package]]\nid = \"leg\"\nvalues = { v = 4.5 }\n",
       "state option values must be scalar"},
      {"array value", "format_version = 2\n[[package]]\nid = \"leg\"\nvalues = { v = [1] }\n",
       "state option values must be scalar"},
      {"feature package id", "format_version = 2\n[[feature]]\npackage_id = \"F S\"\nid = \"a\"\nenabled = true\n",
       "invalid state feature identity"},
      {"feature id", "format_version = 2\n[[feature]]\npackage_id = \"fs\"\nid = \".a\"\nenabled = true\n",
       "invalid state feature identity"},
      {"feature value", "format_version = 2\n" + feature + "enabled = true\nvalues = { n = 1.0 }\n",
       "state feature option values must be scalar"},
      {"resource id", "format_version = 2\n" + feature + "enabled = true\nresources = { \"Tex\" = \"/x\" }\n",
       "invalid state feature resource id"},
      {"resource path", "format_version = 2\n" + feature + "enabled = true\nresources = { tex = 3 }\n",
       "state feature resource paths must be strings"},
  };
  // An accepted text makes load return "", which matches no row's message, so a missing check
  // fails the test as surely as a wrong message does.
  for (const auto& row : rows) EXPECT_EQ(row.message, load(row.text)) << row.name;
}

// Failures whose text the TOML library words: only the path prefix and the
// failure are the store's.
TEST_F(StateFile, MissingKeysAndBrokenSyntaxFailWithTheParsersMessage) {
  const char* rows[] = {
      "format_version = 2\n[[feature]]\npackage_id = \"fs\"\nid = \"a\"\n",  // no enabled
      "[[package]]\nid = \"leg\"\n",                                          // no format_version
      "format_version = 2\n[[package]]\nenabled = true\n",                  // no id
      "format_version = 2\n[[package\n",
  };
  for (const char* text : rows) EXPECT_NE("", load(text)) << text;
  // What the file gave before the failure stays.
  EXPECT_NE("", load("format_version = 2\n[[package]]\nid = \"leg\"\n[[feature]]\npackage_id = \"fs\"\nid = \"a\"\n"));
  // Packages are read before features, so leg is already stored when the feature without enabled
  // fails. A caller that gets false must not assume the selections are empty or unchanged.
  EXPECT_EQ(1u, store_.selections.count("leg"));
}

// A failed save reports the step and leaves the old file byte for byte.
TEST_F(StateFile, AFailedSaveKeepsTheOldFile) {
  store_.selections["leg"].enabled = true;
  std::string error;
  ASSERT_TRUE(store_.save_state(&error)) << error;
  const std::string old_text = file_text(state());
  store_.selections["leg"].enabled = false;
  store_.selections["other"].version = "1.0.0";

  // The new state cannot be written whole: the file-size limit (which holds
  // for root too) is below it.
  bool saved = true;
  // The limit of 5 is below even the bare header line, which takes 19 bytes, so no state could
  // fit. Because saved starts as true, a callback that never ran would also be caught by the next
  // check.
  ASSERT_TRUE(with_file_size_limit(5, [&] { saved = store_.save_state(&error); }));
  EXPECT_FALSE(saved);
  EXPECT_EQ("cannot write " + state().string() + ": File too large", error);
  EXPECT_EQ(old_text, file_text(state()));
  EXPECT_FALSE(stray_temporary_file(root_.path()));
}

// Programs sharing one store (every start-up commits and saves) write the
// state one at a time: each save succeeds and the file is whole.
TEST_F(StateFile, TwoProgramsSavingAtOnceBothSucceed) {
  std::string error;
  ASSERT_TRUE(store_.save_state(&error)) << error;
  // Both children inherit this same store and write the same state, so whichever saves last, a
  // whole file must equal this text. Any mixing or truncation shows up in the final comparison.
  const std::string expected = file_text(state());
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string failure;
      // Many rounds make it likely that the two processes really overlap. One failed save ends the
      // child with status 1, which the parent sees.
      for (int i = 0; i < 300; ++i)
        if (!store_.save_state(&failure)) _exit(1);
      // _exit, not return: a child that returned would run the fixture's teardown and carry on
      // with the remaining tests as a second copy of the test program.
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // WIFEXITED comes first because the exit status means nothing for a child killed by a signal,
    // and such a child must count as failed too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
  }
  EXPECT_EQ(expected, file_text(state()));
  EXPECT_FALSE(stray_temporary_file(root_.path()));
}

TEST_F(StateFile, AStatePathThatIsAFolderCannotBePublished) {
  // A folder at the state path lets the new text be written beside it but not put in its place.
  // The checks below want the folder left as it was and the temporary file cleaned up.
  fs::create_directories(state() / "inside");
  std::string error;
  EXPECT_FALSE(store_.save_state(&error));
  EXPECT_EQ("cannot publish state: Is a directory", error);
  EXPECT_TRUE(fs::is_directory(state() / "inside"));
  EXPECT_FALSE(stray_temporary_file(root_.path()));
}

TEST(PackageStoreSave, TheRootIsCreatedWithItsParentsOrTheFailureNamed) {
  const TempDir dir;
  ModPackageManager store(dir.path() / "a" / "b" / "mods");
  std::string error;
  ASSERT_TRUE(store.save_state(&error)) << error;
  // With no selections the state is just its header line, and no scan is needed before saving it.
  EXPECT_EQ("format_version = 2\n", file_text(dir.path() / "a" / "b" / "mods" / "state.toml"));

  ASSERT_TRUE(kestrom_write_file((dir.path() / "file").string(), "x"));
  // A regular file now stands where a parent folder is needed, so the root cannot be created below
  // it.
  store.set_root(dir.path() / "file" / "mods");
  EXPECT_FALSE(store.save_state(&error));
  // The fixed part of the message is exactly 30 characters, including the space after the colon.
  // What follows is left unchecked.
  EXPECT_EQ("cannot create mods directory: ", error.substr(0, 30));
}

}  // namespace
