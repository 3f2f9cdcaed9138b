// The manifest reader's overlays and derived discs: entries that name files
// of the package. Payload digests come from sha256sum.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "mods/mod_packages_manager.h"
#include "tests/mods/manifest_test_util.h"

using namespace KestromV4;
using namespace mtest;

namespace {

// The two payloads have the same length, 21 characters, and differ only in the case of the last
// letter. The checksum row can therefore fail on the digest alone, not on a size or an emptiness
// test.
const char kPayload[] = "overlay payload bytes";
const char kChanged[] = "overlay payload byteS";

// The files every row's package holds.
void add_package_files(const Manifest& m) {
  m.add_file("data/payload.bin", kPayload);
  m.add_file("data/changed.bin", kChanged);
  // The file exists but holds no bytes, so the empty-payload row gets past opening it and reaches
  // the emptiness rule. A name that is not there gives the "cannot open" message instead.
  m.add_file("data/empty.bin", "");
  // Five plain letters, not a VCDIFF stream. The accepted derived-disc row uses this file, so
  // reading a manifest does not require the delta to decode.
  m.add_file("delta/game.vcdiff", "delta");
}

// Uses EXPECT because a failing ASSERT returns without a value and so does not compile in a
// function that returns a string. std::string(kPayload) stops at the terminating NUL, so the
// digest covers the 21 characters only.
std::string payload_sha() {
  TempDir dir;
  EXPECT_TRUE(kestrom_write_file(dir.file("p.bin"), std::string(kPayload)));
  return sha256sum_of_file(dir.file("p.bin"));
}

// The table is owned by feature f, so rows meant to get past the ownership rule put it behind
// explicit_package(). The text in rest lands in the same table after sha256: it may add keys, but
// repeating one already set here would be a duplicate key, which TOML forbids.
std::string overlay(const std::string& file, const std::string& sha, const std::string& rest = "") {
  return "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 4096\nfile = \"" + file + "\"\nsha256 = \"" +
         sha + "\"\n" + rest + "\n";
}

// Presets no key, unlike overlay(): the rows below vary the required keys, and TOML does not let a
// later line override an earlier one.
std::string derived(const std::string& rest) { return "\n[[derived_disc]]\n" + rest + "\n"; }

TEST(ManifestContent, OverlayTable) {
  const std::string sha = payload_sha();
  // A SHA-256 digest is 32 bytes, so 64 hex digits. Stopping here keeps a failed digest from
  // showing up as a table full of misleading messages.
  ASSERT_EQ(64u, sha.size());
  const std::string e4 = explicit_package(4);
  // The digest value stays the same and only its letters are raised, so the upper-case row is
  // refused for spelling alone. The cast to unsigned char is there because toupper is undefined
  // for negative char values.
  const std::string upper = [&] {
    std::string s = sha;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  // A row is a name, a manifest and the message it should give; an empty message means the
  // manifest is accepted. The owner, disc target and negative offset rows leave out file and
  // sha256, which pins the order: the earlier fault has to be named although later keys are
  // absent. The extra [[target]] tables are appended behind a complete package, so one target
  // without a usable disc digest is enough to refuse its overlays, while the last row accepts such
  // a target when there are none.
  expect_rows(
      {
          {"accepted", e4 + overlay("data/payload.bin", sha), ""},
          {"one changed byte", e4 + overlay("data/changed.bin", sha), "overlay payload checksum failed"},
          {"empty payload", e4 + overlay("data/empty.bin", sha), "overlay payload is empty"},
          {"legacy package", head(4) + overlay("data/payload.bin", sha), "disc overlays require explicit [[feature]] ownership"},
          {"owner", e4 + "\n[[overlay]]\nfeature = \"h\"\n", "overlay references unknown feature"},
          {"disc target", e4 + "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc\"\n", "overlay target must be disc_raw or disc_user"},
          {"negative offset", e4 + "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = -1\n", "overlay offset is negative"},
          {"parent path", e4 + overlay("../payload.bin", sha), "overlay file path is unsafe"},
          {"absolute path", e4 + overlay("/data/payload.bin", sha), "overlay file path is unsafe"},
          {"upper-case digest", e4 + overlay("data/payload.bin", upper), "overlay hashes must be lowercase SHA-256"},
          {"short stock digest", e4 + overlay("data/payload.bin", sha, "expected_sha256 = \"abc\""),
           "overlay hashes must be lowercase SHA-256"},
          {"stock digest", e4 + overlay("data/payload.bin", sha, "expected_sha256 = \"" + kDiscSha + "\""), ""},
          {"condition value", e4 + overlay("data/payload.bin", sha, "when_option = \"b\"\nwhen_value = \"maybe\""),
           "overlay condition has invalid option value"},
          {"when_feature", e4 + overlay("data/payload.bin", sha, "when_feature = { package = \"other\", feature = \"look\", enabled = false }"), ""},
          {"when_feature in format 3", explicit_package(3) + overlay("data/payload.bin", sha, "when_feature = { package = \"o\", feature = \"l\", enabled = true }"),
           "overlay when_feature requires format_version 4"},
          {"when_feature key", e4 + overlay("data/payload.bin", sha, "when_feature = { package = \"o\", feature = \"l\", enabled = true, version = \"1\" }"),
           "overlay when_feature has unknown field: version"},
          {"when_feature id", e4 + overlay("data/payload.bin", sha, "when_feature = { package = \"Other\", feature = \"l\", enabled = true }"),
           "overlay when_feature references an invalid id"},
          // Tested after the overlays themselves passed.
          {"target without disc digest", e4 + "\n[[target]]\ngame_id = \"OTHER\"\n" + overlay("data/payload.bin", sha),
           "feature disc overlays require an exact disc_sha256 on every [[target]]"},
          {"target with an upper-case disc digest",
           e4 + "\n[[target]]\ngame_id = \"OTHER\"\ndisc_sha256 = \"" + upper + "\"\n" + overlay("data/payload.bin", sha),
           "feature disc overlays require an exact disc_sha256 on every [[target]]"},
          {"no overlays, no digest needed", head(4) + "\n[[target]]\ngame_id = \"OTHER\"\n", ""},
      },
      add_package_files);
}

TEST(ManifestContent, AnOverlayRecordNamesItsPayload) {
  // Both overlays name the same file at the same offset, which the reader accepts. They differ
  // only in the condition and the order key, so each record shows the default for what the other
  // one sets.
  const Manifest m(explicit_package(4) + overlay("data/payload.bin", payload_sha(), "when = { c = \"y\" }") +
                   overlay("data/payload.bin", payload_sha(), "order = 7"));
  add_package_files(m);
  ModPackage p;
  ASSERT_EQ("", m.read(&p)) << m.path();
  ASSERT_EQ(2u, p.overlay.size());
  const ModOverlay& o = p.overlay[0];
  EXPECT_EQ(m.dir().path() / "data/payload.bin", o.file);
  // sizeof counts the terminating NUL, 22 bytes in all, so one is taken off to get the 21 that
  // were written.
  EXPECT_EQ(sizeof kPayload - 1, o.payload_size);
  EXPECT_EQ(4096, o.offset);
  EXPECT_EQ(ModPatchTarget::kDiscRaw, o.target);
  EXPECT_EQ(0, o.order);
  // The extra parentheses keep the commas inside the braces from being taken as macro argument
  // separators.
  EXPECT_EQ((ModConditions{{"c", "y"}}), o.conditions);
  EXPECT_FALSE(o.has_when_feature);
  EXPECT_EQ(7, p.overlay[1].order);
}

TEST(ManifestContent, AMissingPayloadIsTheFileReadsMessage) {
  // The path is relative and stays inside the package, so it passes the path rule and the read
  // fails on opening, before there is any content to compare with the digest.
  const Manifest m(explicit_package(4) + overlay("data/none.bin", payload_sha()));
  EXPECT_EQ("cannot open " + (m.dir().path() / "data/none.bin").string(), m.read());
}

TEST(ManifestContent, DerivedDiscTable) {
  const std::string sha = "\"" + kDiscSha + "\"";
  const std::string good = "patch = \"delta/game.vcdiff\"\npatch_sha256 = " + sha + "\noutput_size = 1000\noutput_sha256 = " + sha;
  // The option names no feature, which only a legacy package allows: there the implicit feature
  // owns it. Behind an explicit [[feature]] the missing key would itself be the error.
  const std::string hd = "\n[[option]]\nid = \"hd\"\nlabel = \"HD\"\ntype = \"boolean\"\n";
  // The lenient kind row gives an integer, which is treated like an absent key and falls back to
  // vcdiff, whereas a different string is refused. The folder row names "delta", which exists
  // because game.vcdiff was written into it, yet still counts as missing: the patch has to be a
  // file.
  expect_rows(
      {
          {"accepted", head(1) + derived(good), ""},
          {"feature-style package", explicit_package(1) + derived(good),
           "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
          {"kind", head(1) + derived(good + "\nkind = \"xdelta\""), "derived_disc kind must be vcdiff"},
          {"lenient kind", head(1) + derived(good + "\nkind = 3"), ""},
          {"unsafe", head(1) + derived("patch = \"../game.vcdiff\"\npatch_sha256 = " + sha + "\noutput_size = 1\noutput_sha256 = " + sha),
           "derived_disc patch path is unsafe"},
          {"digest", head(1) + derived("patch = \"delta/game.vcdiff\"\npatch_sha256 = \"00\"\noutput_size = 1\noutput_sha256 = " + sha),
           "derived_disc hashes must be lowercase SHA-256"},
          {"size", head(1) + derived("patch = \"delta/game.vcdiff\"\npatch_sha256 = " + sha + "\noutput_size = 0\noutput_sha256 = " + sha),
           "derived_disc output_size must be positive"},
          {"missing delta", head(1) + derived("patch = \"delta/none.vcdiff\"\npatch_sha256 = " + sha + "\noutput_size = 1\noutput_sha256 = " + sha),
           "derived_disc patch asset is missing: delta/none.vcdiff"},
          {"a folder is no delta", head(1) + derived("patch = \"delta\"\npatch_sha256 = " + sha + "\noutput_size = 1\noutput_sha256 = " + sha),
           "derived_disc patch asset is missing: delta"},
          {"condition", head(1) + hd + derived(good + "\nwhen_option = \"hd\"\nwhen_value = \"true\""), ""},
          {"half a condition", head(1) + hd + derived(good + "\nwhen_value = \"true\""),
           "derived_disc condition requires both when_option and when_value"},
          {"condition value", head(1) + hd + derived(good + "\nwhen = { hd = \"1\" }"), "derived_disc condition has invalid option value"},
          {"condition option", head(1) + hd + derived(good + "\nwhen = { sd = \"true\" }"), "derived_disc references unknown option"},
      },
      add_package_files);
}

TEST(ManifestContent, ADerivedDiscRecordKeepsItsFirstCondition) {
  // Declares and sets hd ahead of aa, and mixes the two condition spellings, the when_option pair
  // and the when table, so that neither writing order nor spelling can explain the order expected
  // below.
  const Manifest m(head(1) + "\n[[option]]\nid = \"hd\"\nlabel = \"HD\"\ntype = \"boolean\"\n" +
                   "\n[[option]]\nid = \"aa\"\nlabel = \"AA\"\ntype = \"boolean\"\n" +
                   derived("patch = \"delta/game.vcdiff\"\npatch_sha256 = \"" + kDiscSha + "\"\noutput_size = 1000\n"
                           "output_sha256 = \"" + kDiscSha + "\"\nwhen_option = \"hd\"\nwhen_value = \"true\"\n"
                           "when = { aa = \"false\" }"));
  add_package_files(m);
  ModPackage p;
  ASSERT_EQ("", m.read(&p));
  ASSERT_EQ(1u, p.derived_disc.size());
  const ModDerivedDisc& d = p.derived_disc[0];
  EXPECT_EQ("vcdiff", d.kind);
  EXPECT_EQ(m.dir().path() / "delta/game.vcdiff", d.patch);
  EXPECT_EQ(1000, d.output_size);
  // Both spellings end up in one collection, with aa ahead of hd although the manifest names hd
  // first.
  EXPECT_EQ((ModConditions{{"aa", "false"}, {"hd", "true"}}), d.conditions);
  // The single-condition fields mirror the first entry of the merged conditions, so they hold aa
  // and false, not the hd and true written under these very keys.
  EXPECT_EQ("aa", d.when_option);
  EXPECT_EQ("false", d.when_value);
}

}  // namespace
