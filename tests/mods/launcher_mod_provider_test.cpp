// The launcher's mod provider, driven through the table the runtime hands
// out, against stores written by the tests. Expected records follow from the
// manifests and the enumeration rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_ng_capi.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "tests/mods/manifest_test_util.h"

namespace {

using namespace KestromV4;
namespace fs = std::filesystem;

// A package for any build of GAME: `top` holds further top-level keys, `body`
// further tables.
std::string manifest(const std::string& id, const std::string& version, const std::string& body,
                     const std::string& top = "") {
  // TOML assigns a bare key to the table header above it, so `top` has to come before [[target]].
  // `body` follows the target's game_id, so it should open with a table header of its own, or its
  // first keys would fall into the target.
  return "format_version = 5\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Name " + id + "\"\n" + top +
         "[[target]]\ngame_id = \"GAME\"\n" + body;
}

// One [[feature]] table. `more` takes further keys of the same feature and comes last, so keys
// such as author or hidden still belong to this table. Text appended after the result has to start
// with a new table header.
std::string feature(const std::string& id, bool on, const std::string& more = "") {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\ndefault_enabled = " +
         (on ? "true" : "false") + "\n" + more;
}

// A raw-disc write of one byte at 16 over a stock 00.
std::string write_at_16(const std::string& feature_id, const std::string& replace) {
  // The expected 00 matches the zero-filled image from SetUp. Two enabled features that both use
  // this helper claim the same byte, which is how the tests below produce a collision.
  return "[[patch]]\nfeature = \"" + feature_id + "\"\ntarget = \"disc_raw\"\noffset = 16\nexpected = \"00\"\n"
         "replace = \"" + replace + "\"\n";
}

// This option names no feature. A manifest with it and no [[feature]] table is listed with one
// implicit feature called "legacy", which the tests use to address the package.
const std::string kLegacyOption =
    "[[option]]\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n";

// Each test gets a fresh fixture object and so its own dir_, but the runtime behind `p` and
// state() is shared by the process. The tests therefore write their store first, then call
// initialize(), and only then make calls through the table.
class Provider : public testing::Test {
 protected:
  // Bound while the fixture is constructed, before any initialize(). The first test checks that
  // later calls still return this same address.
  const CorvaneLauncherCModProvider& p = *mod_runtime_launcher_provider();

  // Two raw sectors of 2352 bytes, 4704 zero bytes in all, so offset 16 exists and holds the stock
  // 00 that write_at_16 expects.
  void SetUp() override { ASSERT_TRUE(kestrom_write_file(disc(), std::string(2 * 2352, '\0'))); }

  fs::path root() const { return dir_.path() / "mods"; }
  std::string disc() const { return dir_.file("disc.bin"); }
  // The store location comes from id and version, not from `text`. A test can therefore file a
  // manifest under an id that it does not declare itself.
  void add(const std::string& id, const std::string& version, const std::string& text) const {
    mtest::store_manifest(root(), id, version, text);
  }
  // Holds the saved selections and has to be written before initialize() to have an effect on the
  // test. The format_version line is added here, so callers pass only the tables.
  void state_file(const std::string& text) const {
    ASSERT_TRUE(kestrom_write_file((root() / "state.toml").string(), "format_version = 2\n" + text));
  }
  // A failed ASSERT inside a helper returns from the helper only. The test would carry on after a
  // failed initialisation, with the error text in its output.
  void initialize() const {
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root(), "GAME", 0x80010000u, dir_.file("main.exe"), &error)) << error;
  }
  // Returned as a std::string, so the caller holds a copy that later provider calls cannot change.
  std::string error() const { return p.error(p.context); }

  // The id of the package_get record at index, or "(failed)".
  std::string package_at(int index) const {
    // The placeholder lets one string comparison cover both the refusal of an index and a wrong id
    // or version.
    CorvaneLauncherCModPackage record{};
    return p.package_get(p.context, index, &record) ? std::string(record.id) + "@" + record.version : "(failed)";
  }
  // Walks the indices until the getter refuses one, then requires feature_count to agree. This
  // fails both when the count includes a feature that cannot be read and when the getter stops
  // early.
  std::vector<std::string> features() const {
    std::vector<std::string> out;
    CorvaneLauncherCModFeature record{};
    for (int i = 0; p.feature_get(p.context, i, &record); ++i) out.push_back(std::string(record.package_id) + "/" + record.id);
    EXPECT_EQ(static_cast<int>(out.size()), p.feature_count(p.context));
    return out;
  }
  // Looks a feature up by both ids, because its index depends on which other packages are in the
  // store and the same feature id occurs in several packages.
  CorvaneLauncherCModFeature feature_record(const std::string& package_id, const std::string& feature_id) const {
    CorvaneLauncherCModFeature record{};
    for (int i = 0; p.feature_get(p.context, i, &record); ++i) {
      if (package_id == record.package_id && feature_id == record.id) return record;
    }
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // and the test goes on. The record returned then holds the last feature read, or zeros if
    // there was none.
    ADD_FAILURE() << "no feature " << package_id << "/" << feature_id;
    return record;
  }

  TempDir dir_;
};

