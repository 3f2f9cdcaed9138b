// The plan records: a new plan is empty and not ok; moving one into a slot
// releases the slot's entries and leaves the source empty.
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_resolution.h"

using namespace KestromV4;

namespace {

// Defines what an empty plan is, for new plans and for the source of a move by assignment or
// construction. The `ok` flag matters most: a defaulted move only copies a bool, so the source
// would still claim to be ok. The move test fills every list first, so one left behind would be
// noticed.
void expect_empty(const ModResolution& plan) {
  EXPECT_FALSE(plan.ok);
  EXPECT_EQ("", plan.fingerprint);
  EXPECT_TRUE(plan.packages.empty() && plan.writes.empty() && plan.overlays.empty() && plan.derived_discs.empty() &&
              plan.plugins.empty() && plan.resources.empty() && plan.diagnostics.empty() && plan.errors.empty());
}

// The plan refers to `package` instead of copying it, so the caller must keep the package alive as
// long as the plan, or whichever plan it is moved into.
ModResolution full_plan(const ModPackage& package, const std::string& tag) {
  ModResolution plan;
  plan.ok = true;
  plan.fingerprint = std::string(64, 'a');
  plan.packages.push_back(package);
  // Guards eight bytes from 0x80010000 but changes only two, at offset 4: 0x80010004 and
  // 0x80010005. The empty braces are the whole-range replacement.
  ModResolution::Write sparse{ModPatchTarget::kMainExe, 0x80010000u, std::vector<uint8_t>(8, 0), {}, {{4, {1, 2}}},
                              tag, "f"};
  plan.writes.push_back(sparse);
  plan.overlays.push_back({ModPatchTarget::kDiscUser, 2048, {1}, std::string(64, 'b'), "", tag, "f"});
  plan.derived_discs.push_back({"vcdiff", "d.vcdiff", std::string(64, 'c'), 10, std::string(64, 'd'), tag});
  plan.plugins.push_back({"psx.test", tag, "f"});
  plan.resources.push_back({tag, "f", "r", "/r.bin"});
  plan.diagnostics.push_back({"m", "plugin:psx.test", tag, "f", "o", "g"});
  plan.errors.push_back("m");
  return plan;
}

TEST(ModResolutionRecord, ANewPlanIsEmptyAndNotOk) { expect_empty(ModResolution()); }

TEST(ModResolutionRecord, MovingAPlanReleasesTheTargetAndEmptiesTheSource) {
  ModPackage package;
  package.id = "new";
  ModResolution slot = full_plan(package, "old");
  ModResolution source = full_plan(package, "new");
  // The slot already holds the "old" entries; a size of 1 below shows they were dropped, not
  // appended to.
  slot = std::move(source);
  expect_empty(source);
  EXPECT_TRUE(slot.ok);
  ASSERT_EQ(1u, slot.writes.size());
  EXPECT_EQ("new", slot.writes[0].package);
  EXPECT_EQ(1u, slot.overlays.size());
  EXPECT_EQ("new", slot.resources[0].package);
  // Comparing addresses proves that the reference still points at the caller's package after the
  // move.
  EXPECT_EQ(&package, &slot.packages[0].get());

  ModResolution constructed(std::move(slot));
  expect_empty(slot);
  EXPECT_EQ("new", constructed.diagnostics[0].package);

  // A sparse write owns its fields only.
  const ModResolution::Write& w = constructed.writes[0];
  EXPECT_TRUE(w.replace.empty());
  EXPECT_EQ(8u, w.expected.size());
  EXPECT_EQ(2u, w.fields[0].bytes.size());
}

}  // namespace
