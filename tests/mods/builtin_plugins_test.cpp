// The four built-in plugins, activated from committed plans of packages the
// tests write, against fake setters that record their arguments.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mods/mod_host_ports.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"
#include "tests/mods/plugin_store.h"

namespace {

using namespace KestromV4;
using namespace ptest;
using Pair = std::pair<uint32_t, uint32_t>;

// What the setters received, each list in call order. Tests compare whole lists, so an extra or
// repeated call fails just as a missing one does. The three on/off setters share one list, which
// lets a test check their order relative to each other.
struct Recorded {
  std::vector<Pair> disc_speed, load_acceleration;
  std::vector<std::string> bezel;
  std::vector<std::string> switches;  // "geometry=1", "texture=1", "cpu=0"
};
// The setters take no context argument, so the recording fakes reach the running test's record
// through this pointer. It is set only between SetUp and TearDown; a recording fake called outside
// that span would dereference null.
Recorded* s_rec = nullptr;

int fake_disc_speed(uint32_t divisor, uint32_t budget) {
  s_rec->disc_speed.push_back({divisor, budget});
  return 1;
}
int fake_load_acceleration(uint32_t multiplier, uint32_t release) {
  s_rec->load_acceleration.push_back({multiplier, release});
  return 1;
}
int fake_bezel(const char* path) {
  s_rec->bezel.push_back(path);
  return 1;
}
void fake_geometry(int on) { s_rec->switches.push_back("geometry=" + std::to_string(on)); }
void fake_texture(int32_t on) { s_rec->switches.push_back("texture=" + std::to_string(on)); }
int fake_cpu(int on) {
  s_rec->switches.push_back("cpu=" + std::to_string(on));
  return 1;
}
int32_t fake_margin(void) { return 0; }
// Writes both outputs, so a caller never reads uninitialised sizes.
void fake_size(uint32_t* width, uint32_t* lines) { *width = *lines = 0; }
uint16_t fake_vram_read(int, int) { return 0; }
void fake_vram_write(int, int, uint16_t) {}

// Filled by position, so the order must follow the members of ModHostPorts. The first two fakes
// have the same signature, and swapping them would still compile but record calls in the wrong
// list. Static storage keeps the table's address valid for the whole run.
constexpr ModHostPorts kFakes = {fake_disc_speed, fake_load_acceleration, fake_bezel,     fake_geometry,
                                 fake_texture,    fake_cpu,               fake_margin,    fake_size,
                                 fake_vram_read,  fake_vram_write};

constexpr char kCdPackage[] = "psx.enhancement.cd-speed";
constexpr char kFastPackage[] = "psx.enhancement.fast-loading";

// Registered from static initialisers, before main (declared first, so it
// runs before any test empties the registry).
TEST(BuiltinRegistration, TheFourBuiltinsAreRegistered) {
  for (const char* id : {"psx.cd-speed", "psx.fast-loading", "psx.pgxp", "psx.bezel"})
    EXPECT_TRUE(mod_plugin_registered(id)) << id;
}

class BuiltinPlugins : public PluginStore {
 protected:
  void SetUp() override {
    PluginStore::SetUp();
    s_rec = &rec_;
    mod_set_host_ports(&kFakes);
  }
  void TearDown() override {
    // The record is a member of the fixture, which googletest destroys after each test, so the
    // pointer must not outlive it.
    s_rec = nullptr;
    PluginStore::TearDown();
  }

  // Activates the committed plan with these option texts set in the store.
  void activate_with(const std::string& package_id, const std::string& feature_id,
                     const std::map<std::string, std::string>& values) {
    // Runs after commit in these tests, so one commit serves every row of a matrix. An id left out
    // of the map keeps its earlier text, and an empty map changes nothing.
    for (const auto& [id, value] : values) feature(package_id, feature_id).values[id] = value;
    // Drops the calls of earlier rows, so the expected list holds this activation's calls alone.
    rec_ = Recorded{};
    mod_runtime_activate_plugins();
  }

