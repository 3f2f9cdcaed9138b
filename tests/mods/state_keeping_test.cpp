// The user's choices across starts: what start-up's commit writes (and when
// it cannot), what survives a package that cannot be read for one start,
// hand-edited values the rules refuse, a state file that cannot be read, and
// resource paths the state file could not give back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_ng_capi.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "tests/mods/manifest_test_util.h"

namespace {

using namespace KestromV4;
namespace fs = std::filesystem;

// A legacy package for GAME with the integer option speed (0..9, default 1)
// and a disc write of its own, so an enabled package makes a plan.
std::string legacy(const std::string& version = "1.0.0") {
  return "format_version = 1\nid = \"leg\"\nversion = \"" + version +
         "\"\nname = \"Leg\"\n[[target]]\ngame_id = \"GAME\"\n"
         "[[option]]\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n"
         "[[patch]]\ntarget = \"disc_raw\"\noffset = 16\nexpected = \"00\"\nreplace = \"01\"\n";
}

// A feature-style package whose feature g is off by default and holds the
// choice option mode (a or b).
std::string featured() {
  return "format_version = 4\nid = \"fea\"\nversion = \"1.0.0\"\nname = \"Fea\"\n[[target]]\ngame_id = \"GAME\"\n"
         "[[feature]]\nid = \"g\"\nname = \"G\"\n"
         "[[option]]\nfeature = \"g\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"a\"\n"
         "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n";
}

std::string read_text(const fs::path& path) {
  std::vector<uint8_t> bytes;
  if (!kestrom_read_file(path.string(), &bytes)) return "(missing)";
  return std::string(bytes.begin(), bytes.end());
}

class StateKeeping : public testing::Test {
 protected:
  const CorvaneLauncherCModProvider& p = *mod_runtime_launcher_provider();

  void SetUp() override { ASSERT_TRUE(kestrom_write_file(disc(), std::string(2 * 2352, '\0'))); }

  fs::path root() const { return dir_.path() / "mods"; }
  fs::path state_path() const { return root() / "state.toml"; }
  std::string disc() const { return dir_.file("disc.bin"); }
  void add(const std::string& id, const std::string& text) const { mtest::store_manifest(root(), id, "1.0.0", text); }
  void write_state(const std::string& text) const { ASSERT_TRUE(kestrom_write_file(state_path().string(), text)); }
  // Initialisation and the commit start-up makes, with what they print.
  bool start(std::string* printed = nullptr) {
    testing::internal::CaptureStderr();
    std::string error;
    const bool ok = mod_runtime_initialize(root(), "GAME", 0x80010000u, dir_.file("main.exe"), &error) &&
                    mod_runtime_commit(disc(), &error);
    const std::string err = testing::internal::GetCapturedStderr();
    if (printed) *printed = err;
    if (!ok) last_error_ = error;
    return ok;
  }
  std::string error() const { return p.error(p.context); }

