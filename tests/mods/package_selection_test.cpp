// The store's selections: which version a selection means, effective states
// and values, requirement pull-in and cascade, constraint refusals, and the
// removal of installed versions. Expected states follow from the rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "mods/mod_packages_manager.h"
#include "tests/mods/manifest_test_util.h"

using namespace KestromV4;
using namespace mtest;

namespace {

namespace fs = std::filesystem;

std::string legacy_manifest(const std::string& id, const std::string& version, const std::string& rest = "") {
  return head_of(id, version, 5) +
         "\n[[option]]\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n" + rest;
}

// a requires b with b's mode = y, b requires a, c requires a, d requires c
// (listed first, so a cascade needs a second pass to reach it); r holds the
// pair Minimum <= Maximum; t has a file and a folder resource.
const std::string kFeatures = R"(
[[feature]]
id = "a"
name = "Alpha"
[[feature]]
id = "b"
name = "Beta"
[[feature]]
id = "c"
name = "Gamma"
[[feature]]
id = "d"
name = "Delta"
[[feature]]
id = "r"
name = "Range"
[[feature]]
id = "t"
name = "Texture"
[[option]]
feature = "b"
id = "mode"
label = "Mode"
type = "choice"
default = "x"
choice = [{ value = "x", label = "X" }, { value = "y", label = "Y" }]
[[option]]
feature = "r"
id = "lo"
label = "Minimum"
type = "integer"
min = 0
max = 10
default = 2
[[option]]
feature = "r"
id = "hi"
label = "Maximum"
type = "integer"
min = 0
max = 10
default = 5
[[resource]]
feature = "t"
id = "image"
label = "Image"
[[resource]]
feature = "t"
id = "folder"
label = "Folder"
format = "folder"
[[constraint]]
feature = "d"
kind = "requires_feature"
requires_feature = "c"
[[constraint]]
feature = "a"
kind = "requires_feature"
requires_feature = "b"
requires_option = "mode"
requires_value = "y"
[[constraint]]
feature = "b"
kind = "requires_feature"
requires_feature = "a"
[[constraint]]
feature = "c"
kind = "requires_feature"
requires_feature = "a"
[[constraint]]
feature = "r"
kind = "ordered_integer"
direction = "nondecreasing"
options = ["lo", "hi"]
)";

class Selections : public ::testing::Test {
 protected:
  void SetUp() override {
    store_manifest(root_.path(), "feat", "1.0.0", head_of("feat", "1.0.0", 5) + kFeatures);
    store_manifest(root_.path(), "leg", "1.0.0", legacy_manifest("leg", "1.0.0"));
    store_manifest(root_.path(), "leg", "1.2.0", legacy_manifest("leg", "1.2.0"));
    store_manifest(root_.path(), "leg", "1.10.0", legacy_manifest("leg", "1.10.0"));
    store_manifest(root_.path(), "user", "1.0.0",
                   legacy_manifest("user", "1.0.0", "\n[[dependency]]\nid = \"leg\"\nversion = \"^1.2.0\"\n"));
    std::string error;
    ASSERT_TRUE(store_.scan(&error)) << error;
    ASSERT_EQ(3u, store_.packages.size());
  }

  const ModFeatureSelection& entry(const std::string& feature) const {
    return store_.selections.at("feat").features.at(feature);
  }

  TempDir root_;
  ModPackageManager store_{root_.path()};
};

TEST_F(Selections, TheNewestVersionBySemanticOrderOrExactlyTheNamedOne) {
  ASSERT_NE(nullptr, store_.selected_package("leg"));
  EXPECT_EQ("1.10.0", store_.selected_package("leg")->version);
  EXPECT_TRUE(store_.selections.empty());  // queries create nothing

  std::string error = "untouched";
  ASSERT_TRUE(store_.select_version("leg", "1.2.0", &error));
  EXPECT_EQ("1.2.0", store_.selected_package("leg")->version);
  EXPECT_EQ("untouched", error);

  for (const char* version : {"2.0.0", "", "1.2"}) {
    EXPECT_FALSE(store_.select_version("leg", version, &error));
    EXPECT_EQ("package version is not installed", error);
  }
  EXPECT_EQ("1.2.0", store_.selections.at("leg").version);

  // A named version that is gone selects nothing and falls back to nothing.
  store_.selections["leg"].version = "2.0.0";
  EXPECT_EQ(nullptr, store_.selected_package("leg"));
  EXPECT_FALSE(store_.set_enabled("leg", true, &error));
  EXPECT_EQ("package/version is not installed", error);
  EXPECT_FALSE(store_.set_option("leg", "speed", "3", &error));
  EXPECT_EQ("package/version is not installed", error);
  EXPECT_FALSE(store_.set_enabled("nothing", true, &error));
  EXPECT_EQ("package is not installed", error);
}

