// The manifest reader, first half: package keys, targets, dependencies,
// conflicts, features, options, resources and constraints. Every message is
// the rule's text; each row's manifest is worked out to reach exactly one.
#include <gtest/gtest.h>
#include <toml.hpp>

#include <sstream>
#include <string>

#include "mods/mod_packages_manager.h"
#include "tests/mods/manifest_test_util.h"

using namespace KestromV4;
using namespace mtest;

namespace {

// Appending this turns a head() manifest into a feature-style package, whose options must then
// name their owner.
const std::string kF = "\n[[feature]]\nid = \"f\"\nname = \"F\"\n";

// The label differs from the id on purpose: the constraint message quotes labels, so "lo label
// must be less than or equal to hi label" shows which of the two was used. Bounds and default are
// left to rest, as the rows vary them.
std::string int_option(const std::string& feature, const std::string& id, const std::string& rest) {
  return "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         " label\"\ntype = \"integer\"\n" + rest + "\n";
}

// Without rest the option has no default key, which the reader accepts; rows about defaults or
// disabled_by add those lines themselves.
std::string bool_option(const std::string& feature, const std::string& id, const std::string& rest = "") {
  return "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         "\"\ntype = \"boolean\"\n" + rest + "\n";
}

// The options argument is pasted in as TOML source, so callers write the brackets and quotes
// themselves, as in "[\"lo\", \"hi\"]".
std::string ordered(const std::string& direction, const std::string& options) {
  return "\n[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"" + direction +
         "\"\noptions = " + options + "\n";
}

// The owner is fixed to f, and rows may name f again as the required feature, since the reader
// does not refuse a feature that requires itself.
std::string requires_feature(const std::string& rest) {
  return "\n[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\n" + rest + "\n";
}

std::string resource(const std::string& rest) { return "\n[[resource]]\n" + rest + "\n"; }

// Rows that change id, version or name write out the whole manifest, because head() already sets
// those keys and TOML forbids a repeat. Other top-level keys go through the second argument of
// head(): a bare key written after a [[target]] header would belong to that target instead of the
// package.
TEST(ManifestPackage, PackageKeysTable) {
  const std::string link = "\n[[author_link]]\nname = \"Home\"\nurl = \"https://example.org\"\n";
  expect_rows({
      {"smallest", head(1), ""},
      {"format 0", head(0), "unsupported format_version"},
      {"format 6", head(6), "unsupported format_version"},
      {"upper-case id", "format_version = 1\nid = \"Pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"G\"\n",
       "invalid package id"},
      {"two-part version", "format_version = 1\nid = \"p\"\nversion = \"1.0\"\nname = \"P\"\n[[target]]\ngame_id = \"G\"\n",
       "invalid semantic version"},
      {"empty name", "format_version = 1\nid = \"p\"\nversion = \"1.0.0\"\nname = \"\"\n[[target]]\ngame_id = \"G\"\n",
       "package name is empty"},
      {"resolver", head(1, "resolver = \"custom\""), "resolver must be declarative or builtin:<id>"},
      {"bare builtin resolver", head(1, "resolver = \"builtin:\""), ""},
      {"save compatibility", head(1, "save_compatibility = \"separate\""), "save_compatibility must be shared or isolated"},
      {"isolated saves", head(1, "save_compatibility = \"isolated\""), ""},
      {"source over ftp", head(1, "source_url = \"ftp://example.org\""), "source URL must use http or https"},
      {"upper-case scheme", head(1, "source_url = \"HTTP://example.org\""), "source URL must use http or https"},
      {"plain http source", head(1, "source_url = \"http://example.org\""), ""},
      {"author links", head(1) + link + "\n[[author_link]]\nname = \"Code\"\nurl = \"http://x\"\n", ""},
      {"repeated link name", head(1) + link + link, "empty or duplicate author link name"},
      {"empty link name", head(1) + "\n[[author_link]]\nname = \"\"\nurl = \"https://x\"\n",
       "empty or duplicate author link name"},
      {"link scheme", head(1) + "\n[[author_link]]\nname = \"Mail\"\nurl = \"mailto:a@b\"\n",
       "author link URL must use http or https"},
      // Author links and the source address are tested while they are read,
      // before the format version.
      {"link before format", head(9) + "\n[[author_link]]\nname = \"M\"\nurl = \"x\"\n",
       "author link URL must use http or https"},
      {"source before format", head(0, "source_url = \"x\""), "source URL must use http or https"},
      {"no target", "format_version = 1\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n", "package has no [[target]] entries"},
      {"empty targets", "format_version = 1\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\ntarget = []\n",
       "package has no [[target]] entries"},
      {"empty game id", head(1) + "\n[[target]]\ngame_id = \"\"\n", "target game_id is empty"},
      {"dependency", head(1) + "\n[[dependency]]\nid = \"base\"\nversion = \"not checked\"\n", ""},
      {"dependency id", head(1) + "\n[[dependency]]\nid = \"Base\"\n", "invalid dependency id"},
      {"conflicts", head(1, "conflicts = [\"a\", \"b-c\"]"), ""},
      {"conflict id", head(1, "conflicts = [\"a\", \"B\"]"), "invalid conflict id"},
  });
}

// The presence of the feature key, not the number of entries, makes a package feature-style: an
// empty array is refused, while leaving the key out gives a legacy package. Option ids have to be
// unique within one feature only, so two features may both own a "b".
TEST(ManifestPackage, FeatureAndOptionTable) {
  // An integer default must lie a whole number of steps above min: with min 0 and step 3, 9 is
  // three steps and passes, while 10 leaves a remainder of 1 and fails although it equals max. In
  // the 64-bit row the default is 2^64 - 1 above min, more than a signed 64-bit difference can
  // hold, so that test must not subtract as int64_t. The boolean that disables an integer is
  // declared after it, so disabled_by can be resolved only once the options have been read.
  expect_rows({
      {"empty feature array", head(1, "feature = []"), "package has no [[feature]] entries"},
      {"feature id", head(1) + "\n[[feature]]\nid = \"F\"\nname = \"F\"\n", "invalid or duplicate feature id"},
      {"repeated feature", head(1) + kF + kF, "invalid or duplicate feature id"},
      {"feature name", head(1) + "\n[[feature]]\nid = \"f\"\nname = \"\"\n", "feature name is empty"},
      {"unknown owner", head(1) + kF + bool_option("h", "b"), "option references unknown feature"},
      // A legacy package ignores the option's feature key.
      {"legacy owner", head(1) + bool_option("h", "b"), ""},
      {"option id", head(1) + kF + bool_option("f", "B"), "invalid or duplicate option id"},
      {"same id in two features",
       head(1) + kF + "\n[[feature]]\nid = \"g\"\nname = \"G\"\n" + bool_option("f", "b") + bool_option("g", "b"), ""},
      {"same id twice in a feature", head(1) + kF + bool_option("f", "b") + bool_option("f", "b"),
       "invalid or duplicate option id"},
      {"boolean default True", head(1) + kF + bool_option("f", "b", "default = \"True\""),
       "boolean default must be true or false"},
      {"boolean default toml true", head(1) + kF + bool_option("f", "b", "default = true"), ""},
      {"boolean default string true", head(1) + kF + bool_option("f", "b", "default = \"true\""), ""},
      {"choice", head(1) + kF +
           "\n[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"y\"\n"
           "choice = [{ value = \"x\", label = \"X\" }, { value = \"y\", label = \"Y\" }]\n",
       ""},
      {"undeclared choice default", head(1) + kF +
           "\n[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"z\"\n"
           "choice = [{ value = \"x\", label = \"X\" }]\n",
       "choice default is not declared"},
      {"empty choice list", head(1) + kF +
           "\n[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"\"\nchoice = []\n",
       "choice default is not declared"},
      {"step 3 default 9", head(1) + kF + int_option("f", "i", "min = 0\nmax = 10\nstep = 3\ndefault = 9"), ""},
      {"step 3 default 10", head(1) + kF + int_option("f", "i", "min = 0\nmax = 10\nstep = 3\ndefault = 10"),
       "invalid integer bounds/default"},
      {"step 0", head(1) + kF + int_option("f", "i", "min = 0\nmax = 10\nstep = 0\ndefault = 0"),
       "invalid integer bounds/default"},
      {"max below min", head(1) + kF + int_option("f", "i", "min = 5\nmax = 4\ndefault = 5"),
       "invalid integer bounds/default"},
      {"default below min", head(1) + kF + int_option("f", "i", "min = 5\nmax = 9\ndefault = 4"),
       "invalid integer bounds/default"},
      {"whole 64-bit range", head(1) + kF +
           int_option("f", "i", "min = -9223372036854775808\nmax = 9223372036854775807\ndefault = 9223372036854775807"),
       ""},
      {"unknown type", head(1) + kF + "\n[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"float\"\n",
       "unknown option type"},
      {"disabled by itself", head(1) + kF + bool_option("f", "b", "disabled_by = \"b\""),
       "option disabled_by references itself"},
      {"disabled by a boolean", head(1) + kF + int_option("f", "i", "min = 0\nmax = 1\ndefault = 0\ndisabled_by = \"b\"") +
           bool_option("f", "b"),
       ""},
      {"disabled by an integer", head(1) + kF + int_option("f", "j", "min = 0\nmax = 1\ndefault = 0") +
           bool_option("f", "b", "disabled_by = \"j\""),
       "option disabled_by must name a boolean option in the same feature"},
      {"disabled by another feature's boolean",
       head(1) + kF + "\n[[feature]]\nid = \"g\"\nname = \"G\"\n" + bool_option("g", "a") +
           bool_option("f", "b", "disabled_by = \"a\""),
       "option disabled_by must name a boolean option in the same feature"},
  });
}

// The version gates are tested one format below the point where each opens: constraints in format
// 2, requires_feature in format 3, resources in format 4. The other rows use a format that lets
// them past the gate, so that the rule under test is the one that answers.
TEST(ManifestPackage, ResourceAndConstraintTable) {
  // The defaults run against the names: lo starts at 5 and hi at 3. Listed as lo, hi they satisfy
  // nonincreasing, since 5 >= 3, and break nondecreasing, since 5 <= 3 is false, so one pair
  // serves both directions.
  const std::string pair = int_option("f", "lo", "min = 0\nmax = 9\ndefault = 5") +
                           int_option("f", "hi", "min = 0\nmax = 9\ndefault = 3");
  // Holds the three keys an accepted resource row needs. Rows that spoil one of them spell out the
  // whole table, since appending a second value would be a duplicate key.
  const std::string res = "feature = \"f\"\nid = \"r\"\nlabel = \"R\"\n";
  // The repeat row lists lo, hi, lo, whose defaults 5, 3, 5 also break nonincreasing at the last
  // step; expecting the duplicate message pins that test ahead of the one on defaults. Resource
  // ids are compared among resources, so an option and a resource may share "r". A required option
  // needs its value beside it, and that value must be one the option can take: "true" fits the
  // boolean b, "yes" does not.
  expect_rows({
      {"resource in format 4", head(4) + kF + resource(res), "resources require format_version 5"},
      {"resource", head(5) + kF + resource(res + "format = \"folder\"\nrequired = true"), ""},
      {"lenient resource keys", head(5) + kF + resource(res + "description = 1\nformat = 2\nrequired = \"yes\""), ""},
      {"resource owner", head(5) + kF + resource("feature = \"h\"\nid = \"r\"\nlabel = \"R\""),
       "resource references unknown feature"},
      {"resource id", head(5) + kF + resource("feature = \"f\"\nid = \"R\"\nlabel = \"R\""),
       "invalid or duplicate resource id"},
      {"repeated resource", head(5) + kF + resource(res) + resource(res), "invalid or duplicate resource id"},
      {"resource id equal to an option id", head(5) + kF + bool_option("f", "r") + resource(res), ""},
      {"resource label", head(5) + kF + resource("feature = \"f\"\nid = \"r\"\nlabel = \"\""), "resource label is empty"},
      {"resource format", head(5) + kF + resource(res + "format = \"url\""), "resource format must be file or directory"},
      {"constraint in format 2", head(2) + kF + pair + ordered("nonincreasing", "[\"lo\", \"hi\"]"),
       "constraints require format_version 3"},
      {"defaults 5, 3 nonincreasing", head(3) + kF + pair + ordered("nonincreasing", "[\"lo\", \"hi\"]"), ""},
      {"defaults 5, 3 nondecreasing", head(3) + kF + pair + ordered("nondecreasing", "[\"lo\", \"hi\"]"),
       "constraint defaults are invalid: lo label must be less than or equal to hi label"},
      {"constraint owner",
       head(3) + kF + pair + "\n[[constraint]]\nfeature = \"h\"\nkind = \"ordered_integer\"\n",
       "constraint references unknown feature"},
      {"direction", head(3) + kF + pair + ordered("up", "[\"lo\", \"hi\"]"),
       "ordered_integer direction must be nondecreasing or nonincreasing"},
      {"one option", head(3) + kF + pair + ordered("nonincreasing", "[\"lo\"]"),
       "ordered_integer requires at least two options"},
      {"boolean in order", head(3) + kF + pair + bool_option("f", "b") + ordered("nonincreasing", "[\"lo\", \"b\"]"),
       "ordered_integer must reference same-feature integer options"},
      {"unknown in order", head(3) + kF + pair + ordered("nonincreasing", "[\"lo\", \"zz\"]"),
       "ordered_integer must reference same-feature integer options"},
      {"repeat in order", head(3) + kF + pair + ordered("nonincreasing", "[\"lo\", \"hi\", \"lo\"]"),
       "ordered_integer contains a duplicate option"},
      {"other kind in format 3", head(3) + kF + "\n[[constraint]]\nfeature = \"f\"\nkind = \"excludes\"\n",
       "unknown constraint kind"},
      {"other kind in format 5", head(5) + kF + "\n[[constraint]]\nfeature = \"f\"\nkind = \"excludes\"\n",
       "unknown constraint kind"},
      {"requires_feature in format 3", head(3) + kF + requires_feature("requires_feature = \"f\""),
       "requires_feature constraints require format_version 4"},
      {"requires_feature", head(4) + kF + requires_feature("requires_feature = \"f\""), ""},
      {"requires unknown feature", head(4) + kF + requires_feature("requires_feature = \"h\""),
       "requires_feature references unknown feature"},
      {"requires option alone", head(4) + kF + bool_option("f", "b") +
           requires_feature("requires_feature = \"f\"\nrequires_option = \"b\""),
       "requires_feature option constraint requires both requires_option and requires_value"},
      {"requires option value", head(4) + kF + bool_option("f", "b") +
           requires_feature("requires_feature = \"f\"\nrequires_option = \"b\"\nrequires_value = \"true\""),
       ""},
      {"requires unknown option", head(4) + kF + bool_option("f", "b") +
           requires_feature("requires_feature = \"f\"\nrequires_option = \"x\"\nrequires_value = \"true\""),
       "requires_feature references unknown option"},
      {"requires invalid value", head(4) + kF + bool_option("f", "b") +
           requires_feature("requires_feature = \"f\"\nrequires_option = \"b\"\nrequires_value = \"yes\""),
       "requires_feature references invalid option value"},
  });
}

// The smallest manifest is a legacy package: one implicit feature carrying
// the package's texts, nothing to apply, its folder the manifest's.
TEST(ManifestPackage, TheSmallestManifestIsALegacyPackage) {
  const Manifest m("format_version = 1\nid = \"tiny\"\nversion = \"0.1.0\"\nname = \"Tiny\"\n"
                   "author = \"Ann\"\ndescription = \"About\"\n[[target]]\ngame_id = \"*\"\n");
  ModPackage p;
  // The record starts out dirty, with an id and two options, to show that a successful read
  // replaces old contents instead of adding to them; the empty option list checked further down
  // depends on this.
  p.id = "stale";
  p.option.resize(2);
  ASSERT_EQ("", m.read(&p));
  EXPECT_EQ(1u, p.format_version);
  EXPECT_EQ("tiny", p.id);
  EXPECT_EQ("0.1.0", p.version);
  EXPECT_EQ("declarative", p.resolver);
  EXPECT_EQ("shared", p.save_compatibility);
  // The folder is what payload and patch paths are resolved against, as the overlay and
  // derived-disc records show.
  EXPECT_EQ(m.dir().path(), p.folder);
  ASSERT_EQ(1u, p.target.size());
  EXPECT_EQ("*", p.target[0].game_id);
  // The digests of a target are optional here and stay empty when absent; it is feature-owned disc
  // overlays that make disc_sha256 compulsory.
  EXPECT_TRUE(p.target[0].exe_sha256.empty() && p.target[0].disc_sha256.empty());
  ASSERT_EQ(1u, p.feature.size());
  const ModFeature& f = p.feature[0];
  EXPECT_EQ("legacy", f.id);
  EXPECT_EQ("Tiny", f.name);
  EXPECT_EQ("Ann", f.author);
  EXPECT_EQ("About", f.description);
  EXPECT_EQ("General", f.group);
  // This flag tells the made-up feature apart from one a manifest declares, for which the next
  // test expects false.
  EXPECT_TRUE(f.implicit);
  // The implicit feature starts switched off but visible, so a legacy package is not enabled
  // merely by being read.
  EXPECT_FALSE(f.default_enabled || f.hidden);
  EXPECT_TRUE(p.option.empty() && p.constraint.empty() && p.resource.empty());
  EXPECT_TRUE(p.patch.empty() && p.overlay.empty() && p.plugin.empty() && p.derived_disc.empty());
}

TEST(ManifestPackage, TheRecordHoldsWhatTheManifestSays) {
  // Each optional key is given in one place and left out or mistyped in another, so the checks
  // below cover both the stored value and the fallback. The integer option's default equals its
  // min of -4, zero steps away, which the step of 4 allows.
  const Manifest m(head(5, "source_url = \"https://example.org/p\"\nconflicts = [\"old\"]") +
                   "\n[[author_link]]\nname = \"Home\"\nurl = \"https://a\"\n" +
                   "\n[[dependency]]\nid = \"base\"\n[[dependency]]\nid = \"lib\"\nversion = \"^2.0.0\"\n" +
                   "\n[[feature]]\nid = \"f\"\nname = \"F\"\ngroup = \"Look\"\ndefault_enabled = true\nhidden = \"yes\"\n" +
                   int_option("f", "i", "min = -4\nmax = 8\nstep = 4\ndefault = -4") +
                   bool_option("f", "b", "default = true"));
  ModPackage p;
  ASSERT_EQ("", m.read(&p));
  // The manifest gives a source_url without a name for it, so this is the reader's fallback text.
  EXPECT_EQ("Project page", p.source_name);
  EXPECT_EQ((std::vector<std::string>{"old"}), p.conflicts);
  ASSERT_EQ(1u, p.author_link.size());
  EXPECT_EQ("https://a", p.author_link[0].url);
  ASSERT_EQ(2u, p.dependency.size());
  // A dependency without a version gets "*", while the second one keeps its text exactly as
  // written.
  EXPECT_EQ("*", p.dependency[0].version);
  EXPECT_EQ("^2.0.0", p.dependency[1].version);
  ASSERT_EQ(1u, p.feature.size());
  EXPECT_EQ("Look", p.feature[0].group);
  EXPECT_TRUE(p.feature[0].default_enabled);
  EXPECT_FALSE(p.feature[0].hidden);  // lenient: a string is not a boolean
  EXPECT_FALSE(p.feature[0].implicit);
  ASSERT_EQ(2u, p.option.size());
  EXPECT_EQ(ModOptionType::kInteger, p.option[0].type);
  // Defaults are kept as text for every option type tested here, so the integer -4 comes back as a
  // string, whereas step stays a number.
  EXPECT_EQ("-4", p.option[0].default_value);
  EXPECT_EQ(4, p.option[0].step);
  EXPECT_EQ("false", p.option[1].default_value);  // a TOML boolean is not the string
}

// Failures of the TOML library keep its own message behind the path.
TEST(ManifestPackage, LibraryFailuresKeepTheLibrarysMessage) {
  ModPackage p;
  // A marker that only a read reaching the record would overwrite. It is checked after the syntax
  // error and again after the UTF-8 failure, both of which have to stop before that point.
  p.id = "untouched";
  const Manifest syntax("format_version = = 1\n");
  // Only a fragment is compared here and below, because the rest of the message is the library's
  // own wording.
  EXPECT_NE(std::string::npos, syntax.read(&p).find("TOML syntax error"));
  EXPECT_EQ("untouched", p.id);  // not parsed: the record is left alone
  // kF makes the package feature-style, so the option's missing feature key has to be an error.
  // The same table in a legacy package would be read without complaint.
  const Manifest missing(head(1) + kF + "\n[[option]]\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n");
  EXPECT_NE(std::string::npos, missing.read().find("\"feature\" not found"));
  // format_version is read strictly: the string "1" is neither converted nor replaced by a
  // fallback, unlike the lenient keys such as hidden.
  const Manifest wrong_type("format_version = \"1\"\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n");
  EXPECT_NE(std::string::npos, wrong_type.read().find("bad_cast"));
  // The array itself is valid TOML; the failure comes when its entry, an integer, is used as a
  // dependency table.
  const Manifest not_a_table(head(1, "dependency = [1]"));
  EXPECT_NE(std::string::npos, not_a_table.read().find("bad_cast to table"));
  // Entries are taken in turn: a fault of the first is met before the
  // second is found not to be a table.
  const Manifest first_fault(head(1, "feature = [{ id = \"F\", name = \"F\" }, 3]"));
  EXPECT_EQ("invalid or duplicate feature id", first_fault.read());
  // The same array with its first entry repaired, so the reader gets as far as the 3 and the cast
  // fails there.
  const Manifest second_not_a_table(head(1, "feature = [{ id = \"f\", name = \"F\" }, 3]"));
  EXPECT_NE(std::string::npos, second_not_a_table.read().find("bad_cast to table"));
  // The byte 0xFF cannot occur in UTF-8. In the literal it is followed by an escaped quote, which
  // ends the hex escape; a hex digit placed there would be absorbed into it.
  const std::string text = head(1) + "\n[[feature]]\nid = \"f\"\nname = \"F\xFF\"\n";
  const Manifest not_utf8(text);
  // The position is worked out from the text itself, so it stays right if head() changes. It
  // counts bytes from 0, as find does.
  EXPECT_NE(std::string::npos,
            not_utf8.read(&p).find("not UTF-8 text (byte " + std::to_string(text.find('\xFF')) + ")"));
  EXPECT_EQ("untouched", p.id);
}

// Calls read_manifest directly on a name inside a fresh directory where nothing was written, so
// the failure comes from opening the file.
TEST(ManifestPackage, AMissingFileIsReportedBehindItsPath) {
  TempDir dir;
  const std::string path = dir.file("manifest.toml");
  std::string error;
  ModPackage p;
  EXPECT_FALSE(ModPackageManager::read_manifest(path, p, &error));
  // Comparing path.size() + 2 characters covers the path together with the colon and space behind
  // it.
  EXPECT_EQ(path + ": ", error.substr(0, path.size() + 2));
  // This is the system's own text for a file that does not exist, kept in the message behind the
  // path.
  EXPECT_NE(std::string::npos, error.find("No such file or directory"));
  // The error pointer may be null: the caller then learns of the failure from the return value
  // alone.
  EXPECT_FALSE(ModPackageManager::read_manifest(path, p, nullptr));
}

// The lenient keys rest on this behaviour of the installed TOML library:
// find_or gives the fallback for a value of another type, not only for a
// missing key.
TEST(ManifestPackage, FindOrFallsBackOnAValueOfAnotherType) {
  // The first three values each have a type other than the one asked for below, t has the right
  // one, and the last lookup uses a key that is not there.
  std::istringstream text("s = 5\nb = \"true\"\ni = 1.5\nt = \"x\"\n");
  // The second argument is only the name the library shows in its messages; no such file is
  // opened.
  const toml::value v = toml::parse(text, "pin.toml");
  EXPECT_EQ("d", toml::find_or(v, "s", std::string("d")));
  // The string "true" is not turned into a boolean. This is why hidden = "yes" is read as false
  // and required = "yes" is accepted.
  EXPECT_FALSE(toml::find_or(v, "b", false));
  // The float 1.5 is not truncated to 1: the fallback 7 comes back. The fallback is spelled as
  // int64_t because that is the library's integer type.
  EXPECT_EQ(7, toml::find_or(v, "i", std::int64_t{7}));
  // The counterpart to the lines above: with a matching type the stored value wins over the
  // fallback.
  EXPECT_EQ("x", toml::find_or(v, "t", std::string("d")));
  EXPECT_EQ("d", toml::find_or(v, "missing", std::string("d")));
}

}  // namespace

