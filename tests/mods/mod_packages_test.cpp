// Mod package records: defaults of fresh records, the manifest word tables,
// byte-wise map order and value semantics.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "mods/mod_packages.h"

using namespace KestromV4;

namespace {

// Pins what the record types hold before anything fills them, the tables that pair manifest words
// with enumerators, the byte order of map keys, and deep copying. The tests build their own
// records and share no state, so their order does not matter. Type checks on the enumerations fail
// the build; the rest fail at run time.
TEST(ModPackageRecords, AFreshPackageIsDeclarativeSharedAndEmpty) {
  // A const object without an initialiser compiles only if its plain members have default
  // initialisers or the type has its own default constructor. A number or flag added without a
  // default would therefore stop this line from compiling.
  const ModPackage p;
  EXPECT_EQ(0u, p.format_version);
  EXPECT_EQ("declarative", p.resolver);
  EXPECT_EQ("shared", p.save_compatibility);
  // Pointers let one loop visit the fields without copying the strings. The failure message shows
  // only `text->empty()`, so it does not tell which field was filled.
  for (const std::string* text : {&p.id, &p.version, &p.name, &p.author, &p.description, &p.license,
                                  &p.source_name, &p.source_url}) {
    EXPECT_TRUE(text->empty());
  }
  EXPECT_TRUE(p.folder.empty());
  EXPECT_TRUE(p.author_link.empty() && p.target.empty() && p.dependency.empty() && p.conflicts.empty());
  EXPECT_TRUE(p.feature.empty() && p.option.empty() && p.constraint.empty() && p.patch.empty());
  EXPECT_TRUE(p.overlay.empty() && p.plugin.empty() && p.resource.empty() && p.derived_disc.empty());
}

TEST(ModPackageRecords, EntriesStartWithTheirManifestDefaults) {
  EXPECT_EQ("*", ModRequirement{}.version);
  const ModFeature f;
  EXPECT_EQ("General", f.group);
  EXPECT_FALSE(f.default_enabled || f.hidden || f.implicit);
  const ModOption o;
  EXPECT_EQ("General", o.group);
  EXPECT_EQ(0, o.min);
  EXPECT_EQ(0, o.max);
  // The step starts at 1 while both bounds start at 0, so a record that is merely zero-filled
  // would fail here.
  EXPECT_EQ(1, o.step);
  EXPECT_TRUE(o.description.empty() && o.disabled_by.empty() && o.choice.empty());
  const ModResource r;
  EXPECT_EQ("file", r.format);
  EXPECT_FALSE(r.required);
  const ModConstraint c;
  EXPECT_TRUE(c.requires_option.empty() && c.requires_value.empty());
  const ModPatchField field;
  EXPECT_EQ(0, field.offset);
  EXPECT_EQ(0, field.addend);
  const ModPatch patch;
  EXPECT_EQ(0, patch.replace_from_offset);
  EXPECT_EQ(0, patch.replace_from_addend);
  EXPECT_FALSE(patch.replace_from_omit_when_default || patch.has_when_integer);
  EXPECT_TRUE(patch.when_option.empty() && patch.conditions.empty() && patch.fields.empty());
  const ModOverlay overlay;
  // These two flags start with opposite values: the first needs an explicit default of true, and
  // value-initialising the record to zeros would not give it.
  EXPECT_TRUE(overlay.when_feature_enabled);
  EXPECT_FALSE(overlay.has_when_feature);
  EXPECT_TRUE(overlay.expected_sha256.empty());
  EXPECT_EQ("vcdiff", ModDerivedDisc{}.kind);
}

TEST(ModPackageRecords, AFreshSelectionIsOffAtTheNewestVersion) {
  const ModSelection s;
  EXPECT_FALSE(s.enabled);
  EXPECT_TRUE(s.version.empty());
  EXPECT_TRUE(s.values.empty() && s.features.empty());
  const ModFeatureSelection f;
  EXPECT_FALSE(f.enabled);
  EXPECT_FALSE(f.enabled_set);
  EXPECT_TRUE(f.values.empty() && f.resources.empty());
}

TEST(ModPackageRecords, EnumerationsAreUnsigned32BitWithTheirManifestNumbers) {
  // The comparison is exact: a signed or narrower underlying type, or a plain enum class (which
  // uses int), stops the build.
  static_assert(std::is_same_v<std::underlying_type_t<ModPatchTarget>, uint32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<ModValueEncoding>, uint32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<ModIntegerPredicateOp>, uint32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<ModOptionType>, uint32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<ModConstraintKind>, uint32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<ModOrderDirection>, uint32_t>);
  // One enumerator is sampled from each of four enumerations. Inserting an enumerator without a
  // number ahead of a sampled one shifts it and fails here. The encodings and predicate operators
  // are checked in full through their word tables below.
  EXPECT_EQ(2u, static_cast<uint32_t>(ModPatchTarget::kDiscUser));
  EXPECT_EQ(2u, static_cast<uint32_t>(ModOptionType::kInteger));
  EXPECT_EQ(1u, static_cast<uint32_t>(ModConstraintKind::kRequiresFeature));
  EXPECT_EQ(1u, static_cast<uint32_t>(ModOrderDirection::kNonincreasing));
}

TEST(ModPackageRecords, WordTablesListTheManifestTextsInValueOrder) {
  const char* const encodings[] = {"u8", "u16le", "u32le", "mips_lui_ori_u32"};
  // This must be a fatal assertion: with a shorter table the loop below would read past its end.
  ASSERT_EQ(std::size(encodings), std::size(kModValueEncodingTexts));
  for (size_t i = 0; i < std::size(encodings); ++i) {
    EXPECT_STREQ(encodings[i], kModValueEncodingTexts[i].text);
    // Each entry's value equals its index, so a word can be found by its enumerator: "u32le"
    // stands at index 2 and has value 2. Reordering the table or the enumeration alone breaks
    // this.
    EXPECT_EQ(i, static_cast<size_t>(kModValueEncodingTexts[i].value));
  }
  const char* const ops[] = {"eq", "ne", "lt", "le", "gt", "ge"};
  ASSERT_EQ(std::size(ops), std::size(kModIntegerPredicateOpTexts));
  for (size_t i = 0; i < std::size(ops); ++i) {
    EXPECT_STREQ(ops[i], kModIntegerPredicateOpTexts[i].text);
    EXPECT_EQ(i, static_cast<size_t>(kModIntegerPredicateOpTexts[i].value));
  }
  // Width and largest value are separate facts. The last encoding takes 8 bytes because a lui/ori
  // pair is two 4-byte MIPS instructions, yet each carries only 16 bits of the value, so its limit
  // stays 4294967295, the same as for the 4-byte "u32le".
  const uint32_t widths[] = {1, 2, 4, 8};
  const uint64_t largest[] = {255, 65535, 4294967295u, 4294967295u};
  // The bound is written out, so a new encoding needs an entry in both arrays above and a higher
  // bound here.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(widths[i], kModValueEncodingWidth[i]);
    EXPECT_EQ(largest[i], kModValueEncodingMax[i]);
  }
}