// A record a failing getter must leave exactly as it was.
template <typename Record>
struct Poisoned {
  // Reused across several failing calls: one untouched() at the end covers them all, since any
  // write stays visible. Record has to be trivially copyable for the byte operations.
  Record record;
  Record copy;
  Poisoned() {
    // 0xA5 is neither zero nor a plausible result, so a getter that clears the record before it
    // refuses is caught as well as one that fills part of it.
    std::memset(&record, 0xA5, sizeof record);
    // Copied with memcpy rather than by assignment, so that padding bytes are equal too. The
    // memcmp in untouched() compares them along with the fields.
    std::memcpy(&copy, &record, sizeof record);
  }
  bool untouched() const { return std::memcmp(&record, &copy, sizeof record) == 0; }
};

TEST_F(Provider, TheTableOffersEveryOperationAndNoTexts) {
  // The table is viewed as 32 pointer-sized slots. The static_assert stops the build when a field
  // is added or dropped, so the slot numbers below have to be reconsidered together with the
  // struct.
  uintptr_t slots[32];
  static_assert(sizeof(CorvaneLauncherCModProvider) == sizeof slots);
  std::memcpy(slots, &p, sizeof slots);
  for (int i = 0; i < 32; ++i) {
    // Slots 1 to 27 except 22 and 23 have to be filled, 25 in all. Slots 0, 22, 23 and 28 to 31
    // have to be null.
    const bool offered = i >= 1 && i <= 27 && i != 22 && i != 23;
    EXPECT_EQ(offered, slots[i] != 0) << "slot " << i;
  }
  EXPECT_EQ(&p, mod_runtime_launcher_provider());
}

// Ids in key order, each shown as the version its selection means; an id
// whose selection names a missing version is counted but not listed and
// gives no features. Versions list in byte order, not by semantic version.
TEST_F(Provider, PackagesFeaturesAndVersionsInTheirOrders) {
  // Added before alpha, so the expected listing cannot come from insertion order.
  add("beta", "1.0.0", manifest("beta", "1.0.0", feature("f", true) + feature("g", false)));
  // 1.9.0 and 1.10.0 tell the two orders apart: by bytes "1.10.0" sorts first because '1' is less
  // than '9', while by semantic version it is the newer one. With nothing selected, the newer one
  // is shown.
  add("alpha", "1.9.0", manifest("alpha", "1.9.0", kLegacyOption));
  add("alpha", "1.10.0", manifest("alpha", "1.10.0", kLegacyOption));
  add("gone", "1.0.0", manifest("gone", "1.0.0", feature("f", true)));
  // Selects 2.0.0 while only 1.0.0 is in the store, so the selection has no package to show.
  state_file("[[package]]\nid = \"gone\"\nversion = \"2.0.0\"\n");
  initialize();

  // alpha, beta and gone are counted, yet index 2 fails below. A caller that loops up to
  // package_count has to be ready for a refused record.
  EXPECT_EQ(3, p.package_count(p.context));
  EXPECT_EQ("alpha@1.10.0", package_at(0));
  EXPECT_EQ("beta@1.0.0", package_at(1));
  EXPECT_EQ("(failed)", package_at(2));
  // gone/f is absent although the stored 1.0.0 enables it by default; the stored version does not
  // stand in for the one selected. alpha declares no feature and shows its implicit one.
  EXPECT_EQ((std::vector<std::string>{"alpha/legacy", "beta/f", "beta/g"}), features());

  // Index 2 is the unresolved "gone", 3 is just past the end and -1 is negative. All three have to
  // be refused without a write.
  for (const int index : {2, 3, -1}) {
    Poisoned<CorvaneLauncherCModPackage> package;
    EXPECT_EQ(0, p.package_get(p.context, index, &package.record)) << index;
    EXPECT_TRUE(package.untouched()) << index;
  }
  EXPECT_EQ(0, p.package_get(p.context, 0, nullptr));
  Poisoned<CorvaneLauncherCModFeature> past_features;
  EXPECT_EQ(0, p.feature_get(p.context, 3, &past_features.record));
  EXPECT_TRUE(past_features.untouched());

  EXPECT_EQ(2, p.version_count(p.context, "alpha"));
  // Counts the versions in the store, whatever the selection names, so "gone" still has one.
  EXPECT_EQ(1, p.version_count(p.context, "gone"));
  EXPECT_EQ(0, p.version_count(p.context, "none"));
  EXPECT_EQ(0, p.version_count(p.context, nullptr));
  struct Row {
    int index;
    const char* version;
    int selected;
  };
  // An ASSERT in here leaves the lambda only. It guards against comparing a zeroed record when
  // version_get refuses an index.
  const auto expect_versions = [&](const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      CorvaneLauncherCModVersion version{};
      ASSERT_EQ(1, p.version_get(p.context, "alpha", row.index, &version));
      EXPECT_STREQ(row.version, version.version);
      EXPECT_EQ(row.selected, version.selected) << row.version;
      EXPECT_EQ(1, version.inactive) << row.version;  // nothing of alpha is enabled
    }
  };
  expect_versions({{0, "1.10.0", 1}, {1, "1.9.0", 0}});
  Poisoned<CorvaneLauncherCModVersion> version;
  EXPECT_EQ(0, p.version_get(p.context, "alpha", 2, &version.record));
  // Refused although version_count gave 1 for this id, so here too the count does not promise a
  // readable record.
  EXPECT_EQ(0, p.version_get(p.context, "gone", 0, &version.record));
  EXPECT_TRUE(version.untouched());

  ASSERT_EQ(1, p.select(p.context, "alpha", "1.9.0")) << error();
  EXPECT_EQ("alpha@1.9.0", package_at(0));
  // Selecting the older version moves the flag and leaves the order of the list alone.
  expect_versions({{0, "1.10.0", 0}, {1, "1.9.0", 1}});
}

