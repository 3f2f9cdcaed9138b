#pragma once
// The mod system's value records: one installed package version as its
// manifest describes it, and what the user chose for a package and for each
// of its features. Every field the manifest fills is named after its TOML key.
// Text maps use std::string keys, which order byte-wise as unsigned bytes.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace KestromV4 {

enum class ModPatchTarget : uint32_t { kMainExe = 0, kDiscRaw = 1, kDiscUser = 2 };
enum class ModValueEncoding : uint32_t { kU8 = 0, kU16le = 1, kU32le = 2, kMipsLuiOriU32 = 3 };
enum class ModIntegerPredicateOp : uint32_t { kEq = 0, kNe = 1, kLt = 2, kLe = 3, kGt = 4, kGe = 5 };
enum class ModOptionType : uint32_t { kBoolean = 0, kChoice = 1, kInteger = 2 };
enum class ModConstraintKind : uint32_t { kOrderedInteger = 0, kRequiresFeature = 1 };
enum class ModOrderDirection : uint32_t { kNondecreasing = 0, kNonincreasing = 1 };

// A manifest word and the enumeration value it stands for.
template <typename Value>
struct ModTextValue {
  const char* text;
  Value value;
};

// The manifest words of the value encodings and of the integer predicates,
// searched by the manifest reader.
inline constexpr ModTextValue<ModValueEncoding> kModValueEncodingTexts[] = {
    {"u8", ModValueEncoding::kU8},
    {"u16le", ModValueEncoding::kU16le},
    {"u32le", ModValueEncoding::kU32le},
    {"mips_lui_ori_u32", ModValueEncoding::kMipsLuiOriU32}};
inline constexpr ModTextValue<ModIntegerPredicateOp> kModIntegerPredicateOpTexts[] = {
    {"eq", ModIntegerPredicateOp::kEq}, {"ne", ModIntegerPredicateOp::kNe},
    {"lt", ModIntegerPredicateOp::kLt}, {"le", ModIntegerPredicateOp::kLe},
    {"gt", ModIntegerPredicateOp::kGt}, {"ge", ModIntegerPredicateOp::kGe}};

// Bytes written and largest value per encoding, indexed by the encoding. The
// LUI/ORI form writes two instructions carrying the halves of a 32-bit value.
inline constexpr uint32_t kModValueEncodingWidth[] = {1, 2, 4, 8};
inline constexpr uint64_t kModValueEncodingMax[] = {0xFFu, 0xFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

// Required option values of a patch, overlay, plugin or derived disc:
// option id to the value text it must have.
using ModConditions = std::map<std::string, std::string>;

struct ModAuthorLink {
  std::string name;
  std::string url;
};

// A game build the package applies to; "*" and empty digests match anything.
struct ModTarget {
  std::string game_id;
  std::string exe_sha256;
  std::string disc_sha256;
};

struct ModRequirement {
  std::string id;
  std::string version = "*";
};

struct ModChoice {
  std::string value;
  std::string label;
};

// A switchable unit of a package. `implicit` marks the one feature a package
// without feature tables gets; its enabled state is the selection's
// package-level switch.
struct ModFeature {
  std::string id;
  std::string name;
  std::string author;
  std::string description;
  std::string group = "General";
  bool default_enabled = false;
  bool hidden = false;
  bool implicit = false;
};

// A user setting of one feature. `default_value` is the manifest's `default`
// key (a reserved word here) in the form a selection stores it.
struct ModOption {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group = "General";
  ModOptionType type = ModOptionType::kBoolean;
  std::string default_value;
  int64_t min = 0;
  int64_t max = 0;
  int64_t step = 1;
  std::vector<ModChoice> choice;
  std::string disabled_by;
};

// A file or directory the user supplies for a feature.
struct ModResource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string file_patterns;
  std::string file_description;
  std::string format = "file";
  bool required = false;
};

