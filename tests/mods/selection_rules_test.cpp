// The rules selections and resolution share, on packages built in memory.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mods/mod_packages_selection.h"

using namespace KestromV4;

namespace {

// The id is p for every package made here, even those filed under q below; the lookups go by the
// map's keys.
ModPackage version(const std::string& text) {
  ModPackage p;
  p.id = "p";
  p.version = text;
  return p;
}

ModFeature feature(const std::string& id, const std::string& name, bool implicit = false) {
  ModFeature f;
  f.id = id;
  f.name = name;
  f.implicit = implicit;
  return f;
}

// Features a (named "Alpha") and b (no name); b has the choice option mode
// labelled "Mode" and the unlabelled option raw.
ModPackage feature_package() {
  ModPackage p = version("1.0.0");
  p.feature = {feature("a", "Alpha"), feature("b", "")};
  ModOption mode;
  mode.feature = "b";
  mode.id = "mode";
  mode.label = "Mode";
  mode.type = ModOptionType::kChoice;
  mode.default_value = "x";
  // The copy keeps mode's feature, type and default x, so the two options differ in id and label
  // alone.
  ModOption raw = mode;
  raw.id = "raw";
  raw.label = "";
  p.option = {mode, raw};
  return p;
}

// With `option` left empty, the requirement asks just that the other feature is enabled; otherwise
// that option must also have `value`.
ModConstraint requirement(const std::string& feature, const std::string& required, const std::string& option = "",
                          const std::string& value = "") {
  ModConstraint c;
  c.feature = feature;
  c.kind = ModConstraintKind::kRequiresFeature;
  c.requires_feature = required;
  c.requires_option = option;
  c.requires_value = value;
  return c;
}

TEST(SelectionRules, TheNewestVersionIsTheFirstThatNoLaterOneExceeds) {
  ModPackageMap packages;
  packages["p"]["1.2.0"] = version("1.2.0");
  // Compared as text, 1.10.0 would come before 1.2.0; it wins because the parts are compared as
  // numbers, 10 against 2. The rc1 build ranks below the release of the same number.
  packages["p"]["1.10.0"] = version("1.10.0");
  packages["p"]["1.10.0-rc1"] = version("1.10.0-rc1");
  packages["q"]["01.0.0"] = version("01.0.0");  // equal to 1.0.0 by number
  packages["q"]["1.0.0"] = version("1.0.0");
  // Not a stray statement: operator[] adds a package id that has no versions, a different case
  // from the unknown id zz. Both lookups give null.
  packages["empty"];
  const ModSelection none;
  EXPECT_EQ("1.10.0", find_selected(packages, "p", none)->version);
  EXPECT_EQ("01.0.0", find_selected(packages, "q", none)->version);
  EXPECT_EQ(nullptr, find_selected(packages, "empty", none));
  EXPECT_EQ(nullptr, find_selected(packages, "zz", none));
  ModSelection named;
  named.version = "1.2.0";
  EXPECT_EQ("1.2.0", find_selected(packages, "p", named)->version);
  // A named version must match in full. 1.2 does not find 1.2.0, and the lookup does not fall back
  // to the newest.
  named.version = "1.2";
  EXPECT_EQ(nullptr, find_selected(packages, "p", named));
}

TEST(SelectionRules, EffectiveStatesValuesAndPaths) {
  ModPackage p = feature_package();
  p.feature[1].default_enabled = true;
  ModSelection s;
  EXPECT_FALSE(is_feature_enabled(p, s, p.feature[0]));
  EXPECT_TRUE(is_feature_enabled(p, s, p.feature[1]));
  EXPECT_TRUE(has_enabled_feature(p, s));
  s.features["b"].enabled = true;  // not chosen: the default still rules
  s.features["b"].values["mode"] = "y";
  s.features["b"].resources["img"] = "/i.png";
  s.enabled = true;                 // no implicit feature here
  EXPECT_TRUE(is_feature_enabled(p, s, p.feature[1]));
  // The order is enabled, enabled_set, values, resources: b is now switched off by choice but
  // keeps its value and its path. The lookups below still return them, so they do not depend on
  // the switch.
  s.features["b"] = {false, true, {{"mode", "y"}}, {{"img", "/i.png"}}};
  EXPECT_FALSE(has_enabled_feature(p, s));

  EXPECT_EQ("y", effective_option_value(p, s, "b", "mode"));
  EXPECT_EQ("x", effective_option_value(p, s, "b", "raw"));   // default
  EXPECT_EQ("", effective_option_value(p, s, "b", "none"));   // no such option
  EXPECT_EQ("", effective_option_value(p, s, "zz", "mode"));  // no such feature
  // An empty list of conditions matches.
  EXPECT_TRUE(conditions_match(p, s, "b", {}));
  EXPECT_TRUE(conditions_match(p, s, "b", {{"mode", "y"}, {"raw", "x"}}));
  // Values are compared with case, so the default x does not meet X.
  EXPECT_FALSE(conditions_match(p, s, "b", {{"mode", "y"}, {"raw", "X"}}));
  EXPECT_EQ(std::filesystem::path("/i.png"), effective_resource_path(p, s, "b", "img"));
  EXPECT_EQ(std::filesystem::path(), effective_resource_path(p, s, "b", "other"));
  EXPECT_EQ(std::filesystem::path(), effective_resource_path(p, s, "a", "img"));

  // A legacy package keeps its option values at package level.
  ModPackage legacy = version("1.0.0");
  legacy.feature = {feature("legacy", "Legacy", true)};
  ModSelection ls;
  // The same option gets 3 at package level and 9 under the feature, so the result shows which
  // place is read: an implicit feature gives 3.
  ls.values["speed"] = "3";
  ls.features["legacy"].values["speed"] = "9";
  ls.features["legacy"].resources["img"] = "/i.png";
  EXPECT_FALSE(has_enabled_feature(legacy, ls));
  ls.enabled = true;
  EXPECT_TRUE(is_feature_enabled(legacy, ls, legacy.feature[0]));
  EXPECT_EQ("3", effective_option_value(legacy, ls, "legacy", "speed"));
  // The path set under the implicit feature is not returned either; the result is empty.
  EXPECT_EQ(std::filesystem::path(), effective_resource_path(legacy, ls, "legacy", "img"));
}

TEST(SelectionRules, ARequirementNamesTheFeatureAndOptionByTheirTexts) {
  ModPackage p = feature_package();
  ModSelection s;
  s.features["a"] = {true, true, {}, {}};
  const struct {
    ModConstraint constraint;
    bool b_enabled;
    const char* message;
  } rows[] = {
      {requirement("a", "b"), false, "requires b to be enabled"},
      {requirement("b", "a"), false, ""},  // b is off: nothing binds
      {requirement("a", "b"), true, ""},
      {requirement("a", "b", "mode", "y"), true, "requires b Mode = y"},
      {requirement("a", "b", "raw", "y"), true, "requires b raw = y"},
      {requirement("a", "b", "mode", "x"), true, ""},
      {requirement("a", "zz"), true, "requires zz to be enabled"},
      {requirement("zz", "b"), false, ""},  // no such feature: nothing binds
  };
  for (const auto& row : rows) {
    // Each row starts b afresh with no values, so mode and raw have their default x. That is why a
    // requirement of y fails and one of x holds.
    s.features["b"] = {row.b_enabled, true, {}, {}};
    std::string error = "";
    // An empty message in a row means that the requirement holds, and then the error text must
    // stay untouched.
    EXPECT_EQ(row.message[0] == 0, runtime_constraint_satisfied(p, s, row.constraint, &error)) << row.message;
    EXPECT_EQ(row.message, error);
  }
  s.features["b"] = {false, true, {}, {}};
  // Now the other way round: b is on and needs a, which is off. Alpha appears in the message
  // because a has a name; b has none, so the rows above show its id.
  s.features["a"].enabled = false;
  s.features["b"].enabled = true;
  // The error pointer may be null; the answer is the same without the text.
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, requirement("b", "a"), nullptr));
  std::string error;
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, requirement("b", "a"), &error));
  EXPECT_EQ("requires Alpha to be enabled", error);

  ModConstraint odd = requirement("b", "a");
  // A value outside the known kinds must fail the check, so that a constraint nobody understands
  // does not count as met.
  odd.kind = static_cast<ModConstraintKind>(7);
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, odd, &error));
  EXPECT_EQ("unsupported constraint kind", error);

  // The first constraint does not bind because a is off, so the second is the one reported.
  // `failing` receives the feature's id, b, while the message uses the display name of the feature
  // it needs.
  p.constraint = {requirement("a", "b"), requirement("b", "a")};
  std::string failing;
  std::string message;
  EXPECT_FALSE(package_constraints_satisfied(p, s, failing, message));
  EXPECT_EQ("b", failing);
  EXPECT_EQ("requires Alpha to be enabled", message);
}