// Texts are cut to their field, links to eight; a feature without an author
// shows the package's; option records carry the option's rules, and an
// option disabled by a boolean of its feature follows that boolean.
TEST_F(Provider, RecordsCarryTheManifestAndTheValuesInEffect) {
  // Nine links, l0 to l8, are one more than a record holds. The last one kept is l7 at index 7.
  std::string links;
  for (int i = 0; i < 9; ++i) {
    links += "[[author_link]]\nname = \"l" + std::to_string(i) + "\"\nurl = \"https://x/" + std::to_string(i) + "\"\n";
  }
  // 600 letters overrun the description field; the record is expected to keep 511 of them and
  // still end in a terminator.
  const std::string top = "author = \"Ann\"\ndescription = \"" + std::string(600, 'd') +
                          "\"\nlicense = \"MIT\"\nsource_name = \"Src\"\nsource_url = \"https://src\"\n";
  // Both features own an option called "mode" with different choices, so a lookup by id alone is
  // ambiguous. Within f the indices are off 0, level 1 and mode 2; in g, mode is 0.
  const std::string options =
      "[[option]]\nfeature = \"f\"\nid = \"off\"\nlabel = \"Off\"\ntype = \"boolean\"\ndefault = false\n"
      "[[option]]\nfeature = \"f\"\nid = \"level\"\nlabel = \"Level\"\ndescription = \"How much\"\n"
      "group = \"Tuning\"\ntype = \"integer\"\nmin = -5\nmax = 10\nstep = 5\ndefault = 0\ndisabled_by = \"off\"\n"
      "[[option]]\nfeature = \"f\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"x\"\n"
      "choice = [{ value = \"x\", label = \"Ex\" }, { value = \"y\", label = \"Why\" }]\n"
      "[[option]]\nfeature = \"g\"\nid = \"mode\"\nlabel = \"Other mode\"\ntype = \"choice\"\ndefault = \"z\"\n"
      "choice = [{ value = \"z\", label = \"Zed\" }]\n";
  add("rich", "1.0.0",
      manifest("rich", "1.0.0",
               links + feature("f", true, "author = \"Fay\"\ngroup = \"Look\"\nhidden = true\n") +
                   feature("g", false) + options,
               top));
  initialize();

  CorvaneLauncherCModPackage package{};
  ASSERT_EQ(1, p.package_get(p.context, 0, &package));
  EXPECT_STREQ("Name rich", package.name);
  EXPECT_STREQ("Ann", package.author);
  EXPECT_EQ(std::string(511, 'd'), package.description);
  EXPECT_STREQ("MIT", package.license);
  EXPECT_STREQ("Src", package.source_name);
  EXPECT_STREQ("https://src", package.source_url);
  EXPECT_EQ(8, package.author_link_count);
  EXPECT_STREQ("l7", package.author_links[7].name);
  EXPECT_STREQ("https://x/0", package.author_links[0].url);
  // f is on by default and g is off, so one enabled feature is enough for the package to read as
  // enabled.
  EXPECT_EQ(1, package.enabled);
  EXPECT_EQ(0, package.inactive);
  // Three options of f plus one of g: the package counts the options of all its features, the
  // disabled ones included.
  EXPECT_EQ(4, package.option_count);
  EXPECT_STREQ("", package.notice);
  EXPECT_EQ(0, package.has_notice);

  const CorvaneLauncherCModFeature f = feature_record("rich", "f");
  EXPECT_STREQ("Feature f", f.name);
  EXPECT_STREQ("Fay", f.author);
  EXPECT_STREQ("Look", f.group);
  EXPECT_STREQ("1.0.0", f.package_version);
  EXPECT_STREQ("Name rich", f.package_name);
  // f declares no links of its own and carries the package's eight.
  EXPECT_EQ(8, f.author_link_count);
  EXPECT_EQ(1, f.enabled);
  EXPECT_EQ(1, f.hidden);
  EXPECT_EQ(3, f.option_count);
  EXPECT_EQ(0, f.has_diagnostic);
  EXPECT_EQ(0, f.maturity);
  const CorvaneLauncherCModFeature g = feature_record("rich", "g");
  EXPECT_STREQ("Ann", g.author);
  // g names no group and gets this default.
  EXPECT_STREQ("General", g.group);
  EXPECT_EQ(0, g.enabled);
  EXPECT_EQ(0, g.hidden);
  EXPECT_EQ(1, g.option_count);

  CorvaneLauncherCModOption option{};
  ASSERT_EQ(1, p.feature_option_get(p.context, "rich", "f", 1, &option));
  EXPECT_STREQ("level", option.id);
  EXPECT_STREQ("Level", option.label);
  EXPECT_STREQ("How much", option.description);
  EXPECT_STREQ("Tuning", option.group);
  EXPECT_STREQ("0", option.value);
  EXPECT_STREQ("0", option.default_value);
  EXPECT_EQ(2, option.type);
  EXPECT_EQ(-5, option.min);
  EXPECT_EQ(10, option.max);
  EXPECT_EQ(5, option.step);
  EXPECT_EQ(0, option.disabled);
  // "off" is a boolean option, and setting it to true disables "level" through disabled_by. The
  // next call shows that a disabled option still accepts and keeps a value: 10 is the maximum and
  // lies on the step grid, -5 + 3 * 5.
  ASSERT_EQ(1, p.feature_set_option(p.context, "rich", "f", "off", "true")) << error();
  ASSERT_EQ(1, p.feature_set_option(p.context, "rich", "f", "level", "10")) << error();
  ASSERT_EQ(1, p.feature_option_get(p.context, "rich", "f", 1, &option));
  EXPECT_STREQ("10", option.value);
  EXPECT_STREQ("0", option.default_value);
  EXPECT_EQ(1, option.disabled);
  ASSERT_EQ(1, p.feature_set_option(p.context, "rich", "f", "off", "false")) << error();
  ASSERT_EQ(1, p.feature_option_get(p.context, "rich", "f", 1, &option));
  EXPECT_EQ(0, option.disabled);

  ASSERT_EQ(1, p.feature_option_get(p.context, "rich", "f", 2, &option));
  EXPECT_EQ(1, option.type);
  EXPECT_EQ(2, option.choice_count);
  ASSERT_EQ(1, p.feature_option_get(p.context, "rich", "g", 0, &option));
  EXPECT_STREQ("Other mode", option.label);
  Poisoned<CorvaneLauncherCModOption> past_options;
  EXPECT_EQ(0, p.feature_option_get(p.context, "rich", "f", 3, &past_options.record));
  // A null feature id is refused like an index past the end, and the same poisoned record proves
  // it for both calls.
  EXPECT_EQ(0, p.feature_option_get(p.context, "rich", nullptr, 0, &past_options.record));
  EXPECT_TRUE(past_options.untouched());

  // Package-level listing: every option in manifest order; choices of the
  // first option with the id, or of the feature's own.
  ASSERT_EQ(1, p.option_get(p.context, "rich", 3, &option));
  // Package-wide the positions are off 0, level 1, f's mode 2 and g's mode 3, so index 3 has to
  // give the label from g.
  EXPECT_STREQ("Other mode", option.label);
  EXPECT_EQ(0, p.option_get(p.context, "rich", 4, &option));
  CorvaneLauncherCModChoice choice{};
  // The id "mode" resolves to f's option, which comes first; g's has no second choice to return.
  ASSERT_EQ(1, p.choice_get(p.context, "rich", "mode", 1, &choice));
  EXPECT_STREQ("y", choice.value);
  EXPECT_STREQ("Why", choice.label);
  ASSERT_EQ(1, p.feature_choice_get(p.context, "rich", "g", "mode", 0, &choice));
  EXPECT_STREQ("Zed", choice.label);
  Poisoned<CorvaneLauncherCModChoice> past_choices;
  // Index 1 exists for f's "mode" but not for g's, so an answer here would mean that the feature
  // id was ignored.
  EXPECT_EQ(0, p.feature_choice_get(p.context, "rich", "g", "mode", 1, &past_choices.record));
  EXPECT_EQ(0, p.choice_get(p.context, "rich", "none", 0, &past_choices.record));
  EXPECT_EQ(0, p.choice_get(p.context, "none", "mode", 0, &past_choices.record));
  EXPECT_TRUE(past_choices.untouched());
}

