// The whole-plan collision checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mods/mod_plan_checks.h"

namespace {

using namespace KestromV4;
using Bytes = std::vector<uint8_t>;
using Fields = std::vector<ModResolution::Write::Field>;

// `fields` stays empty, so the write owns every byte of its guard. The feature is fixed at "f",
// hence "a/f" in the messages below. Nothing is validated here, so tests can build writes that
// must be refused.
ModResolution::Write whole(const std::string& package, uint64_t address, Bytes expected, Bytes replace,
                           ModPatchTarget target = ModPatchTarget::kMainExe) {
  ModResolution::Write write;
  write.target = target;
  write.address = address;
  write.expected = std::move(expected);
  write.replace = std::move(replace);
  write.package = package;
  write.feature = "f";
  return write;
}

// `replace` stays empty because a write with both a replacement and fields is refused. Field
// offsets count from `address`: offset 4 at 0x200 is byte 0x204. The guard covers the whole range,
// but only the bytes under a field are owned.
ModResolution::Write sparse(const std::string& package, uint64_t address, Bytes guard, Fields fields) {
  ModResolution::Write write = whole(package, address, std::move(guard), {});
  write.fields = std::move(fields);
  return write;
}

ModResolution::Overlay overlay(const std::string& package, ModPatchTarget target, uint64_t offset, Bytes payload) {
  ModResolution::Overlay o;
  o.target = target;
  o.offset = offset;
  o.payload = std::move(payload);
  o.package = package;
  o.feature = "f";
  return o;
}

TEST(PlanChecks, OverlapResourceNamesTheTargetAndTheRange) {
  // The end is exclusive, so the single byte at 0x80010002 ends at 0x80010003.
  EXPECT_EQ("main_exe:0x80010002-0x80010003", overlap_resource(ModPatchTarget::kMainExe, 0x80010002u, 0x80010003u));
  EXPECT_EQ("disc_raw:0x0-0x1", overlap_resource(ModPatchTarget::kDiscRaw, 0, 1));
  EXPECT_EQ("disc_user:0x10-0x11", overlap_resource(ModPatchTarget::kDiscUser, 16, 17));
}

TEST(PlanChecks, IdenticalWritesAreMergedSilently) {
  ModResolution plan;
  // The package is not part of the comparison: the later entry goes and the one listed first
  // stays.
  plan.writes = {whole("a", 0x100, {1, 2, 3, 4}, {5, 6, 7, 8}), whole("b", 0x100, {1, 2, 3, 4}, {5, 6, 7, 8})};
  check_plan_collisions(plan);
  ASSERT_EQ(1u, plan.writes.size());
  EXPECT_EQ("a", plan.writes[0].package);
  EXPECT_TRUE(plan.errors.empty());
  EXPECT_TRUE(plan.diagnostics.empty());
}

TEST(PlanChecks, DifferingGuardsNameTheRefusedPartyFirst) {
  ModResolution plan;
  // The guards overlap on 0x102..0x103 and differ at 0x103.
  plan.writes = {whole("a", 0x100, {1, 2, 3, 4}, {1, 2, 3, 4}), whole("b", 0x102, {3, 9}, {3, 9})};
  // The replacements differ at 0x103 too, 4 against 9, but the guard mismatch takes precedence in
  // the message. The range is the first differing byte, not the whole overlap.
  check_plan_collisions(plan);
  ASSERT_EQ(1u, plan.writes.size());
  ASSERT_EQ(1u, plan.diagnostics.size());
  const ModResolution::Diagnostic& d = plan.diagnostics[0];
  EXPECT_EQ("main_exe:0x103-0x104", d.resource);
  EXPECT_EQ("b/f has an incompatible guard at main_exe:0x103-0x104 with a/f", d.message);
  EXPECT_EQ("b", d.package);
  EXPECT_EQ("a", d.other_package);
  EXPECT_EQ(std::vector<std::string>{d.message}, plan.errors);
}

TEST(PlanChecks, SparseWritesOwningDisjointSpansBothStay) {
  // The equal guards agree, and "a" owns 0x200..0x201 while "b" owns 0x204..0x205, so no byte has
  // two owners.
  const Bytes guard = {0x01, 0x80, 0x02, 0x3C, 0xFF, 0xFF, 0x42, 0x34};
  ModResolution plan;
  plan.writes = {sparse("a", 0x200, guard, {{0, {0x02, 0x80}}}), sparse("b", 0x200, guard, {{4, {0x34, 0x12}}})};
  check_plan_collisions(plan);
  EXPECT_EQ(2u, plan.writes.size());
  EXPECT_TRUE(plan.errors.empty());
}

TEST(PlanChecks, OneOwnedByteWithTwoValuesCollidesAtThatByte) {
  const Bytes guard = {0x01, 0x80, 0x02, 0x3C};
  struct Case {
    ModResolution::Write first, second;
    const char* resource;
  };
  // In the first case "a" puts 0x80 at 0x201 and "b" puts 0x81 there. In the second the writes
  // part at index 2, 3 against 9, which is 0x202. The guards are equal, so the message speaks of a
  // collision.
  const Case cases[] = {
      {sparse("a", 0x200, guard, {{0, {0x02, 0x80}}}), sparse("b", 0x200, guard, {{1, {0x81, 0x02}}}),
       "main_exe:0x201-0x202"},
      {whole("a", 0x200, guard, {1, 2, 3, 4}), whole("b", 0x200, guard, {1, 2, 9, 4}), "main_exe:0x202-0x203"},
  };
  for (const Case& c : cases) {
    ModResolution plan;
    plan.writes = {c.first, c.second};
    check_plan_collisions(plan);
    ASSERT_EQ(1u, plan.diagnostics.size()) << c.resource;
    EXPECT_EQ(std::string("b/f collides at ") + c.resource + " with a/f", plan.diagnostics[0].message);
    EXPECT_EQ(1u, plan.writes.size());
  }
}

TEST(PlanChecks, InvalidWritesAreDropped) {
  // Address 0 lies in RAM, so the address rule cannot cause these refusals. The overlapping fields
  // both put 6 at offset 1 and are refused even so: spans must be ascending and disjoint whatever
  // their bytes.
  const ModResolution::Write bad[] = {
      whole("a", 0, {}, {}),                                 // no guard
      whole("a", 0, {1, 2}, {3}),                            // replacement of another length
      sparse("a", 0, {1, 2, 3}, {{1, {5}}, {0, {6}}}),       // fields out of order
      sparse("a", 0, {1, 2, 3}, {{0, {5, 6}}, {1, {6}}}),    // fields overlapping
      sparse("a", 0, {1, 2, 3}, {{2, {5, 6}}}),              // field past the guard
      sparse("a", 0, {1, 2, 3}, {{0, {}}}),                  // empty field
  };
  for (const ModResolution::Write& write : bad) {
    ModResolution plan;
    plan.writes = {write};
    // Valid until `replace` is filled in below, so mixing the two forms is the sole reason for its
    // refusal.
    ModResolution::Write beside = sparse("a", 0, {1, 2, 3}, {{0, {5}}});
    beside.replace = {9, 9, 9};
    plan.writes.push_back(beside);  // replacement beside fields
    check_plan_collisions(plan);
    EXPECT_TRUE(plan.writes.empty());
    EXPECT_EQ(std::vector<std::string>(2, "a/f: resolver emitted invalid write"), plan.errors);
    EXPECT_TRUE(plan.diagnostics.empty());
  }
}

// Main-executable writes land in guest memory only in RAM (2 MiB and its
// mirrors up to 8 MiB, through KUSEG, KSEG0 or KSEG1) and in the 1 KiB
// scratchpad (not through KSEG1): anything else is refused with the package,
// the address and the reason; disc writes have no such rule.
TEST(PlanChecks, MainExeWritesOutsideRamAndScratchpadAreRefused) {
  struct Row {
    uint64_t address;
    bool kept;
  };
  // All four bytes must fit: 0x807FFFFC ends exactly at 8 MiB and is kept, while 0x807FFFFE runs
  // two bytes past it. 0x1F8003FC and 0x1F8003FE do the same at the end of the scratchpad.
  // 0x20000000 shows that the high address bits cannot simply be masked off, which would turn it
  // into address 0.
  const Row rows[] = {
      {0x00000100u, true},  {0x80010000u, true},  {0xA01FFFFCu, true},  {0x807FFFFCu, true},
      {0x1F8003FCu, true},  {0x9F800000u, true},  {0xBFC00100u, false}, {0x1F900000u, false},
      {0x00A00000u, false}, {0x1F801070u, false}, {0xBF800000u, false}, {0x807FFFFEu, false},
      {0x1F8003FEu, false}, {0xFFFE0130u, false}, {0x20000000u, false}, {0x7FFFFFFEu, false},
  };
  for (const Row& row : rows) {
    ModResolution plan;
    plan.writes = {whole("pkg", row.address, {1, 2, 3, 4}, {5, 6, 7, 8})};
    check_plan_collisions(plan);
    EXPECT_EQ(plan.writes.size(), row.kept ? 1u : 0u) << std::hex << row.address;
    if (row.kept) {
      EXPECT_TRUE(plan.errors.empty()) << std::hex << row.address;
    } else {
      char want[160];
      std::snprintf(want, sizeof want,
                    "pkg/f: main_exe write at 0x%llx is outside RAM and scratchpad; nothing would be written there",
                    (unsigned long long)row.address);
      EXPECT_EQ(plan.errors, std::vector<std::string>{want});
    }
  }
  ModResolution disc;
  // The table above refuses this number as a main-executable address; as a disc offset it is kept.
  disc.writes = {whole("pkg", 0x1F900000u, {1}, {2}, ModPatchTarget::kDiscRaw)};
  check_plan_collisions(disc);
  EXPECT_EQ(disc.writes.size(), 1u);
}

TEST(PlanChecks, RawAndUserEntriesAreNeverCompared) {
  ModResolution plan;
  plan.writes = {whole("a", 0x10, {1}, {2}, ModPatchTarget::kDiscRaw),
                 whole("b", 0x10, {3}, {4}, ModPatchTarget::kDiscUser)};
  // Each overlay repeats the byte written on its own target, 2 on raw and 4 on user, so only a
  // comparison across the two targets could fail.
  plan.overlays = {overlay("c", ModPatchTarget::kDiscRaw, 0x10, {2}),
                   overlay("d", ModPatchTarget::kDiscUser, 0x10, {4})};
  check_plan_collisions(plan);
  EXPECT_EQ(2u, plan.writes.size());
  EXPECT_EQ(2u, plan.overlays.size());
  EXPECT_TRUE(plan.errors.empty());
}

TEST(PlanChecks, OverlaysMeetWritesThenOverlays) {
  ModResolution plan;
  plan.writes = {whole("w", 0x10, {0, 0}, {7, 8}, ModPatchTarget::kDiscRaw)};
  // The write puts 7, 8 at 0x10..0x11, and overlays are compared with those new bytes, not with
  // the guard's zeros. The repeated "agree" is dropped without an error. "late" starts at 0x13,
  // just past the end of "agree", so it meets "other" alone.
  plan.overlays = {
      overlay("agree", ModPatchTarget::kDiscRaw, 0x0F, {1, 7, 8, 2}),  // matches the written bytes
      overlay("clash", ModPatchTarget::kDiscRaw, 0x11, {9}),           // differs at 0x11
      overlay("agree", ModPatchTarget::kDiscRaw, 0x0F, {1, 7, 8, 2}),  // declared twice
      overlay("other", ModPatchTarget::kDiscRaw, 0x12, {2, 5}),        // equal on the overlap
      overlay("late", ModPatchTarget::kDiscRaw, 0x13, {6}),            // differs from "other" at 0x13
  };
  check_plan_collisions(plan);
  ASSERT_EQ(2u, plan.overlays.size());
  EXPECT_EQ("agree", plan.overlays[0].package);
  EXPECT_EQ("other", plan.overlays[1].package);
  // "clash" disagrees with "agree" at 0x11 as well, but it meets the writes first, so "w" is
  // named.
  EXPECT_EQ((std::vector<std::string>{"clash/f collides at disc_raw:0x11-0x12 with w/f",
                                      "late/f collides at disc_raw:0x13-0x14 with other/f"}),
            plan.errors);
  EXPECT_EQ(2u, plan.diagnostics.size());
}

// Stock bytes of the byte space, and the bytes a write that agrees puts there.
uint8_t stock(uint64_t address) { return static_cast<uint8_t>(address * 7 + 3); }
uint8_t changed(uint64_t address) { return static_cast<uint8_t>(stock(address) + 1); }

// A whole disc_user write of `length` bytes at `address` that agrees with
// every other such write; `guard_xor` changes its guard.
ModResolution::Write agreeing(const std::string& package, uint64_t address, uint64_t length, uint8_t guard_xor = 0) {
  Bytes guard;
  Bytes replace;
  for (uint64_t at = address; at < address + length; ++at) {
    // A nonzero `guard_xor` alters every guard byte and leaves the replacement alone, so a clash
    // can come only from the guard.
    guard.push_back(stock(at) ^ guard_xor);
    replace.push_back(changed(at));
  }
  return whole(package, address, guard, replace, ModPatchTarget::kDiscUser);
}

// Writes listed out of address order, a long one among short ones: each entry
// meets the planned ones in list order, whatever their addresses.
TEST(PlanChecks, EntriesMeetPlannedWritesInListOrderNotAddressOrder) {
  ModResolution plan;
  ModResolution::Write c = agreeing("c", 0x150, 4);
  c.expected[2] ^= 0x40;  // its guard differs from b's at 0x152
  // "b" covers 0x100..0x2FF. "d" differs from it at 0x1F0, below its mismatch with "a" at 0x200,
  // but "a" is earlier in the list and is the one reported. A search by address has to preserve
  // this order, or the messages would name another package.
  plan.writes = {
      agreeing("a", 0x200, 4),
      agreeing("b", 0x100, 0x200),  // covers a, agreeing with it
      c,
      agreeing("d", 0x1F0, 0x20, 0xFF),  // differs from b from 0x1F0 and from a from 0x200
      agreeing("e", 0x2F0, 4),           // far from a, inside b
  };
  Bytes payload;
  for (uint64_t at = 0x1F8; at < 0x208; ++at) payload.push_back(changed(at));
  payload[0] ^= 1;            // differs from b's bytes at 0x1F8
  payload[0x202 - 0x1F8] ^= 1;  // and from a's at 0x202
  // The mismatch with "b" at 0x1F8 has the lower address, but "a" is listed first, so 0x202 is
  // reported.
  plan.overlays = {overlay("o", ModPatchTarget::kDiscUser, 0x1F8, payload)};
  check_plan_collisions(plan);
  std::vector<std::string> kept;
  for (const ModResolution::Write& write : plan.writes) kept.push_back(write.package);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "e"}), kept);
  EXPECT_TRUE(plan.overlays.empty());
  EXPECT_EQ((std::vector<std::string>{"c/f has an incompatible guard at disc_user:0x152-0x153 with b/f",
                                      "d/f has an incompatible guard at disc_user:0x200-0x201 with a/f",
                                      "o/f collides at disc_user:0x202-0x203 with a/f"}),
            plan.errors);
  EXPECT_EQ(3u, plan.diagnostics.size());
}