namespace {

// A manifest of exactly `bytes` bytes: the package keys and a description
// filling the rest.
std::string manifest_of_size(size_t bytes) {
  // Measures the manifest with an empty description and fills the difference, each x adding one
  // byte. Both head() calls must therefore use the same text around the quotes. The size asked for
  // has to be at least that of the empty form, or the unsigned subtraction wraps round to a huge
  // count.
  const size_t rest = bytes - mtest::head(5, "description = \"\"\n").size();
  return mtest::head(5, "description = \"" + std::string(rest, 'x') + "\"\n");
}

// Manifests are read whole at every scan: up to 1 MiB (1,048,576 bytes) is
// read, one byte more is refused before parsing.
TEST(ManifestPackage, AManifestOverOneMebibyteIsRefused) {
  // Checks the helper first: if it were off by one, the two reads below would no longer sit on
  // either side of the limit. 1u << 20 is 1,048,576.
  ASSERT_EQ(1u << 20, manifest_of_size(1u << 20).size());
  const mtest::Manifest at_limit(manifest_of_size(1u << 20));
  EXPECT_EQ("", at_limit.read());
  // One more x in the description is the only difference from the accepted manifest, so nothing
  // but the size can cause the refusal.
  const mtest::Manifest over(manifest_of_size((1u << 20) + 1));
  EXPECT_EQ("manifest is larger than 1 MiB", over.read());
}

}  // namespace