// The implicit feature of a legacy package switches and sets the package as
// a whole; failures keep their reason for `error`, and a null text changes
// nothing, not even the error.
TEST_F(Provider, TheLegacyFeatureSwitchesTheWholePackage) {
  add("leg", "1.0.0", manifest("leg", "1.0.0", kLegacyOption));
  add("feat", "1.0.0", manifest("feat", "1.0.0", feature("f", false)));
  initialize();

  // Unlike beta/f above, which is on by its manifest, the implicit feature starts switched off.
  EXPECT_EQ(0, feature_record("leg", "legacy").enabled);
  // A nonzero argument other than 1 has to count as on, and the record below reports it as plain
  // 1.
  ASSERT_EQ(1, p.feature_enable(p.context, "leg", "legacy", 7)) << error();
  EXPECT_TRUE(state().manager.selections.at("leg").enabled);
  EXPECT_EQ(1, feature_record("leg", "legacy").enabled);
  CorvaneLauncherCModPackage package{};
  // "feat" sorts before "leg", so leg is at index 1.
  ASSERT_EQ(1, p.package_get(p.context, 1, &package));
  EXPECT_STREQ("leg", package.id);
  EXPECT_EQ(1, package.enabled);
  EXPECT_EQ(0, package.inactive);

  // Set through the implicit feature and read back below through both the package and the feature
  // call, to show that they share one value. The default stays 1.
  ASSERT_EQ(1, p.feature_set_option(p.context, "leg", "legacy", "speed", "7")) << error();
  CorvaneLauncherCModOption option{};
  ASSERT_EQ(1, p.option_get(p.context, "leg", 0, &option));
  EXPECT_STREQ("7", option.value);
  EXPECT_STREQ("1", option.default_value);
  ASSERT_EQ(1, p.feature_option_get(p.context, "leg", "legacy", 0, &option));
  EXPECT_STREQ("7", option.value);

  // Run in order: a row with a null text must leave the previous row's error.
  struct Row {
    const char* name;
    // Held as a callable so that the change runs when the loop reaches its row. Called while the
    // table is built, all changes would be over before the first error was read.
    std::function<int()> change;
    int result;
    // Expected text after the change. The rows with a null argument repeat the text of the row
    // above, and the successful last row clears it, so rows cannot be moved on their own.
    const char* error;
  };
  const Row rows[] = {
      {"features are switched one by one", [&] { return p.enable(p.context, "feat", 1); }, 0,
       "feature-style packages must be enabled per feature"},
      {"null package", [&] { return p.feature_enable(p.context, nullptr, "legacy", 1); }, 0,
       "feature-style packages must be enabled per feature"},
      {"out of range", [&] { return p.set_option(p.context, "leg", "speed", "99"); }, 0, "invalid option value"},
      {"null value", [&] { return p.feature_set_option(p.context, "leg", "legacy", "speed", nullptr); }, 0,
       "invalid option value"},
      {"unknown feature", [&] { return p.feature_enable(p.context, "feat", "nope", 1); }, 0, "unknown package feature"},
      {"missing version", [&] { return p.select(p.context, "leg", "9.9.9"); }, 0, "package version is not installed"},
      {"switched off", [&] { return p.enable(p.context, "leg", 0); }, 1, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.result, row.change()) << row.name;
    EXPECT_EQ(row.error, error()) << row.name;
  }
  EXPECT_FALSE(state().manager.selections.at("leg").enabled);
  // Still 7: neither the refused 99 nor switching the package off has touched the stored value.
  EXPECT_EQ("7", state().manager.selections.at("leg").values.at("speed"));
}