TEST_F(Selections, LegacyPackagesAreSwitchedWholeAndFeaturePackagesPerFeature) {
  std::string error;
  ASSERT_TRUE(store_.set_enabled("leg", true, &error));
  EXPECT_TRUE(store_.feature_enabled("leg", "legacy"));
  ASSERT_TRUE(store_.set_option("leg", "speed", "7", &error));
  EXPECT_EQ("7", store_.feature_option_value("leg", "legacy", "speed"));

  // Each refused call with its message; none changes the selections.
  ModPackageManager& m = store_;
  const struct {
    std::function<bool()> call;
    const char* message;
  } rows[] = {
      {[&] { return m.set_option("leg", "turbo", "1", &error); }, "unknown package option"},
      {[&] { return m.set_option("leg", "speed", "10", &error); }, "invalid option value"},
      {[&] { return m.set_enabled("feat", true, &error); }, "feature-style packages must be enabled per feature"},
      {[&] { return m.set_option("feat", "mode", "y", &error); }, "feature-style package options must name a feature"},
      {[&] { return m.set_feature_enabled("leg", "legacy", true, &error); }, "unknown package feature"},
      {[&] { return m.set_feature_enabled("feat", "zz", true, &error); }, "unknown package feature"},
      {[&] { return m.set_feature_option("leg", "legacy", "speed", "1", &error); }, "unknown feature option"},
      {[&] { return m.set_feature_option("feat", "b", "mode", "z", &error); }, "invalid feature option value"},
  };
  for (const auto& row : rows) {
    error.clear();
    EXPECT_FALSE(row.call()) << row.message;
    EXPECT_EQ(row.message, error);
  }
  EXPECT_EQ(1u, store_.selections.size());
  EXPECT_EQ("7", store_.selections.at("leg").values.at("speed"));
  EXPECT_TRUE(store_.selections.at("leg").enabled);
}

// Switching a on pulls in b with the required mode; b's requirement on a is
// a cycle that ends without error.
TEST_F(Selections, RequirementsArePulledInAndTheirCycleEnds) {
  std::string error = "untouched";
  ASSERT_TRUE(store_.set_feature_enabled("feat", "a", true, &error)) << error;
  EXPECT_EQ("untouched", error);
  EXPECT_TRUE(store_.feature_enabled("feat", "a"));
  EXPECT_TRUE(store_.feature_enabled("feat", "b"));
  EXPECT_TRUE(entry("b").enabled_set);
  EXPECT_EQ("y", store_.feature_option_value("feat", "b", "mode"));
  EXPECT_FALSE(store_.feature_enabled("feat", "c"));
  ASSERT_TRUE(store_.set_feature_enabled("feat", "d", true, &error)) << error;
  EXPECT_TRUE(store_.feature_enabled("feat", "c"));

  // Switching b off breaks a's requirement, a's going breaks c's and c's d's.
  ASSERT_TRUE(store_.set_feature_enabled("feat", "b", false, &error)) << error;
  for (const char* feature : {"a", "b", "c", "d"}) {
    EXPECT_FALSE(store_.feature_enabled("feat", feature)) << feature;
    EXPECT_TRUE(entry(feature).enabled_set) << feature;
    EXPECT_FALSE(entry(feature).enabled) << feature;
  }
}

// Changing the required option away switches the requiring feature off.
TEST_F(Selections, AnOptionChangeCascadesToWhatRequiredTheOldValue) {
  std::string error;
  ASSERT_TRUE(store_.set_feature_enabled("feat", "a", true, &error)) << error;
  ASSERT_TRUE(store_.set_feature_option("feat", "b", "mode", "x", &error)) << error;
  EXPECT_FALSE(store_.feature_enabled("feat", "a"));
  // b required a, so it goes too, later in the same pass.
  EXPECT_FALSE(store_.feature_enabled("feat", "b"));
  EXPECT_EQ("x", store_.feature_option_value("feat", "b", "mode"));
}