  Recorded rec_;
};

TEST_F(BuiltinPlugins, CdSpeedMatrix) {
  install(kCdPackage, package(kCdPackage, "cd-speed",
                              bool_option("cd-speed", "instant") + int_option("cd-speed", "instant_budget") +
                                  int_option("cd-speed", "multiplier") + plugin("cd-speed", "psx.cd-speed")));
  initialize();
  commit();
  struct Row {
    const char* instant;
    const char* budget;
    const char* multiplier;
    Pair call;
  };
  // Each call is {first argument, budget}. With instant on, the first is 0 and the budget falls
  // back to 32 when its text is zero, negative, empty or has trailing characters: "12x" gives {0,
  // 32}. Otherwise the multiplier is used with budget 0: " +6" gives 6, "8x", "6 " and "0" give 4,
  // and 99999999999 is held at UINT32_MAX. "TRUE" does not count as on, so its multiplier 2
  // applies.
  const Row rows[] = {
      {"true", "0", "2", {0, 32}},     {"true", "12", "2", {0, 12}},      {"true", "-3", "2", {0, 32}},
      {"true", "12x", "2", {0, 32}},   {"true", "", "2", {0, 32}},         {"false", "12", "8x", {4, 0}},
      {"false", "12", " +6", {6, 0}},  {"false", "12", "8", {8, 0}},       {"false", "12", "0", {4, 0}},
      {"false", "12", "6 ", {4, 0}},   {"TRUE", "12", "2", {2, 0}},        {"false", "12", "99999999999", {UINT32_MAX, 0}},
  };
  for (const Row& row : rows) {
    activate_with(kCdPackage, "cd-speed",
                  {{"instant", row.instant}, {"instant_budget", row.budget}, {"multiplier", row.multiplier}});
    EXPECT_EQ(std::vector<Pair>{row.call}, rec_.disc_speed)
        << "instant " << row.instant << ", budget '" << row.budget << "', multiplier '" << row.multiplier << "'";
    EXPECT_TRUE(rec_.load_acceleration.empty());
  }
}

TEST_F(BuiltinPlugins, FastLoadingMatrix) {
  install(kFastPackage, package(kFastPackage, "fast-loading",
                                bool_option("fast-loading", "uncapped") + int_option("fast-loading", "multiplier") +
                                    plugin("fast-loading", "psx.fast-loading")));
  initialize();
  commit();
  struct Row {
    const char* uncapped;
    const char* multiplier;
    Pair call;
  };
  // Uncapped gives {0, 0} whatever the multiplier says. Otherwise leading blanks are accepted, so
  // "  16" gives 16, while "-3" and empty text fall back to 4.
  for (const Row& row : {Row{"true", "3", {0, 0}}, Row{"false", "3", {3, 0}}, Row{"false", "-3", {4, 0}},
                         Row{"false", "", {4, 0}}, Row{"false", "  16", {16, 0}}}) {
    activate_with(kFastPackage, "fast-loading", {{"uncapped", row.uncapped}, {"multiplier", row.multiplier}});
    EXPECT_EQ(std::vector<Pair>{row.call}, rec_.load_acceleration)
        << "uncapped " << row.uncapped << ", multiplier '" << row.multiplier << "'";
    EXPECT_TRUE(rec_.disc_speed.empty());
  }
}

// The speed plugins read their fixed packages, whichever package's entry
// activated them: here another package asks for psx.cd-speed.
TEST_F(BuiltinPlugins, SpeedPluginsReadTheirOwnPackagesOptions) {
  // This package has the option, on by default, but no plugin entry, so the one expected call can
  // come only from test.asker's entry. No budget option exists here, hence the fallback of 32.
  install(kCdPackage, package(kCdPackage, "cd-speed", bool_option("cd-speed", "instant", true)));
  install("test.asker", package("test.asker", "f", plugin("f", "psx.cd-speed")));
  initialize();
  commit();
  activate_with(kCdPackage, "cd-speed", {});
  EXPECT_EQ(std::vector<Pair>{Pair(0, 32)}, rec_.disc_speed);
}

TEST_F(BuiltinPlugins, PgxpSwitchesCorrectionOnAndSetsTheCpuMode) {
  install("psx.enhancement.pgxp",
          package("psx.enhancement.pgxp", "pgxp", bool_option("pgxp", "cpu_mode") + plugin("pgxp", "psx.pgxp")));
  initialize();
  commit();
  // Only the exact text "true" turns the CPU mode on; "yes" counts as off. Geometry and texture
  // are switched on in each case, before the CPU mode is set.
  for (const auto& [value, cpu] : std::vector<std::pair<std::string, std::string>>{
           {"true", "cpu=1"}, {"false", "cpu=0"}, {"yes", "cpu=0"}}) {
    activate_with("psx.enhancement.pgxp", "pgxp", {{"cpu_mode", value}});
    EXPECT_EQ((std::vector<std::string>{"geometry=1", "texture=1", cpu}), rec_.switches) << value;
  }
}

TEST_F(BuiltinPlugins, PgxpWithoutItsPackageTurnsTheCpuModeOff) {
  install("test.asker", package("test.asker", "f", plugin("f", "psx.pgxp")));
  initialize();
  commit();
  activate_with("test.asker", "f", {});
  EXPECT_EQ((std::vector<std::string>{"geometry=1", "texture=1", "cpu=0"}), rec_.switches);
}

TEST_F(BuiltinPlugins, BezelHandsOverTheChosenArtwork) {
  install("test.bezel", package("test.bezel", "frame", resource("frame", "artwork") + plugin("frame", "psx.bezel")));
  initialize();
  // Chosen before the commit, unlike the option texts, which activate_with sets after it. The
  // blank in the name checks that the path arrives whole.
  feature("test.bezel", "frame").resources["artwork"] = "/art/frame one.png";
  commit();
  testing::internal::CaptureStdout();
  activate_with("test.bezel", "frame", {});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::vector<std::string>{"/art/frame one.png"}, rec_.bezel);
  EXPECT_EQ("", out);
}

TEST_F(BuiltinPlugins, BezelWithoutArtworkOnlySaysSo) {
  install("test.bezel", package("test.bezel", "frame", resource("frame", "artwork") + plugin("frame", "psx.bezel")));
  initialize();
  commit();
  // Capture starts after install and commit, so the exact comparison below covers only what
  // activation prints.
  testing::internal::CaptureStdout();
  activate_with("test.bezel", "frame", {});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(rec_.bezel.empty());
  EXPECT_EQ("kestrom: bezel artwork enabled with no image selected\n", out);
}

TEST_F(BuiltinPlugins, NothingIsActivatedWithoutACommittedPlan) {
  install(kFastPackage, package(kFastPackage, "fast-loading", plugin("fast-loading", "psx.fast-loading")));
  initialize();
  // Called directly rather than through activate_with, so the record is not cleared between the
  // two activations. Neither this call nor the vblank may reach the setter before a commit.
  mod_runtime_activate_plugins();
  mod_runtime_on_vblank();
  EXPECT_TRUE(rec_.load_acceleration.empty());
  commit();
  mod_runtime_activate_plugins();
  // A single entry also shows that the earlier activation was not held back and replayed. The
  // package declares no options, so the multiplier falls back to 4.
  EXPECT_EQ(std::vector<Pair>{Pair(4, 0)}, rec_.load_acceleration);
}

}  // namespace