// A change before any commit leaves the preview empty; once a commit has
// recorded the disc, every successful change re-resolves it, so the
// collision shows on both features and goes when it is corrected.
TEST_F(Provider, ThePreviewFollowsChangesOnlyAfterACommit) {
  // Both packages write the byte at 16 with different values. Only a starts enabled, so there is
  // no conflict until b/f is switched on.
  add("a", "1.0.0", manifest("a", "1.0.0", feature("f", true) + write_at_16("f", "01")));
  add("b", "1.0.0", manifest("b", "1.0.0", feature("f", false) + write_at_16("f", "02")));
  initialize();
  // Offset 16 is 0x10 and one byte is written, so the range reads 0x10-0x11 with its end
  // exclusive.
  const std::string collision = "b/f collides at disc_raw:0x10-0x11 with a/f";

  // Succeeds although the two writes now clash, because no disc has been recorded to resolve them
  // against.
  ASSERT_EQ(1, p.feature_enable(p.context, "b", "f", 1)) << error();
  EXPECT_TRUE(state().preview.errors.empty());
  EXPECT_EQ(0, p.diagnostic_count(p.context, "a", "f"));
  EXPECT_EQ(0, p.diagnostic_count(p.context, "b", "f"));
  EXPECT_EQ(0, feature_record("b", "f").has_diagnostic);

  // The commit fails but still records the disc. The changes that follow depend on this to get
  // their preview resolved.
  EXPECT_EQ(0, p.commit(p.context, disc().c_str()));
  EXPECT_EQ(collision, error());

  ASSERT_EQ(1, p.feature_enable(p.context, "b", "f", 0)) << error();
  EXPECT_EQ("", error());
  EXPECT_EQ(0, p.diagnostic_count(p.context, "a", "f"));
  EXPECT_TRUE(state().preview.ok);

  // Returns 1 although the new preview holds a collision. The result tells whether the change was
  // accepted, and conflicts are read through the diagnostics.
  ASSERT_EQ(1, p.feature_enable(p.context, "b", "f", 1)) << error();
  struct Row {
    const char* package;
    const char* other;
  };
  // One collision is filed under both features with the same message, which keeps b/f first. Only
  // the other_package field changes with the side that is asked.
  for (const Row& row : {Row{"a", "b"}, Row{"b", "a"}}) {
    EXPECT_EQ(1, p.diagnostic_count(p.context, row.package, "f")) << row.package;
    CorvaneLauncherCModDiagnostic diagnostic{};
    ASSERT_EQ(1, p.diagnostic_get(p.context, row.package, "f", 0, &diagnostic)) << row.package;
    EXPECT_EQ(2, diagnostic.severity);
    EXPECT_STREQ("disc_raw:0x10-0x11", diagnostic.resource);
    EXPECT_EQ(collision, diagnostic.message);
    EXPECT_STREQ(row.other, diagnostic.other_package);
    EXPECT_STREQ("f", diagnostic.other_feature);
    const CorvaneLauncherCModFeature record = feature_record(row.package, "f");
    EXPECT_EQ(1, record.has_diagnostic) << row.package;
    EXPECT_EQ(collision, record.diagnostic);
    Poisoned<CorvaneLauncherCModDiagnostic> past;
    EXPECT_EQ(0, p.diagnostic_get(p.context, row.package, "f", 1, &past.record));
    EXPECT_TRUE(past.untouched());
  }

  // A refused change keeps the preview as it was.
  EXPECT_EQ(0, p.feature_enable(p.context, "b", "nope", 0));
  // Still 1, so the refused call neither cleared the finding nor added a second one.
  EXPECT_EQ(1, p.diagnostic_count(p.context, "b", "f"));
  EXPECT_EQ(0, p.diagnostic_count(p.context, nullptr, "f"));
  EXPECT_EQ(0, p.diagnostic_count(p.context, "b", nullptr));
}

