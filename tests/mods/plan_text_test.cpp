// The canonical text of a plan and its fingerprint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_packages_files.h"
#include "mods/mod_plan_text.h"
#include "tests/mods/manifest_test_util.h"

namespace {

using namespace KestromV4;
using Packages = std::vector<std::reference_wrapper<const ModPackage>>;

const std::string kDisc(64, 'd');

ModOption integer_option(const std::string& feature, const std::string& id, const std::string& default_value) {
  ModOption option;
  option.feature = feature;
  option.id = id;
  option.type = ModOptionType::kInteger;
  option.default_value = default_value;
  return option;
}

// The two shapes of a write meet here: with `replace` filled and `fields` empty it is printed as a
// plain line, expected>replace; with `replace` empty and `fields` filled it becomes a sparse line,
// where `expected` is the guard and each field is an offset with the bytes owned there.
ModResolution::Write write_of(ModPatchTarget target, uint64_t address, std::vector<uint8_t> expected,
                              std::vector<uint8_t> replace, std::vector<ModResolution::Write::Field> fields,
                              const std::string& package, const std::string& feature) {
  ModResolution::Write write;
  write.target = target;
  write.address = address;
  write.expected = std::move(expected);
  write.replace = std::move(replace);
  write.fields = std::move(fields);
  write.package = package;
  write.feature = feature;
  return write;
}

// Leaves the overlay, derived disc, plugin and resource lists empty, so the tests that use it see
// just the disc line, the package lines and the writes.
std::string text_of(const Packages& packages, const std::map<std::string, ModSelection>& selections,
                    const std::vector<ModResolution::Write>& writes) {
  return canonical_resolution(packages, selections, writes, {}, {}, {}, {}, kDisc);
}

TEST(PlanText, HexBytesWritesTwoLowerCaseDigitsPerByte) {
  EXPECT_EQ("0aff", hex_bytes(std::vector<uint8_t>{0x0A, 0xFF}));
  EXPECT_EQ("", hex_bytes(std::vector<uint8_t>{}));
  // Leading zero bytes keep both digits, and 0x80 must come out as 80, not sign-extended to
  // ffffff80.
  EXPECT_EQ("00017f80", hex_bytes(std::vector<uint8_t>{0x00, 0x01, 0x7F, 0x80}));
}

TEST(PlanText, WorkedLegacyPackageGivesItsLinesAndTheSystemDigest) {
  ModPackage package;
  package.id = "widepatch";
  package.version = "1.2.0";
  ModFeature legacy;
  legacy.id = "legacy";
  // An implicit feature takes its switch and its values from the package level of the selection,
  // which is why the lines below set `enabled` and `values` there and leave `features` empty.
  legacy.implicit = true;
  package.feature.push_back(legacy);
  package.option.push_back(integer_option("legacy", "zoom", "1"));
  package.option.push_back(integer_option("legacy", "base", "0"));
  std::map<std::string, ModSelection> selections;
  selections["widepatch"].enabled = true;
  // The map sorts base before zoom, yet the expected text lists zoom first: the order comes from
  // the package's option list. 2147619380 is 0x80021234, the address that the sparse write puts in
  // as halves, 0x8002 at offset 0 and 0x1234 at offset 4.
  selections["widepatch"].values = {{"zoom", "3"}, {"base", "2147619380"}};
  // The sparse write owns the LUI and ORI immediates of 0x80021234.
  const std::vector<ModResolution::Write> writes = {
      write_of(ModPatchTarget::kMainExe, 0x80010000u, {0, 0, 0, 0}, {1, 0, 0, 0}, {}, "widepatch", "legacy"),
      write_of(ModPatchTarget::kMainExe, 0x80020000u, {0x01, 0x80, 0x02, 0x3C, 0xFF, 0xFF, 0x42, 0x34}, {},
               {{0, {0x02, 0x80}}, {4, {0x34, 0x12}}}, "widepatch", "legacy")};

  const std::string text = text_of({package}, selections, writes);

  // Addresses are hex without a prefix, and bytes stand in memory order, so the little-endian half
  // 0x8002 reads 0280. Each owned field ends with a comma, the last one too. Any change to this
  // layout changes the fingerprint of the same plan.
  EXPECT_EQ("source_disc=" + kDisc + "\n" +
                "widepatch@1.2.0\n"
                "feature:legacy=enabled\n"
                "feature:legacy:zoom=3\n"
                "feature:legacy:base=2147619380\n"
                "main_exe@80010000:00000000>01000000:widepatch:legacy\n"
                "sparse_main_exe@80020000:guard=0180023cffff4234:owned=0=0280,4=3412,:widepatch:legacy\n",
            text);
  // The expected digest comes from the test helper and is taken over the whole text, final line
  // feed included.
  EXPECT_EQ(mtest::sha256sum_of_text(text), fingerprint_text(text));
}

TEST(PlanText, AnEmptyPlanIsTheSourceDiscLineAndFollowsTheDisc) {
  const std::string other(64, 'e');
  const std::string text = canonical_resolution({}, {}, {}, {}, {}, {}, {}, kDisc);
  EXPECT_EQ("source_disc=" + kDisc + "\n", text);
  EXPECT_EQ(mtest::sha256sum_of_text("source_disc=" + kDisc + "\n"), fingerprint_text(text));
  // The disc line is part of the hashed text, so two plans that differ in nothing but their disc
  // get different fingerprints.
  EXPECT_NE(fingerprint_text(text), fingerprint_text(canonical_resolution({}, {}, {}, {}, {}, {}, {}, other)));
}

// The features run f, g, h while the options are declared for g, f, h. In the expected text each
// option follows its own feature, so the order of the features leads.
TEST(PlanText, FeatureStatesAndValuesFallBackToTheManifest) {
  ModPackage package;
  package.id = "p";
  package.version = "2";
  ModFeature f;
  f.id = "f";
  f.default_enabled = true;
  ModFeature g;
  g.id = "g";
  ModFeature h;
  h.id = "h";
  package.feature = {f, g, h};
  package.option = {integer_option("g", "x", "5"), integer_option("f", "y", "6"), integer_option("h", "z", "7")};
  // No selection: every default.
  EXPECT_EQ("source_disc=" + kDisc + "\n" +
                "p@2\nfeature:f=enabled\nfeature:f:y=6\nfeature:g=disabled\nfeature:g:x=5\n"
                "feature:h=disabled\nfeature:h:z=7\n",
            text_of({package}, {}, {}));
  // f switched off; g's entry leaves its switch unset but keeps its value;
  // the option of the disabled feature is still listed.
  std::map<std::string, ModSelection> selections;
  ModSelection& selection = selections["p"];
  // `enabled_set` records that the user made a choice. Without it `enabled` is ignored and the
  // manifest's default holds, so both are needed to switch f off.
  selection.features["f"].enabled_set = true;
  selection.features["f"].enabled = false;
  // No `enabled_set` here, so g stays disabled although this is true. The value 9 for x below is
  // still used: values do not depend on the switch.
  selection.features["g"].enabled = true;
  selection.features["g"].values["x"] = "9";
  selection.values["z"] = "1";  // package-level values belong to the implicit feature only
  EXPECT_EQ("source_disc=" + kDisc + "\n" +
                "p@2\nfeature:f=disabled\nfeature:f:y=6\nfeature:g=disabled\nfeature:g:x=9\n"
                "feature:h=disabled\nfeature:h:z=7\n",
            text_of({package}, selections, {}));
}

TEST(PlanText, EveryEntryKindHasItsLine) {
  const std::vector<ModResolution::Write> writes = {
      write_of(ModPatchTarget::kDiscRaw, 0, {0xAB}, {0xCD}, {}, "p", "f"),
      write_of(ModPatchTarget::kDiscUser, 0x10, {0x01, 0x02}, {}, {{1, {0x0A}}}, "p", "g")};
  ModResolution::Overlay raw;
  raw.target = ModPatchTarget::kDiscRaw;
  raw.offset = 0x930;
  // The payload is not printed; the overlay's line carries `sha256` in its place. The digests here
  // are short markers such as s1, which shows that the text copies the field and does not hash the
  // payload again.
  raw.payload = {1, 2, 3};
  raw.sha256 = "s1";
  raw.package = "p";
  raw.feature = "f";
  // The copy shares payload, digest, package and feature with the raw overlay. That one leaves
  // `expected_sha256` empty, so its line keeps an empty place between two colons, s1::p, where
  // this one has s1:e2:p.
  ModResolution::Overlay user = raw;
  user.target = ModPatchTarget::kDiscUser;
  user.offset = 0;
  user.expected_sha256 = "e2";
  ModResolution::DerivedDisc disc;
  disc.kind = "vcdiff";
  // The path does not appear in the expected line, just the patch's digest, so the same patch kept
  // in another folder gives the same fingerprint.
  disc.patch = "/somewhere/delta.vcdiff";
  disc.patch_sha256 = "ps";
  // Sizes are printed in decimal, unlike the hex offsets of writes and overlays: 123456 stays
  // 123456, while 0x930 becomes 930.
  disc.output_size = 123456;
  disc.output_sha256 = "os";
  disc.package = "p";
  const ModResolution::Plugin plugin{"tool", "p", "f"};
  const ModResolution::Resource resource{"p", "f", "music", "dir/track.wav"};

  // The kinds come in a fixed order: writes, overlays, derived discs, plugins, resources. With no
  // package passed in, no package line appears, even though the entries name p.
  EXPECT_EQ("source_disc=" + kDisc + "\n" +
                "disc_raw@0:ab>cd:p:f\n"
                "sparse_disc_user@10:guard=0102:owned=1=0a,:p:g\n"
                "disc_raw_overlay@930:s1::p:f\n"
                "disc_user_overlay@0:s1:e2:p:f\n"
                "derived_disc:vcdiff:ps:123456:os:p\n"
                "plugin:tool:p:f\n"
                "resource:p:f:music=dir/track.wav\n",
            canonical_resolution({}, {}, writes, {raw, user}, {disc}, {plugin}, {resource}, kDisc));
}

}  // namespace
