// One package's plan entries, on packages built in memory. Every expected
// byte and message is worked out by hand from the entry rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_plan_entries.h"
#include "tests/mods/manifest_test_util.h"

using namespace KestromV4;

namespace {

using Bytes = std::vector<uint8_t>;

// An implicit feature is not on by default: it follows the package's own `enabled` switch, which
// `legacy_on` sets. An explicit feature is on by default, so a plain `ModSelection()` is enough to
// activate it.
ModFeature feature(const std::string& id, bool implicit) {
  ModFeature f;
  f.id = id;
  f.name = id;
  f.implicit = implicit;
  f.default_enabled = !implicit;
  return f;
}

// The 0 to 1000 range is not enforced when entries are built: tests below pass 4660 and 2147558213
// and get them encoded.
ModOption integer_option(const std::string& feature_id, const std::string& id, const std::string& default_value) {
  ModOption o;
  o.feature = feature_id;
  o.id = id;
  o.label = id;
  o.type = ModOptionType::kInteger;
  o.min = 0;
  o.max = 1000;
  o.default_value = default_value;
  return o;
}

// "pkg": the implicit feature when `legacy`, else the feature "f" (on by
// default); the integer option v of that feature defaults to 0.
ModPackage package(bool legacy, const std::string& id = "pkg") {
  ModPackage p;
  p.id = id;
  p.version = "1.0.0";
  p.feature = {feature(legacy ? "legacy" : "f", legacy)};
  p.option = {integer_option(p.feature[0].id, "v", "0")};
  return p;
}

// `replace` stays empty, because the new bytes are computed: the value of option v plus `addend`,
// encoded at `offset` into a copy of the guard.
ModPatch dynamic_patch(const std::string& feature_id, ModValueEncoding encoding, int64_t offset, Bytes guard,
                       int64_t addend = 0, bool omit = false) {
  ModPatch p;
  p.feature = feature_id;
  p.address = 0x80010000;
  p.expected = std::move(guard);
  p.replace_from_option = "v";
  p.replace_from_encoding = encoding;
  p.replace_from_offset = offset;
  p.replace_from_addend = addend;
  p.replace_from_omit_when_default = omit;
  return p;
}

// Runs the entries of one package; other active packages and selections
// come from the arguments.
struct PlanRun {
  ModResolution plan;
  ModActivePackages active;
  std::map<std::string, ModSelection> selections;