// Entry and other party in one package but different features: each
// feature lists the other one.
TEST_F(Provider, AFindingWithinOnePackageNamesTheOtherFeature) {
  add("one", "1.0.0",
      manifest("one", "1.0.0", feature("p", true) + feature("q", true) + write_at_16("p", "01") + write_at_16("q", "02")));
  initialize();
  // The failed commit is what fills in the findings read below; without it the preview would stay
  // empty.
  EXPECT_EQ(0, p.commit(p.context, disc().c_str()));
  struct Row {
    const char* feature;
    const char* other;
  };
  for (const Row& row : {Row{"p", "q"}, Row{"q", "p"}}) {
    CorvaneLauncherCModDiagnostic diagnostic{};
    ASSERT_EQ(1, p.diagnostic_get(p.context, "one", row.feature, 0, &diagnostic)) << row.feature;
    // The package names itself as the other party, so other_feature is the only field that tells
    // the two sides apart.
    EXPECT_STREQ("one", diagnostic.other_package);
    EXPECT_STREQ(row.other, diagnostic.other_feature) << row.feature;
  }
}

// Resource records: the chosen path and whether it still names what the
// resource's format asks for.
TEST_F(Provider, ResourcesReportTheirChosenPathsState) {
  // "image" gives no format and "pack" no required key, so the records at the end also show the
  // defaults, "file" and 0.
  add("tex", "1.0.0",
      manifest("tex", "1.0.0",
               feature("f", true) +
                   "[[resource]]\nfeature = \"f\"\nid = \"image\"\nlabel = \"Image\"\nfile_patterns = \"*.png\"\n"
                   "file_description = \"Pictures\"\nrequired = true\n"
                   "[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"));
  initialize();
  const std::string image = dir_.file("image.png");
  ASSERT_TRUE(kestrom_write_file(image, std::string("png")));
  EXPECT_EQ(2, p.feature_resource_count(p.context, "tex", "f"));

  // Owns copies of the texts, because the record they come from is local to state_of.
  struct State {
    std::string path;
    std::string state;
    int valid;
  };
  const auto state_of = [&](int index) {
    CorvaneLauncherCModResource record{};
    // EXPECT rather than ASSERT, since this lambda returns a value. After a refusal the State is
    // built from the zeroed record.
    EXPECT_EQ(1, p.feature_resource_get(p.context, "tex", "f", index, &record));
    return State{record.path, record.state, record.valid};
  };
  const auto same = [](const State& a, const State& b) {
    return a.path == b.path && a.state == b.state && a.valid == b.valid;
  };
  EXPECT_TRUE(same(State{"", "Not selected", 0}, state_of(0)));
  ASSERT_EQ(1, p.feature_resource_set_path(p.context, "tex", "f", "image", image.c_str())) << error();
  EXPECT_TRUE(same(State{image, "Selected", 1}, state_of(0)));
  ASSERT_EQ(1, p.feature_resource_set_path(p.context, "tex", "f", "pack", dir_.path().c_str())) << error();
  EXPECT_TRUE(same(State{dir_.path().string(), "Selected", 1}, state_of(1)));
  // Deleted after it was chosen. The record keeps the path but reports it as missing, so the state
  // is worked out when it is read and not stored with the selection.
  fs::remove(image);
  EXPECT_TRUE(same(State{image, "Selected path is missing", 0}, state_of(0)));
  // The same path was accepted while the file existed; a new selection is checked against the
  // disk.
  EXPECT_EQ(0, p.feature_resource_set_path(p.context, "tex", "f", "image", image.c_str()));
  EXPECT_EQ("selected resource path is not a file", error());

  CorvaneLauncherCModResource record{};
  ASSERT_EQ(1, p.feature_resource_get(p.context, "tex", "f", 0, &record));
  EXPECT_STREQ("image", record.id);
  EXPECT_STREQ("Image", record.label);
  EXPECT_STREQ("*.png", record.file_patterns);
  EXPECT_STREQ("Pictures", record.file_description);
  EXPECT_STREQ("file", record.format);
  EXPECT_EQ(1, record.required);
  ASSERT_EQ(1, p.feature_resource_get(p.context, "tex", "f", 1, &record));
  EXPECT_STREQ("folder", record.format);
  EXPECT_EQ(0, record.required);
  Poisoned<CorvaneLauncherCModResource> past;
  EXPECT_EQ(0, p.feature_resource_get(p.context, "tex", "f", 2, &past.record));
  EXPECT_TRUE(past.untouched());
}