TEST(SelectionRules, ARequirementOfAMissingFeatureCannotBePulledIn) {
  ModPackage p = feature_package();
  p.feature.push_back(feature("legacy", "Legacy", true));
  // zz does not exist, while legacy exists but is implicit. Both are refused with the same
  // message, so an implicit feature cannot be the target of a requirement.
  for (const char* target : {"zz", "legacy"}) {
    p.constraint = {requirement("b", target)};
    ModSelection s;
    std::set<std::string> visiting;
    std::string error;
    EXPECT_FALSE(apply_feature_requirements(p, s, "b", visiting, &error)) << target;
    EXPECT_EQ("b: has an invalid feature requirement", error);
    // The set is empty again after a failure as well, so no feature stays marked as being visited.
    EXPECT_TRUE(visiting.empty());
  }
  // Through a chain the message names the feature whose requirement broke.
  p.constraint = {requirement("a", "b"), requirement("b", "zz")};
  ModSelection s;
  std::set<std::string> visiting;
  std::string error;
  // Asking for a enables b first and then follows b's own requirement to zz, where it fails; the
  // message therefore starts with b, not a.
  EXPECT_FALSE(apply_feature_requirements(p, s, "a", visiting, &error));
  EXPECT_EQ("b: has an invalid feature requirement", error);
  EXPECT_TRUE(visiting.empty());
  // A failure does not undo the steps before it: b stays enabled in the selection. A caller that
  // wants all or nothing has to work on a copy.
  EXPECT_TRUE(s.features.at("b").enabled);
}

}  // namespace
