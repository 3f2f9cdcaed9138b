// Resolution of the store's selections into a plan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_packages_files.h"
#include "mods/mod_packages_manager.h"
#include "tests/mods/manifest_test_util.h"

namespace {

using namespace KestromV4;

// 64 characters, the length of a SHA-256 digest in hex. The different fill letters keep disc and
// executable distinguishable.
const std::string kDisc(64, 'd');
const std::string kExe(64, 'e');

// A legacy package (one implicit feature) targeting any game and image.
ModPackage legacy(const std::string& id, const std::string& version = "1.0.0") {
  ModPackage package;
  package.id = id;
  package.version = version;
  ModFeature feature;
  feature.id = "legacy";
  feature.implicit = true;
  package.feature.push_back(feature);
  package.target.push_back({"*", "", ""});
  return package;
}

// Packages are keyed by id and then version. A package that is not enabled gets no selection entry
// at all, and an enabled one gets an entry that names no version.
void install(ModPackageManager& manager, const ModPackage& package, bool enabled = true) {
  manager.packages[package.id][package.version] = package;
  if (enabled) manager.selections[package.id].enabled = true;
}

// Call this after `install`: it changes the versions already present, and for an unknown id it
// would only create an empty entry and add nothing.
void depend(ModPackageManager& manager, const std::string& id, const std::string& on, const std::string& req = "*") {
  for (auto& [version, package] : manager.packages[id]) package.dependency.push_back({on, req});
}

// Keeps plan order, so tests can check the sequence as well as the membership.
std::vector<std::string> ids(const ModResolution& plan) {
  std::vector<std::string> out;
  for (const ModPackage& package : plan.packages) out.push_back(package.id);
  return out;
}

TEST(PlanResolve, NothingEnabledIsTheSourceDiscPlan) {
  ModPackageManager manager;
  install(manager, legacy("a"), false);
  const ModResolution plan = manager.resolve("GAME", kExe, kDisc);
  ASSERT_TRUE(plan.ok);
  EXPECT_TRUE(plan.packages.empty());
  // With no active package the fingerprint is the hash of one line naming the disc. The installed
  // but unselected "a" leaves no trace, and another disc gives another value.
  EXPECT_EQ(mtest::sha256sum_of_text("source_disc=" + kDisc + "\n"), plan.fingerprint);
  EXPECT_NE(plan.fingerprint, manager.resolve("GAME", kExe, std::string(64, 'f')).fingerprint);
}

TEST(PlanResolve, DependenciesComeFirst) {
  ModPackageManager manager;
  for (const char* id : {"A", "B", "C"}) install(manager, legacy(id));
  depend(manager, "A", "C");
  const ModResolution plan = manager.resolve("GAME", kExe, kDisc);
  ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
  // "A" is taken first and pulls "C" ahead of itself; "B" has no dependency and follows in id
  // order.
  EXPECT_EQ((std::vector<std::string>{"C", "A", "B"}), ids(plan));
  EXPECT_EQ(64u, plan.fingerprint.size());
}

TEST(PlanResolve, ACycleIsOneErrorAndNoPlan) {
  ModPackageManager manager;
  install(manager, legacy("A"));
  install(manager, legacy("B"));
  depend(manager, "A", "B");
  depend(manager, "B", "A");
  const ModResolution plan = manager.resolve("GAME", kExe, kDisc);
  EXPECT_FALSE(plan.ok);
  // The cycle is reported once, under "A", not again when "B" is reached. Packages and fingerprint
  // are left empty so that no partial plan is used.
  EXPECT_EQ(std::vector<std::string>{"dependency cycle includes A"}, plan.errors);
  EXPECT_TRUE(plan.packages.empty());
  EXPECT_TRUE(plan.fingerprint.empty());
}

TEST(PlanResolve, PackageChecksStopBeforeEntries) {
  ModPackageManager manager;
  install(manager, legacy("A"));
  install(manager, legacy("B", "1.4.0"));
  ModPackage c = legacy("C");
  c.conflicts.push_back("A");
  c.resolver = "builtin:wide";
  install(manager, c);
  // "B" is enabled, but 1.4.0 does not satisfy ^2. "D" was never installed, which gives the other
  // message, about a package that must be enabled.
  depend(manager, "A", "B", "^2");
  depend(manager, "A", "D");
  ModPatch patch;
  patch.feature = "legacy";
  patch.address = 0x80010000;
  patch.expected = {0, 0, 0, 0};
  patch.replace = {1, 0, 0, 0};
  // A sound patch: with no failed package check it would give a write, so its absence below means
  // something.
  for (auto& [version, package] : manager.packages["A"]) package.patch.push_back(patch);
  const ModResolution plan = manager.resolve("GAME", kExe, kDisc);
  EXPECT_FALSE(plan.ok);
  // All failures are collected, not just the first, so a user can correct them together.
  EXPECT_EQ((std::vector<std::string>{"A requires B ^2", "A requires enabled package D", "C conflicts with A",
                                      "C: built-in resolver is unavailable: wide"}),
            plan.errors);
  EXPECT_TRUE(plan.diagnostics.empty());
  EXPECT_TRUE(plan.packages.empty());
  EXPECT_TRUE(plan.writes.empty());
}

TEST(PlanResolve, TargetsAndMissingVersions) {
  ModPackageManager manager;
  ModPackage other_disc = legacy("elsewhere");
  other_disc.target = {{"GAME", "", std::string(64, '0')}};
  // Left off at first: the wrong game is an error only once the package is enabled, as the second
  // `resolve` shows.
  install(manager, other_disc, false);
  install(manager, legacy("any"));
  manager.selections["gone"].version = "9.9.9";  // not installed, not enabled
  // Having 1.0.0 installed does not help: the selection asks for 9.9.9, and no other version is
  // put in its place.
  install(manager, legacy("gone", "1.0.0"), false);

  ModResolution plan = manager.resolve("OTHER", kExe, kDisc);
  EXPECT_EQ(std::vector<std::string>{"selected package/version is not installed: gone"}, plan.errors);

  manager.selections["elsewhere"].enabled = true;
  plan = manager.resolve("OTHER", kExe, kDisc);
  EXPECT_EQ((std::vector<std::string>{"package does not target this game/image: elsewhere",
                                      "selected package/version is not installed: gone"}),
            plan.errors);
  // Only the selections are erased. Both packages stay installed, and without a selection they no
  // longer affect the plan.
  manager.selections.erase("gone");
  manager.selections.erase("elsewhere");
  plan = manager.resolve("OTHER", kExe, kDisc);
  ASSERT_TRUE(plan.ok);
  EXPECT_EQ(std::vector<std::string>{"any"}, ids(plan));
}

TEST(PlanResolve, ACollisionFailsThePlanButKeepsItsDiagnostic) {
  ModPackageManager manager;
  ModPatch patch;
  patch.feature = "legacy";
  patch.address = 0x80010000;
  patch.expected = {0, 0, 0, 0};
  patch.replace = {1, 0, 0, 0};
  ModPackage a = legacy("a");
  a.patch.push_back(patch);
  ModPackage b = legacy("b");
  // "a" already holds its own copy of the patch. Both set byte 0 to 1, which agrees, and they
  // first differ at index 2, 0 against 2, hence 0x80010002.
  patch.replace = {1, 0, 2, 0};
  b.patch.push_back(patch);
  install(manager, a);
  install(manager, b);
  const ModResolution plan = manager.resolve("GAME", kExe, kDisc);
  EXPECT_FALSE(plan.ok);
  EXPECT_EQ(std::vector<std::string>{"b/legacy collides at main_exe:0x80010002-0x80010003 with a/legacy"},
            plan.errors);
  EXPECT_EQ(1u, plan.diagnostics.size());
  // Even the write of "a", which came first, is cleared: a failed plan keeps its errors and
  // diagnostics but offers nothing to apply.
  EXPECT_TRUE(plan.writes.empty());
  EXPECT_TRUE(plan.packages.empty());
}

}  // namespace