// Without an initialised runtime the netplay clear still succeeds and
// empties the error; after a commit it drops the active plan.
TEST_F(Provider, CommitNetplayAlwaysSucceeds) {
  // Filed under "pkg" while the manifest declares "other". The initialisation below also passes 0
  // where the fixture passes 0x80010000, and it is expected to fail.
  add("pkg", "1.0.0", manifest("other", "1.0.0", feature("f", true)));
  std::string error_text;
  ASSERT_FALSE(mod_runtime_initialize(root(), "GAME", 0, dir_.file("main.exe"), &error_text));
  EXPECT_FALSE(error().empty());
  EXPECT_EQ(1, p.commit_netplay(p.context, nullptr));
  EXPECT_EQ("", error());
  // A commit without an initialised runtime counts as success, not as an error.
  EXPECT_EQ(1, p.commit(p.context, disc().c_str()));  // nothing to commit

  // Empties the store so that the second half starts from a valid one. The same process can be
  // initialised again after a failed attempt.
  fs::remove_all(root());
  add("a", "1.0.0", manifest("a", "1.0.0", feature("f", true) + write_at_16("f", "01")));
  initialize();
  ASSERT_EQ(1, p.commit(p.context, disc().c_str())) << error();
  // Not empty while a committed plan is active, which gives the empty result after commit_netplay
  // its meaning.
  EXPECT_FALSE(mod_runtime_fingerprint().empty());
  EXPECT_EQ(1, p.commit_netplay(p.context, disc().c_str()));
  EXPECT_TRUE(mod_runtime_fingerprint().empty());
  EXPECT_TRUE(state().active.writes.empty());
}

// True when every package a plan names is the element of the store's map
// that holds its id and version now. Each one is read, so a reference into a
// map that has since been rebuilt shows as a use after free under the
// address sanitizer.
bool points_into_store(const ModResolution& plan) {
  // Compares addresses, not contents: an equal package elsewhere in memory does not pass. A plan
  // without packages passes trivially, so callers check its size separately.
  const ModPackageMap& packages = state().manager.packages;
  for (const ModPackage& named : plan.packages) {
    const auto id = packages.find(named.id);
    if (id == packages.end()) return false;
    const auto version = id->second.find(named.version);
    if (version == id->second.end() || &version->second != &named) return false;
  }
  return true;
}