  TempDir dir_;
  std::string last_error_;
};

// A start that changes nothing writes nothing: no mods folder is made for a
// program with no mods, and a state file already holding the selections is
// left alone.
TEST_F(StateKeeping, AStartThatChangesNothingWritesNothing) {
  std::string printed;
  ASSERT_TRUE(start(&printed)) << last_error_;
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_EQ("", printed);

  add("leg", legacy());
  const std::string saved = "format_version = 2\n\n[[package]]\nid = \"leg\"\nenabled = true\n";
  write_state(saved);
  if (!set_immutable(root().string(), true)) GTEST_SKIP() << "no right to make a folder immutable here";
  const bool started = start(&printed);  // any write would fail
  set_immutable(root().string(), false);
  ASSERT_TRUE(started) << last_error_;
  EXPECT_EQ("", printed);
  EXPECT_EQ(saved, read_text(state_path()));
  EXPECT_FALSE(mod_runtime_fingerprint().empty());
}

// A needed write that fails is reported, and the game starts with the plan
// that was resolved.
TEST_F(StateKeeping, AFailedSaveIsReportedAndThePlanStands) {
  add("leg", legacy());
  const std::string hand_written = "# by hand\nformat_version = 1\n[[package]]\nid = \"leg\"\nenabled = true\n";
  write_state(hand_written);
  std::string printed;
  if (!set_immutable(root().string(), true)) GTEST_SKIP() << "no right to make a folder immutable here";
  const bool started = start(&printed);
  set_immutable(root().string(), false);
  ASSERT_TRUE(started) << last_error_;
  EXPECT_EQ("mods: selections not saved: " + state_path().string() + ": cannot create a temporary file beside " +
                state_path().string() + ": " + std::strerror(EPERM) + "\n",
            printed);
  EXPECT_EQ(hand_written, read_text(state_path()));
  EXPECT_FALSE(mod_runtime_fingerprint().empty());
  EXPECT_EQ(1u, state().active.writes.size());
}

// The mods folder is a file: nothing can be saved, and without mods there
// is nothing to save, so nothing is said.
TEST_F(StateKeeping, AModsPathThatIsAFileStopsNothing) {
  ASSERT_TRUE(kestrom_write_file(root().string(), std::string("not a folder")));
  std::string printed;
  ASSERT_TRUE(start(&printed)) << last_error_;
  EXPECT_EQ("", printed);
  EXPECT_EQ("not a folder", read_text(root()));
}

// A package unreadable for one start keeps its saved entries, so once it is
// repaired it comes back enabled with its values.
TEST_F(StateKeeping, APackageUnreadableForOneStartKeepsItsChoices) {
  add("leg", legacy());
  add("fea", featured());
  write_state("format_version = 2\n[[package]]\nid = \"leg\"\nenabled = true\n[package.values]\nspeed = \"7\"\n"
              "[[feature]]\npackage_id = \"fea\"\nid = \"g\"\nenabled = true\n[feature.values]\nmode = \"b\"\n");
  const fs::path manifest = root() / "packages/leg/1.0.0/manifest.toml";
  ASSERT_TRUE(kestrom_write_file(manifest.string(), std::string("format_version = [")));
  ASSERT_TRUE(start()) << last_error_;
  add("leg", legacy());
  ASSERT_TRUE(start()) << last_error_;
  const ModSelection& leg = state().manager.selection_of("leg");
  EXPECT_TRUE(leg.enabled);
  EXPECT_EQ((std::map<std::string, std::string>{{"speed", "7"}}), leg.values);
  const ModSelection& fea = state().manager.selection_of("fea");
  ASSERT_EQ(1u, fea.features.count("g"));
  EXPECT_TRUE(fea.features.at("g").enabled);
  EXPECT_EQ((std::map<std::string, std::string>{{"mode", "b"}}), fea.features.at("g").values);
  EXPECT_EQ(1u, state().active.writes.size());
}

// Hand-edited values are held to their option's rules before any plan sees
// them, a disabled feature's as much as an enabled one's.
TEST_F(StateKeeping, HandEditedValuesThatBreakTheRulesAreDropped) {
  add("leg", legacy());
  add("fea", featured());
  write_state("format_version = 2\n[[package]]\nid = \"leg\"\nenabled = true\n[package.values]\nspeed = \"12\"\n"
              "[[feature]]\npackage_id = \"fea\"\nid = \"g\"\nenabled = false\n[feature.values]\n"
              "mode = \"3\\nplugin:psx.bezel:cyc:self\"\n");
  std::string printed;
  ASSERT_TRUE(start(&printed)) << last_error_;
  EXPECT_EQ("mods: " + state_path().string() + ": fea/g: invalid value for mode dropped\nmods: " +
                state_path().string() + ": leg/legacy: invalid value for speed dropped\n",
            printed);
  EXPECT_TRUE(state().manager.selection_of("leg").values.empty());
  EXPECT_TRUE(state().manager.selection_of("fea").features.at("g").values.empty());
  EXPECT_TRUE(state().active.plugins.empty());
  EXPECT_EQ(std::string::npos, read_text(state_path()).find("plugin:")) << read_text(state_path());
}

// A state file that cannot be read turns the mods off for the run: the
// launcher is told why from the start, takes no change and the file is
// left for the user to repair.
TEST_F(StateKeeping, ABrokenStateFileIsShownAndNoChangeIsTaken) {
  add("leg", legacy());
  const std::string broken = "format_version = 2\n[[package]\n";
  write_state(broken);
  EXPECT_FALSE(start());
  const std::string reason = error();
  EXPECT_EQ(last_error_, reason);
  EXPECT_EQ(0u, reason.rfind(state_path().string() + ": ", 0)) << reason;
  EXPECT_EQ(0, p.enable(p.context, "leg", 1));
  EXPECT_EQ("Mods are off: " + reason, error());
  EXPECT_EQ(0, p.set_option(p.context, "leg", "speed", "3"));
  EXPECT_EQ("Mods are off: " + reason, error());
  EXPECT_EQ(1, p.commit(p.context, disc().c_str()));
  EXPECT_EQ(broken, read_text(state_path()));
  EXPECT_TRUE(mod_runtime_fingerprint().empty());
}

// A resource path whose name is not UTF-8 cannot be written to state.toml
// and read back as the same name: it is refused when it is set.
TEST_F(StateKeeping, AResourcePathThatIsNotUtf8IsRefused) {
  add("tex", "format_version = 5\nid = \"tex\"\nversion = \"1.0.0\"\nname = \"Tex\"\n[[target]]\ngame_id = \"GAME\"\n"
             "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
             "[[resource]]\nfeature = \"f\"\nid = \"image\"\nlabel = \"Image\"\n");
  ASSERT_TRUE(start()) << last_error_;
  const std::string latin1 = dir_.file("bild-\xE4.png");
  ASSERT_TRUE(kestrom_write_file(latin1, std::string("png")));
  EXPECT_EQ(0, p.feature_resource_set_path(p.context, "tex", "f", "image", latin1.c_str()));
  EXPECT_EQ("resource path is not UTF-8 text and cannot be saved; rename it and choose it again", error());
  const std::string utf8 = dir_.file("bild-\xC3\xA4.png");
  ASSERT_TRUE(kestrom_write_file(utf8, std::string("png")));
  EXPECT_EQ(1, p.feature_resource_set_path(p.context, "tex", "f", "image", utf8.c_str())) << error();
  EXPECT_EQ(utf8, state().manager.selection_of("tex").features.at("f").resources.at("image"));
}

}  // namespace
