#pragma once
// The value rules that the manifest reader, the state file, selections and
// plan resolution share: ids, semantic versions and requirements, canonical
// integers, hexadecimal bytes, option values and ranges, look-ups in a
// package and the ordered-integer constraint. All are pure functions that
// report failure by their result and never throw.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mods/mod_packages.h"

namespace KestromV4 {

// A semantic version MAJOR.MINOR.PATCH[-PRERELEASE]. When `valid` is false
// the numbers may be partly filled and mean nothing.
struct SemVer {
  int64_t major = 0;
  int64_t minor = 0;
  int64_t patch = 0;
  std::string prerelease;
  bool valid = false;
};

// 1 to 96 bytes of a-z, 0-9, '.', '_' and '-', not starting or ending with '.'.
bool valid_id(const std::string& text);

// Everything after the first '-' is the pre-release (possibly empty); the
// part before it must be exactly three '.'-separated runs of decimal digits,
// each within the signed 64-bit range.
SemVer parse_semver(const std::string& text);
// Negative, 0 or positive as a orders before, equal to or after b. Valid
// versions compare by number, a release after its pre-releases, pre-releases
// as plain byte strings; when either text is invalid the whole texts compare
// as plain byte strings.
int compare_semver(const std::string& a, const std::string& b);
// Requirements: empty or "*", ">=", "<=", ">", "<" (the rest compared with
// compare_semver), "^" (same major number and not older), otherwise the exact
// version text.
bool version_satisfies(const std::string& version, const std::string& requirement);

// Exactly the canonical decimal texts of signed 64-bit values: no sign but a
// '-' on negative values, no leading zeros, no "-0", no blanks.
bool parse_canonical_int64(const std::string& text, int64_t& out);
// Hexadecimal byte pairs, high nibble first; white space and '_' anywhere are
// skipped. An empty text gives true and no bytes.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out);

// Whether `text` is a value the option can hold: "true"/"false" for a
// boolean, a declared value for a choice, a canonical integer on the
// option's step grid within [min, max] for an integer.
bool valid_option_value(const ModOption& option, const std::string& text);
// Whether every value of the option's range, plus `addend`, is a
// non-negative number that `encoding` can hold.
bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, int64_t addend);

// Look-ups in the constant manifest word tables (exact, case-sensitive).
bool parse_value_encoding(const std::string& text, ModValueEncoding& out);
bool parse_integer_predicate_op(const std::string& text, ModIntegerPredicateOp& out);

// The first feature with this id, or null.
const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id);
// The first option of `feature_id` with this id, or null.
const ModOption* find_option(const ModPackage& package, const std::string& feature_id,
                             const std::string& option_id);

// Gives the value text of an option of the constraint's feature.
using ModOptionValueLookup = std::function<std::string(const std::string& option_id)>;

// Whether an ordered_integer constraint holds for the values `lookup` gives;
// any other kind does not hold here. On failure *error (when given) says
// why: "constraint references a non-integer value", or the offending pair by
// label (by id when the option is unknown), e.g. "Low must be less than or
// equal to High".
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const ModOptionValueLookup& lookup, std::string* error);

}  // namespace KestromV4