TEST(PlanChecks, PluginsAndDerivedDiscs) {
  ModResolution plan;
  // The values are plugin id, package and feature. An exact repeat is dropped silently; the same
  // id from another package is a collision.
  plan.plugins = {{"tool", "a", "f"}, {"tool", "a", "f"}, {"tool", "b", "g"}};
  plan.derived_discs.resize(2);
  plan.derived_discs[0].package = "A";
  plan.derived_discs[1].package = "B";
  check_plan_collisions(plan);
  ASSERT_EQ(1u, plan.plugins.size());
  ASSERT_EQ(1u, plan.diagnostics.size());
  EXPECT_EQ("plugin:tool", plan.diagnostics[0].resource);
  EXPECT_EQ("b/g collides at plugin:tool with a/f", plan.diagnostics[0].message);
  // The derived-disc conflict adds an error but no diagnostic, so two errors stand beside one
  // diagnostic, and it comes first.
  EXPECT_EQ((std::vector<std::string>{"more than one derived-disc provider is active: A, B",
                                      "b/g collides at plugin:tool with a/f"}),
            plan.errors);
}

TEST(PlanChecks, OwnedSpansAndTheirOverlap) {
  const ModResolution::Write a = sparse("a", 0x100, {1, 2, 3, 4, 5, 6}, {{0, {9}}, {4, {8, 7}}});
  std::vector<uint64_t> starts;
  // The callback runs once per field with the absolute start, pointers to the span's first owned
  // and first guard byte, and the length. The field at offset 4 gives 0x104, new byte 8, guard
  // byte 5, length 2.
  for_each_owned_span(a, [&](uint64_t start, const uint8_t* owned, const uint8_t* guard, uint64_t length) {
    starts.push_back(start);
    starts.push_back(owned[0]);
    starts.push_back(guard[0]);
    starts.push_back(length);
  });
  EXPECT_EQ((std::vector<uint64_t>{0x100, 9, 1, 1, 0x104, 8, 5, 2}), starts);
  EXPECT_TRUE(writes_overlap(a, whole("b", 0x105, {6}, {7})));
  // 0x102..0x103 is inside the guard of `a` but between its two owned spans, so it is no overlap.
  EXPECT_FALSE(writes_overlap(a, whole("b", 0x102, {3, 4}, {3, 4})));
  uint64_t at = 0;
  EXPECT_FALSE(write_overlap_mismatch(a, whole("b", 0x105, {6}, {7}), &at));
  // Byte 0x104 gets 8 from both, but 0x105 gets 7 from one and 6 from the other. The call above
  // returns false because both put 7 at 0x105.
  EXPECT_TRUE(write_overlap_mismatch(a, whole("b", 0x104, {5, 6}, {8, 6}), &at));
  EXPECT_EQ(0x105u, at);
}

}  // namespace