  // The package is made active before its entries are built, and its own selection is passed
  // directly instead of being stored in `selections`. Repeated calls append to the same plan, so
  // writes and errors pile up in call order.
  void add(const ModPackage& p, const ModSelection& s) {
    active.emplace(p.id, p);
    append_package_entries(p, s, {active, selections}, plan);
  }
};

// An empty `value` stores no choice, so the option's default applies.
ModSelection legacy_on(const std::string& value = "") {
  ModSelection s;
  s.enabled = true;
  if (!value.empty()) s.values["v"] = value;
  return s;
}

TEST(PlanEntries, ValuesAreEncodedIntoTheGuard) {
  // Eight distinct bytes, one per position of a LUI/ORI pair, so a result shows exactly which were
  // replaced: 0, 1, 4 and 5 take the immediates, and the other four must survive.
  const Bytes guard8 = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // 4660 is 0x1234, stored low byte first as 34 12. 254 plus 1 is 255 and still fits a u8; 255
  // plus 1 does not. For 0x80012345 the halves are 0x8001 and 0x2345. ORI zero-extends its
  // immediate, so the upper half needs no carry correction. The int64 rows check that the sum
  // neither wraps into range nor lets a negative through, and "07" is refused for its leading
  // zero.
  const struct {
    const char* name;
    ModValueEncoding encoding;
    int64_t offset;
    Bytes guard;
    const char* value;
    int64_t addend;
    Bytes replace;  // empty: the value cannot be encoded
  } rows[] = {
      {"u16le at 2", ModValueEncoding::kU16le, 2, {0, 0, 0, 0}, "4660", 0, {0, 0, 0x34, 0x12}},
      {"u8 with addend", ModValueEncoding::kU8, 1, {0, 0}, "254", 1, {0, 0xFF}},
      {"u8 past its range", ModValueEncoding::kU8, 0, {0}, "255", 1, {}},
      {"u32le", ModValueEncoding::kU32le, 0, {0, 0, 0, 0}, "4294967295", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"negative sum", ModValueEncoding::kU32le, 0, {0, 0, 0, 0}, "3", -4, {}},
      {"LUI/ORI", ModValueEncoding::kMipsLuiOriU32, 3, guard8, "2147558213",  // 0x80012345; the offset is not used
       0, {0x01, 0x80, 0x33, 0x44, 0x45, 0x23, 0x77, 0x88}},
      {"LUI/ORI -1", ModValueEncoding::kMipsLuiOriU32, 0, guard8, "-1", 0, {}},
      {"LUI/ORI 2^32", ModValueEncoding::kMipsLuiOriU32, 0, guard8, "4294967296", 0, {}},
      {"int64 max + 1", ModValueEncoding::kU32le, 0, {0, 0, 0, 0}, "9223372036854775807", 1, {}},
      {"int64 min - 1", ModValueEncoding::kU32le, 0, {0, 0, 0, 0}, "-9223372036854775808", -1, {}},
      {"int64 min", ModValueEncoding::kU32le, 0, {0, 0, 0, 0}, "-9223372036854775808", 0, {}},
      {"not canonical", ModValueEncoding::kU8, 0, {0}, "07", 0, {}},
  };
  for (const auto& row : rows) {
    ModPackage p = package(true);
    p.patch = {dynamic_patch("legacy", row.encoding, row.offset, row.guard, row.addend)};
    PlanRun run;
    run.add(p, legacy_on(row.value));
    // A value that cannot be encoded costs the write and adds one error; nothing is truncated to
    // fit.
    if (row.replace.empty()) {
      EXPECT_TRUE(run.plan.writes.empty()) << row.name;
      EXPECT_EQ(std::vector<std::string>{"pkg/legacy: could not encode replace_from option v"}, run.plan.errors)
          << row.name;
    } else {
      ASSERT_EQ(1u, run.plan.writes.size()) << row.name;
      const ModResolution::Write& w = run.plan.writes[0];
      EXPECT_EQ(row.replace, w.replace) << row.name;
      EXPECT_EQ(row.guard, w.expected) << row.name;
      EXPECT_EQ(0x80010000u, w.address);
      EXPECT_TRUE(w.fields.empty());
      EXPECT_EQ("pkg", w.package);
      EXPECT_EQ("legacy", w.feature);
      EXPECT_TRUE(run.plan.errors.empty()) << row.name;
    }
  }
}

// A write equal to its guard, and one of the option's default, against the
// omit flag.
TEST(PlanEntries, TheOmitWhenDefaultMatrix) {
  // The flag changes which comparison decides. When off, a write is skipped if its bytes equal the
  // guard, as with 0 here. When on, it is skipped if the value equals the default, and the guard
  // no longer matters: 0 with default 5 is written, 7 with default 7 is not.
  const struct {
    const char* value;
    const char* default_value;
    bool omit;
    bool written;
  } rows[] = {
      {"0", "5", false, false},  // equal to the guard: nothing to do
      {"0", "5", true, true},    // equal to the guard, but not the default: written
      {"0", "0", true, false},   // the default: omitted
      {"0", "0", false, false},
      {"7", "7", false, true},  // differs from the guard
      {"7", "7", true, false},  // the default: omitted
      {"7", "5", true, true},
      {"7", "5", false, true},
  };
  for (const auto& row : rows) {
    ModPackage p = package(true);
    p.option[0].default_value = row.default_value;
    p.patch = {dynamic_patch("legacy", ModValueEncoding::kU16le, 0, {0, 0}, 0, row.omit)};
    PlanRun run;
    run.add(p, legacy_on(row.value));
    EXPECT_EQ(row.written ? 1u : 0u, run.plan.writes.size()) << row.value << " " << row.default_value << " " << row.omit;
    EXPECT_TRUE(run.plan.errors.empty());
  }
}

TEST(PlanEntries, PatchesFollowTheirOrderWithinTheirPackage) {
  ModPackage first = package(true, "first");
  // Addresses 1, 2 and 3 serve as labels for the patches. Order -1 goes first, and the two patches
  // of order 5 must keep their declared sequence, which needs a stable sort.
  for (const auto& [order, address] : {std::pair{5, 1}, {-1, 2}, {5, 3}}) {
    ModPatch p;
    p.feature = "legacy";
    p.address = address;
    p.expected = {0xAB};
    p.replace = {0xAB};  // a literal equal to its guard is still written
    p.order = order;
    first.patch.push_back(p);
  }
  ModPackage second = package(true, "second");
  second.patch = {first.patch[0]};
  // Lower than any order in "first", yet this patch still comes last, because orders are compared
  // only inside one package.
  second.patch[0].order = -100;
  second.patch[0].address = 4;
  PlanRun run;
  run.add(first, legacy_on());
  run.add(second, legacy_on());
  ASSERT_EQ(4u, run.plan.writes.size());
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ((std::vector<uint64_t>{2, 1, 3, 4})[i], run.plan.writes[i].address);
  EXPECT_EQ(Bytes{0xAB}, run.plan.writes[0].replace);

  // A switched-off package gives nothing.
  PlanRun off;
  off.add(first, ModSelection());
  EXPECT_TRUE(off.plan.writes.empty());
}

TEST(PlanEntries, IntegerConditionsSelectPatches) {
  // The condition is v < 10, strict and signed, so 10 fails and -3 passes. "09" and "x" are not
  // canonical integers: they make the condition false and add no error.
  const struct {
    const char* value;
    bool applies;
  } rows[] = {{"9", true}, {"-3", true}, {"10", false}, {"11", false}, {"09", false}, {"x", false}};
  for (const auto& row : rows) {
    ModPackage p = package(true);
    ModPatch patch;
    patch.feature = "legacy";
    patch.expected = {0};
    patch.replace = {1};
    patch.has_when_integer = true;
    patch.when_integer_option = "v";
    patch.when_integer_op = ModIntegerPredicateOp::kLt;
    patch.when_integer_value = 10;
    p.patch = {patch};
    PlanRun run;
    ModSelection s = legacy_on();
    s.values["v"] = row.value;
    run.add(p, s);
    EXPECT_EQ(row.applies ? 1u : 0u, run.plan.writes.size()) << row.value;
    EXPECT_TRUE(run.plan.errors.empty());
  }
}

// No option is named, so these bytes are used as they stand.
ModPatchField literal_field(int64_t offset, Bytes bytes) {
  ModPatchField f;
  f.offset = offset;
  f.replace = std::move(bytes);
  return f;
}

// One field may become two spans: the LUI/ORI encoding sets two bytes at `offset` and two more at
// `offset` + 4.
ModPatchField option_field(int64_t offset, ModValueEncoding encoding, int64_t addend = 0) {
  ModPatchField f;
  f.offset = offset;
  f.option = "v";
  f.encoding = encoding;
  f.addend = addend;
  return f;
}

TEST(PlanEntries, SparseWritesKeepOnlySpansThatChangeTheGuard) {
  // LUI t0, 0x8001 / ORI t0, t0, 0x0000, little-endian.
  const Bytes lui_ori = {0x01, 0x80, 0x08, 0x3C, 0x00, 0x00, 0x08, 0x35};
  // Each span is compared with the guard by itself. 0x80012345 has upper half 0x8001, already in
  // the guard, so only 45 23 at offset 4 remains. The fields given at 6 and 1 come out as 1 and 6,
  // since the plan checks refuse descending offsets. In the last row 255 plus 1 does not fit a u8,
  // and that drops the whole write, including the literal field that would have changed byte 6.
  const struct {
    const char* name;
    std::vector<ModPatchField> fields;
    const char* value;
    std::vector<ModResolution::Write::Field> kept;  // empty: no write
    const char* error;
  } rows[] = {
      {"every span equal to the guard",
       {literal_field(2, {0x08, 0x3C}), option_field(4, ModValueEncoding::kU16le)}, "0", {}, ""},
      {"LUI half equal to the guard", {option_field(0, ModValueEncoding::kMipsLuiOriU32)}, "2147558213",
       {{4, {0x45, 0x23}}}, ""},
      {"both halves", {option_field(0, ModValueEncoding::kMipsLuiOriU32)}, "305419896",  // 0x12345678
       {{0, {0x34, 0x12}}, {4, {0x78, 0x56}}}, ""},
      {"sorted by offset", {literal_field(6, {0}), literal_field(1, {0})}, "0", {{1, {0}}, {6, {0}}}, ""},
      {"u8 plus addend is 256", {literal_field(6, {0}), option_field(0, ModValueEncoding::kU8, 1)}, "255", {},
       "pkg/legacy: could not encode sparse field option v"},
  };
  for (const auto& row : rows) {
    ModPackage p = package(true);
    ModPatch patch;
    patch.feature = "legacy";
    patch.expected = lui_ori;
    patch.fields = row.fields;
    p.patch = {patch};
    PlanRun run;
    run.add(p, legacy_on(row.value));
    EXPECT_EQ(row.error[0] ? std::vector<std::string>{row.error} : std::vector<std::string>{}, run.plan.errors)
        << row.name;
    if (row.kept.empty()) {
      EXPECT_TRUE(run.plan.writes.empty()) << row.name;
      continue;
    }
    ASSERT_EQ(1u, run.plan.writes.size()) << row.name;
    const ModResolution::Write& w = run.plan.writes[0];
    // A kept write uses `fields` alone; filling `replace` as well would make it invalid for the
    // plan checks.
    EXPECT_TRUE(w.replace.empty());
    ASSERT_EQ(row.kept.size(), w.fields.size()) << row.name;
    for (size_t i = 0; i < row.kept.size(); ++i) {
      EXPECT_EQ(row.kept[i].offset, w.fields[i].offset) << row.name;
      EXPECT_EQ(row.kept[i].bytes, w.fields[i].bytes) << row.name;
    }
  }
}

TEST(PlanEntries, OverlayPayloadsAreReadAgainAndVerified) {
  const TempDir dir;
  const std::filesystem::path file = dir.path() / "payload.bin";
  ASSERT_TRUE(kestrom_write_file(file.string(), "payload!"));
  ModPackage p = package(false);
  ModOverlay o;
  o.feature = "f";
  o.target = ModPatchTarget::kDiscUser;
  o.offset = 4096;
  o.file = file;
  // The digest is taken now and stays in `p` while the file changes below, standing for what was
  // recorded at installation.
  o.sha256 = mtest::sha256sum_of_file(file.string());
  o.payload_size = 8;
  p.overlay = {o};

  PlanRun good;
  good.add(p, ModSelection());
  ASSERT_EQ(1u, good.plan.overlays.size());
  EXPECT_EQ(Bytes({'p', 'a', 'y', 'l', 'o', 'a', 'd', '!'}), good.plan.overlays[0].payload);
  EXPECT_EQ(4096u, good.plan.overlays[0].offset);
  EXPECT_EQ(o.sha256, good.plan.overlays[0].sha256);

  // Swapping two letters keeps the length at 8, so a size check alone would pass and only the
  // digest can tell. The fresh run with the same `p` shows that the file is read each time entries
  // are built.
  ASSERT_TRUE(kestrom_write_file(file.string(), "paylaod!"));  // same size, other bytes
  PlanRun changed;
  changed.add(p, ModSelection());
  EXPECT_TRUE(changed.plan.overlays.empty());
  EXPECT_EQ(std::vector<std::string>{"pkg/f: overlay payload changed after installation"}, changed.plan.errors);

  std::filesystem::remove(file);
  PlanRun gone;
  gone.add(p, ModSelection());
  // A missing file has its own message with the path, apart from the one for changed contents.
  EXPECT_EQ(std::vector<std::string>{"pkg/f: cannot open " + file.string()}, gone.plan.errors);
}

TEST(PlanEntries, AnOverlayOnAnInactivePackagesFeatureAppliesWhenItAsksForOff) {
  const TempDir dir;
  ASSERT_TRUE(kestrom_write_file(dir.file("p.bin"), "x"));
  for (const bool when_enabled : {false, true}) {
    ModPackage p = package(false);
    ModOverlay o;
    o.feature = "f";
    o.file = dir.path() / "p.bin";
    o.sha256 = mtest::sha256sum_of_file(dir.file("p.bin"));
    o.payload_size = 1;
    o.has_when_feature = true;
    o.when_feature_package = "other";
    o.when_feature_feature = "f";
    o.when_feature_enabled = when_enabled;
    p.overlay = {o};
    PlanRun run;
    // A stored choice does not count as on while its package is absent from `active`. The
    // condition therefore holds for `when_enabled` false and fails for true.
    run.selections["other"].features["f"] = {true, true, {}, {}};  // chosen, but the package is not active
    run.add(p, ModSelection());
    EXPECT_EQ(when_enabled ? 0u : 1u, run.plan.overlays.size()) << when_enabled;

    // Active and on: the other way round.
    PlanRun active;
    const ModPackage other = package(false, "other");
    // Put straight into `active`, without `add` and without a selection: its feature counts as on
    // through its default.
    active.active.emplace("other", other);
    active.add(p, ModSelection());
    EXPECT_EQ(when_enabled ? 1u : 0u, active.plan.overlays.size()) << when_enabled;
  }
}

TEST(PlanEntries, PluginsResourcesAndDerivedDiscs) {
  // Registrations outlive a single run, so the registry is emptied before and after, and neither
  // this test nor others see leftovers.
  mod_clear_plugins_for_tests();
  ASSERT_TRUE(mod_register_activation_plugin("psx.known", [] {}));
  ModPackage p = package(false);
  p.feature.push_back(feature("off", false));
  p.feature.back().default_enabled = false;
  // The unknown plugin is reported under "f" but not under "off": availability matters only for
  // features that are on.
  p.plugin = {{"f", "psx.unknown", {}, 0}, {"f", "psx.known", {}, 0}, {"off", "psx.unknown", {}, 0}};
  ModResource r;
  r.feature = "f";
  r.id = "needed";
  r.required = true;
  ModResource optional = r;
  optional.id = "optional";
  optional.required = false;
  ModResource chosen = r;
  chosen.id = "chosen";
  ModResource disabled = r;
  disabled.feature = "off";
  // Only "needed" gives an error. "optional" is unselected but not required, "chosen" has a path,
  // and `disabled` keeps the id "needed" but belongs to a feature that is off.
  p.resource = {r, optional, chosen, disabled};
  ModSelection s;
  // Creating this entry for "f" does not switch the feature off: its known plugin is still planned
  // below.
  s.features["f"].resources["chosen"] = "/c.bin";
  PlanRun run;
  run.add(p, s);
  // Neither error stops the work: the known plugin and the chosen resource are still added after
  // them.
  EXPECT_EQ((std::vector<std::string>{"pkg/f: trusted plugin is unavailable: psx.unknown",
                                      "pkg/f: required resource not selected: needed"}),
            run.plan.errors);
  ASSERT_EQ(1u, run.plan.plugins.size());
  EXPECT_EQ("psx.known", run.plan.plugins[0].id);
  ASSERT_EQ(1u, run.plan.resources.size());
  EXPECT_EQ("chosen", run.plan.resources[0].id);
  EXPECT_EQ(std::filesystem::path("/c.bin"), run.plan.resources[0].path);
  mod_clear_plugins_for_tests();

  ModPackage legacy = package(true);
  ModDerivedDisc d;
  d.patch = "/d.vcdiff";
  d.output_size = 700;
  d.when_option = "v";
  // The disc applies only when v is "3", so the value "2" gives no entry.
  d.conditions = {{"v", "3"}};
  legacy.derived_disc = {d};
  for (const auto& [value, count] : {std::pair{"3", 1u}, {"2", 0u}}) {
    PlanRun discs;
    discs.add(legacy, legacy_on(value));
    EXPECT_EQ(count, discs.plan.derived_discs.size()) << value;
  }
  PlanRun off;
  ModSelection disabled_selection = legacy_on("3");
  // The value still meets the condition, so only the package switch can keep the disc out.
  disabled_selection.enabled = false;
  off.add(legacy, disabled_selection);
  EXPECT_TRUE(off.plan.derived_discs.empty());
}

TEST(PlanEntries, ABuiltinResolverThatFailsSilentlyIsNamedOnce) {
  mod_clear_builtin_resolvers_for_tests();
  // Returns false without adding an error, which is the case where the caller has to supply a
  // message.
  ASSERT_TRUE(mod_register_builtin_resolver("silent", [](auto&&...) { return false; }));
  ASSERT_TRUE(mod_register_builtin_resolver("talking", [](const ModPackage&, const ModSelection&,
                                                           const ModBuiltinResolverContext&,
                                                           std::vector<ModResolution::Write>&,
                                                           std::vector<std::string>& errors) {
    errors.push_back("own text");
    return false;
  }));
  ModPackage silent = package(true, "silent");
  silent.resolver = "builtin:silent";
  silent.patch = {dynamic_patch("legacy", ModValueEncoding::kU8, 0, {0})};  // not used
  ModPackage talking = silent;
  talking.id = "talking";
  talking.resolver = "builtin:talking";

  PlanRun first;
  // With the value 1 the patch would turn its guard byte 0 into 1, so the empty plan shows that a
  // package with a resolver does not use its patches.
  first.add(silent, legacy_on("1"));
  EXPECT_EQ(std::vector<std::string>{"silent: built-in resolver failed"}, first.plan.errors);
  EXPECT_TRUE(first.plan.writes.empty());
  PlanRun own;
  own.add(talking, legacy_on());
  EXPECT_EQ(std::vector<std::string>{"own text"}, own.plan.errors);
  own.add(silent, legacy_on());  // an error is already there: nothing added
  EXPECT_EQ(std::vector<std::string>{"own text"}, own.plan.errors);
  mod_clear_builtin_resolvers_for_tests();
}

}  // namespace