// Keys order as unsigned bytes, a prefix before its extensions: 'Z' (0x5A)
// before 'a' (0x61), "a" before "ab", and the UTF-8 lead byte 0xC3 last.
TEST(ModPackageRecords, MapsOrderTheirKeysByteWise) {
  ModFeatureSelection f;
  // The keys go in unsorted, so the result below can only come from the map's own ordering. If
  // bytes compared as signed char, 0xC3 would be -61 and its key would come first instead of last.
  for (const char* key : {"b", "\xC3\xA9", "ab", "Z", "a"}) f.values[key] = "1";
  std::vector<std::string> keys;
  for (const auto& [key, value] : f.values) keys.push_back(key);
  EXPECT_EQ((std::vector<std::string>{"Z", "a", "ab", "b", "\xC3\xA9"}), keys);
}

TEST(ModPackageRecords, CopiesShareNothingWithTheirSource) {
  ModPackage p;
  p.id = "pkg";
  // The values are positional: the second is the name changed below, the fifth the group and the
  // last three the flags. Reordering the string fields of ModFeature would still compile but
  // change what this sets.
  p.feature.push_back({"f", "F", "", "", "General", false, false, false});
  ModPatch patch;
  patch.expected = {1, 2};
  patch.conditions["opt"] = "on";
  p.patch.push_back(patch);
  ModPackage copy = p;
  // The edits reach each depth: a plain string, a string in a vector element, and a byte vector
  // and a map nested inside a vector element. Shared storage at any of these levels would show up
  // in `p`.
  copy.id = "other";
  copy.feature[0].name = "G";
  copy.patch[0].expected[0] = 9;
  copy.patch[0].conditions["opt"] = "off";
  EXPECT_EQ("pkg", p.id);
  EXPECT_EQ("F", p.feature[0].name);
  EXPECT_EQ(1, p.patch[0].expected[0]);
  EXPECT_EQ("on", p.patch[0].conditions.at("opt"));
  // The moved record must carry the edited values, not those of `p`. The source is not read
  // afterwards, because a moved-from string has an unspecified value.
  const ModPackage moved = std::move(copy);
  EXPECT_EQ("other", moved.id);
  EXPECT_EQ("off", moved.patch[0].conditions.at("opt"));
}

}  // namespace