// Installing rescans the store and selects the new version; removing deletes
// one. Both change the store's map, so no plan may keep references into the
// old one: the active plan drops them, the preview is resolved afresh.
TEST_F(Provider, InstallAndRemoveLeaveNoReferenceIntoTheOldStore) {
  // Version 2.0.0 writes 01 and the archive made below writes 03, so the byte in the preview tells
  // which version was resolved. "dep" writes nothing but still has to appear in the plans.
  add("pkg", "2.0.0", manifest("pkg", "2.0.0", feature("f", true) + write_at_16("f", "01")));
  add("dep", "1.0.0", manifest("dep", "1.0.0", feature("f", true)));
  initialize();
  ASSERT_EQ(1, p.commit(p.context, disc().c_str())) << error();
  // A reference to the shared state, so the checks below see the plans as each call leaves them.
  RuntimeMods& mods = state();
  ASSERT_EQ(2u, mods.active.packages.size());

  const std::string source = dir_.file("manifest.toml");
  ASSERT_TRUE(kestrom_write_file(source, manifest("pkg", "1.5.0", feature("f", true) + write_at_16("f", "03"))));
  const std::string archive = dir_.file("pkg.zip");
  // Builds the archive with Python's zipfile module, so the test needs python3 on the path. The
  // manifest is stored at the root of the archive, and the quotes keep paths with spaces in one
  // argument.
  const std::string command = "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w'); "
                              "z.write(sys.argv[2], 'manifest.toml'); z.close()\" '" +
                              archive + "' '" + source + "'";
  ASSERT_EQ(0, std::system(command.c_str())) << command;

  ASSERT_EQ(1, p.install(p.context, archive.c_str())) << error();
  EXPECT_EQ("", error());
  EXPECT_EQ("dep@1.0.0", package_at(0));
  EXPECT_EQ("pkg@1.5.0", package_at(1));  // chosen although 2.0.0 is newer
  EXPECT_EQ(2, p.version_count(p.context, "pkg"));
  EXPECT_TRUE(mods.active.packages.empty());
  EXPECT_TRUE(points_into_store(mods.active));
  EXPECT_TRUE(mods.active.ok);  // the applied plan itself stays
  // The earlier commit recorded the disc, so the install resolves a new preview. It has to list
  // both packages again, now referring to the rebuilt map.
  ASSERT_TRUE(mods.preview.ok);
  EXPECT_EQ(2u, mods.preview.packages.size());
  EXPECT_TRUE(points_into_store(mods.preview));
  // 03 comes from 1.5.0, which shows that the preview follows the newly selected version.
  EXPECT_EQ(0x03, mods.preview.writes.at(0).replace.at(0));

  // Allowed because the install moved the selection to 1.5.0 and emptied the active plan's package
  // list, although 2.0.0 was the version committed.
  ASSERT_EQ(1, p.remove(p.context, "pkg", "2.0.0")) << error();
  EXPECT_EQ(1, p.version_count(p.context, "pkg"));
  EXPECT_FALSE(fs::exists(root() / "packages" / "pkg" / "2.0.0"));
  EXPECT_TRUE(mods.active.packages.empty());
  EXPECT_TRUE(points_into_store(mods.active));
  EXPECT_TRUE(points_into_store(mods.preview));

  // Fills the active plan's package list again, now with 1.5.0, so the next removal meets a
  // version in use.
  ASSERT_EQ(1, p.commit(p.context, disc().c_str())) << error();
  ASSERT_EQ(2u, mods.active.packages.size());
  EXPECT_TRUE(points_into_store(mods.active));
  EXPECT_EQ(0, p.remove(p.context, "pkg", "1.5.0"));
  EXPECT_EQ("cannot remove an active package version", error());
  // The list held two packages before the refused removal, so even a refusal drops the active
  // plan's references.
  EXPECT_TRUE(mods.active.packages.empty());
  EXPECT_TRUE(points_into_store(mods.preview));

  // The archive still holds 1.5.0, which is in the store, so installing it twice is refused and
  // not treated as a replacement.
  EXPECT_EQ(0, p.install(p.context, archive.c_str()));
  EXPECT_EQ("package version is already installed", error());
  EXPECT_EQ(0, p.install(p.context, dir_.file("missing.zip").c_str()));
  // Only the presence of a message is required here, not its wording.
  EXPECT_NE("", error());
  EXPECT_EQ(0, p.install(p.context, nullptr));
}

}  // namespace