struct ModConstraint {
  std::string feature;
  ModConstraintKind kind = ModConstraintKind::kOrderedInteger;
  ModOrderDirection direction = ModOrderDirection::kNondecreasing;
  std::vector<std::string> options;
  std::string requires_feature;
  std::string requires_option;
  std::string requires_value;
};

// One written field of a sparse patch: literal bytes, or an integer option's
// value (plus `addend`) in `encoding`.
struct ModPatchField {
  int64_t offset = 0;
  std::vector<uint8_t> replace;
  std::string option;
  ModValueEncoding encoding = ModValueEncoding::kU8;
  int64_t addend = 0;
};

// A guarded byte write: literal (`replace`), dynamic (`replace_from_option`)
// or sparse (`fields`). `address` is a guest address for the executable and a
// byte offset for the disc targets.
struct ModPatch {
  std::string feature;
  ModPatchTarget target = ModPatchTarget::kMainExe;
  int64_t address = 0;
  std::vector<uint8_t> expected;
  std::vector<uint8_t> replace;
  std::string replace_from_option;
  ModValueEncoding replace_from_encoding = ModValueEncoding::kU8;
  int64_t replace_from_offset = 0;
  int64_t replace_from_addend = 0;
  bool replace_from_omit_when_default = false;
  std::string when_option;
  std::string when_value;
  ModConditions conditions;
  bool has_when_integer = false;
  std::string when_integer_option;
  ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::kEq;
  int64_t when_integer_value = 0;
  std::vector<ModPatchField> fields;
  int64_t order = 0;
};

// A file laid over a range of the disc.
struct ModOverlay {
  std::string feature;
  ModPatchTarget target = ModPatchTarget::kDiscRaw;
  int64_t offset = 0;
  std::filesystem::path file;
  std::string sha256;
  std::string expected_sha256;
  uint64_t payload_size = 0;
  ModConditions conditions;
  bool has_when_feature = false;
  std::string when_feature_package;
  std::string when_feature_feature;
  bool when_feature_enabled = true;
  int64_t order = 0;
};

// A built-in plugin switched on by a feature.
struct ModPlugin {
  std::string feature;
  std::string id;
  ModConditions conditions;
  int64_t order = 0;
};

// A whole disc image rebuilt from a delta file (legacy packages only).
struct ModDerivedDisc {
  std::string kind = "vcdiff";
  std::filesystem::path patch;
  std::string patch_sha256;
  int64_t output_size = 0;
  std::string output_sha256;
  std::string when_option;
  std::string when_value;
  ModConditions conditions;
};

// One installed package version. `folder` holds its manifest; every relative
// payload path of the package is joined to it.
struct ModPackage {
  uint32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::vector<ModAuthorLink> author_link;
  std::string description;
  std::string license;
  std::string source_name;
  std::string source_url;
  std::string resolver = "declarative";
  std::string save_compatibility = "shared";
  std::filesystem::path folder;
  std::vector<ModTarget> target;
  std::vector<ModRequirement> dependency;
  std::vector<std::string> conflicts;
  std::vector<ModFeature> feature;
  std::vector<ModOption> option;
  std::vector<ModConstraint> constraint;
  std::vector<ModPatch> patch;
  std::vector<ModOverlay> overlay;
  std::vector<ModPlugin> plugin;
  std::vector<ModResource> resource;
  std::vector<ModDerivedDisc> derived_disc;
};

// The user's choice for one feature. While `enabled_set` is false the
// feature's `default_enabled` applies and `enabled` is not looked at.
struct ModFeatureSelection {
  bool enabled = false;
  bool enabled_set = false;
  std::map<std::string, std::string> values;
  std::map<std::string, std::string> resources;  // resource id to a UTF-8 path
};

// The user's choice for one package. `enabled` switches a legacy package as a
// whole and `values` holds its options; an empty `version` means the newest
// installed one.
struct ModSelection {
  bool enabled = false;
  std::string version;
  std::map<std::string, std::string> values;
  std::map<std::string, ModFeatureSelection> features;
};

}  // namespace KestromV4