TEST_F(Selections, AnOrderedConstraintRefusesTheChangeOnlyWhileItsFeatureIsOn) {
  std::string error;
  ASSERT_TRUE(store_.set_feature_enabled("feat", "r", true, &error)) << error;
  ASSERT_TRUE(store_.set_feature_option("feat", "r", "lo", "4", &error)) << error;
  EXPECT_FALSE(store_.set_feature_option("feat", "r", "lo", "6", &error));
  EXPECT_EQ("feat/r: Minimum must be less than or equal to Maximum", error);
  EXPECT_EQ("4", store_.feature_option_value("feat", "r", "lo"));
  EXPECT_TRUE(store_.set_feature_option("feat", "r", "hi", "4", &error)) << error;  // equal holds

  ASSERT_TRUE(store_.set_feature_enabled("feat", "r", false, &error)) << error;
  ASSERT_TRUE(store_.set_feature_option("feat", "r", "lo", "6", &error)) << error;
  EXPECT_EQ("6", store_.feature_option_value("feat", "r", "lo"));
  // Switching it on again with the values out of order is refused as well.
  EXPECT_FALSE(store_.set_feature_enabled("feat", "r", true, &error));
  EXPECT_EQ("feat/r: Minimum must be less than or equal to Maximum", error);
  EXPECT_FALSE(store_.feature_enabled("feat", "r"));
}

TEST_F(Selections, ResourcePathsMustBeOfTheDeclaredKind) {
  const TempDir files;
  const fs::path file = files.path() / "image.png";
  ASSERT_TRUE(kestrom_write_file(file.string(), "png"));
  const fs::path missing = files.path() / "missing.png";
  std::string error;
  const struct {
    const char* resource;
    fs::path path;
    const char* message;
  } rows[] = {
      {"image", files.path(), "selected resource path is not a file"},
      {"image", missing, "selected resource path is not a file"},
      {"folder", file, "selected resource path is not a directory"},
      {"folder", missing, "selected resource path is not a directory"},
      {"image", fs::path(), "resource path is empty"},
      {"sound", file, "unknown feature resource"},
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(store_.set_feature_resource_path("feat", "t", row.resource, row.path, &error)) << row.message;
    EXPECT_EQ(row.message, error);
  }
  EXPECT_TRUE(store_.selections.empty());

  ASSERT_TRUE(store_.set_feature_resource_path("feat", "t", "image", file, &error)) << error;
  ASSERT_TRUE(store_.set_feature_resource_path("feat", "t", "folder", files.path(), &error)) << error;
  EXPECT_EQ(file, store_.feature_resource_path("feat", "t", "image"));
  EXPECT_EQ(files.path(), store_.feature_resource_path("feat", "t", "folder"));
  EXPECT_FALSE(store_.feature_enabled("feat", "t"));  // a path does not switch the feature on
  EXPECT_FALSE(entry("t").enabled_set);
}

TEST_F(Selections, OnlyVersionsThatNothingUsesAreRemoved) {
  std::string error;
  ASSERT_TRUE(store_.set_enabled("leg", true, &error));
  ASSERT_TRUE(store_.set_enabled("user", true, &error));

  EXPECT_FALSE(store_.remove_version("leg", "1.10.0", &error));
  EXPECT_EQ("cannot remove an active package version", error);
  EXPECT_FALSE(store_.remove_version("leg", "1.2.0", &error));
  EXPECT_EQ("cannot remove a version required by user", error);
  EXPECT_FALSE(store_.remove_version("leg", "9.9.9", &error));
  EXPECT_EQ("package version is not installed", error);

  const fs::path old_folder = root_.path() / "packages" / "leg" / "1.0.0";
  ASSERT_TRUE(fs::exists(old_folder / "manifest.toml"));
  ASSERT_TRUE(store_.remove_version("leg", "1.0.0", &error)) << error;  // ^1.2.0 does not take it
  EXPECT_FALSE(fs::exists(old_folder));
  EXPECT_EQ(2u, store_.packages.at("leg").size());

  // With user switched off nothing needs 1.2.0 any more.
  ASSERT_TRUE(store_.set_enabled("user", false, &error));
  ASSERT_TRUE(store_.remove_version("leg", "1.2.0", &error)) << error;
  // The last version of a package takes its id with it.
  ASSERT_TRUE(store_.remove_version("user", "1.0.0", &error)) << error;
  EXPECT_EQ(0u, store_.packages.count("user"));
  EXPECT_FALSE(fs::exists(root_.path() / "packages" / "user" / "1.0.0"));
  EXPECT_EQ(1u, store_.selections.count("user"));  // the selection stays
}

}  // namespace
