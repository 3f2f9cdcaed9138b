// The manifest's [[patch]] tables: guarded byte writes in one of three forms
// (literal, one option value, sparse fields), with their location tests.
#include <cstdint>
#include <string>
#include <vector>

#include "config/toml_access.h"
#include "mods/mod_packages_manifest.h"
#include "mods/mod_packages_rules.h"

namespace KestromV4::mod_manifest {

namespace {

using cfg::fail;

// Disc offsets count whole 2352-byte sectors for kDiscRaw, but just the 2048 data bytes of each
// sector for kDiscUser.
constexpr uint64_t kRawSectorBytes = 2352;
constexpr uint64_t kUserSectorBytes = 2048;
constexpr uint32_t kOpLui = 15;
constexpr uint32_t kOpOri = 13;

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A LUI of a non-zero register r (source 0) followed by an ORI of r into r;
// the immediates are what a value is written into.
bool linked_lui_ori(const uint8_t* guard) {
  // Reads eight bytes, so callers must check the guard's length first. For example 01 80 08 3C 34
  // 12 08 35 gives 0x3C088001 and 0x35081234, a LUI and an ORI on register 8 that together load
  // 0x80011234.
  const uint32_t lui = le32(guard);
  const uint32_t ori = le32(guard + 4);
  const uint32_t r = (lui >> 16) & 31;
  // Register 0 is hard-wired to zero on MIPS, so a pair aimed at it would load nothing. The ORI
  // must both read and write r, or the two halves would not meet in one register.
  return lui >> 26 == kOpLui && ((lui >> 21) & 31) == 0 && r != 0 && ori >> 26 == kOpOri &&
         ((ori >> 21) & 31) == r && ((ori >> 16) & 31) == r;
}

// Whether `width` bytes from `offset` lie inside a guard of `size` bytes.
bool inside_guard(size_t size, int64_t offset, uint64_t width) {
  // A negative offset becomes a huge position and is refused. Subtracting only after at <= size
  // keeps the difference from wrapping: size 8, offset 6 and width 4 leave 2 bytes, which is too
  // few.
  const uint64_t at = static_cast<uint64_t>(offset);
  return at <= size && size - at >= width;
}

// On false, *found may be null or point at an option of another type, so callers may use it only
// after true.
bool integer_option_of(const ModPackage& package, const std::string& owner, const std::string& id,
                       const ModOption** found) {
  *found = find_option(package, owner, id);
  return *found && (*found)->type == ModOptionType::kInteger;
}

// Callers rely on fail not returning; kU8 is just a start value that a known name overwrites.
ModValueEncoding encoding_named(const std::string& name, const char* message) {
  ModValueEncoding encoding = ModValueEncoding::kU8;
  if (!parse_value_encoding(name, encoding)) fail(message);
  return encoding;
}

uint64_t width_of(ModValueEncoding encoding) { return kModValueEncodingWidth[static_cast<uint32_t>(encoding)]; }

void read_replace_from(const toml::value& entry, const ModPackage& out, ModPatch& p) {
  if (out.format_version < 2) fail("replace_from requires format_version 2");
  const toml::value& t = cfg::at(entry, "replace_from");
  require_known_keys(t, {"option", "encoding", "offset", "addend", "omit_when_default"},
                     "replace_from has unknown field: ");
  p.replace_from_option = cfg::get_string(t, "option");
  const std::string encoding = cfg::get_string(t, "encoding");
  p.replace_from_offset = lenient_int(t, "offset", 0);
  if (p.replace_from_offset < 0) fail("replace_from offset must not be negative");
  p.replace_from_addend = lenient_int(t, "addend", 0);
  p.replace_from_omit_when_default = lenient_bool(t, "omit_when_default", false);
  p.replace_from_encoding = encoding_named(encoding, "replace_from encoding is unsupported");
  const bool mips = p.replace_from_encoding == ModValueEncoding::kMipsLuiOriU32;
  if (out.format_version < 3 && (mips || p.replace_from_omit_when_default)) {
    fail("typed MIPS encodings and omit_when_default require format_version 3");
  }
  const ModOption* option = nullptr;
  if (!integer_option_of(out, p.feature, p.replace_from_option, &option)) {
    fail("replace_from must reference a same-feature integer option");
  }
  if (!inside_guard(p.expected.size(), p.replace_from_offset, width_of(p.replace_from_encoding))) {
    fail("replace_from value exceeds expected byte range");
  }
  // Tests the whole option range, not one value, so no later selection between min and max can
  // overflow the encoded field.
  if (!option_range_fits_encoding(*option, p.replace_from_encoding, p.replace_from_addend)) {
    fail("replace_from option range/addend does not fit encoding");
  }
  if (!mips) return;
  // The size test must come before linked_lui_ori, which reads two whole words. Sparse fields are
  // looser: there the pair may sit inside a longer guard.
  if (p.target != ModPatchTarget::kMainExe || p.expected.size() != 8 || p.address % 4 != 0 ||
      p.replace_from_addend != 0 || p.replace_from_offset != 0) {
    fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
         "without an addend");
  }
  if (!linked_lui_ori(p.expected.data())) fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

// Half-open range [start, end), counted from the start of the guard, not from the patch address.
struct RelativeRange {
  uint64_t start;
  uint64_t end;
};

// Reads the option form of a sparse field and returns in ranges the guard bytes it claims, which
// read_fields tests for overlap. f.offset must already be set and non-negative.
void read_dynamic_field(const toml::value& t, const ModPackage& out, const ModPatch& p, ModPatchField& f,
                        std::vector<RelativeRange>& ranges) {
  if (!cfg::has(t, "option") || !cfg::has(t, "encoding")) fail("sparse dynamic field requires option and encoding");
  f.option = cfg::get_string(t, "option");
  const std::string encoding = cfg::get_string(t, "encoding");
  f.encoding = encoding_named(encoding, "sparse dynamic field encoding is unsupported");
  f.addend = lenient_int(t, "addend", 0);
  const ModOption* option = nullptr;
  if (!integer_option_of(out, p.feature, f.option, &option)) {
    fail("sparse dynamic field must reference a same-feature integer option");
  }
  if (!option_range_fits_encoding(*option, f.encoding, f.addend)) {
    fail("sparse dynamic field option range/addend does not fit encoding");
  }
  const uint64_t at = static_cast<uint64_t>(f.offset);
  if (f.encoding == ModValueEncoding::kMipsLuiOriU32) {
    // inside_guard must hold before linked_lui_ori reads eight bytes. Alignment is judged on the
    // final address, so address 0x80010002 with offset 2 passes.
    const bool ok = p.target == ModPatchTarget::kMainExe && f.addend == 0 &&
                    (static_cast<uint64_t>(p.address) + at) % 4 == 0 && inside_guard(p.expected.size(), f.offset, 8) &&
                    linked_lui_ori(p.expected.data() + at);
    if (!ok) fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
    // Only the immediates are claimed, the low two bytes of each little-endian word: a pair at
    // offset 8 takes bytes 8 to 9 and 12 to 13, not the opcode and register bytes.
    ranges = {{at, at + 2}, {at + 4, at + 6}};
    return;
  }
  const uint64_t width = width_of(f.encoding);
  if (!inside_guard(p.expected.size(), f.offset, width)) fail("sparse patch field exceeds expected guard");
  ranges = {{at, at + width}};
}

// Fields may come in any order and leave gaps in the guard, but no byte may belong to two of them.
// Like read_replace_from, it needs the location and guard of p set first.
void read_fields(const toml::value& entry, const ModPackage& out, ModPatch& p) {
  if (out.format_version < 4) fail("sparse patch fields require format_version 4");
  const toml::array& entries = table_array(entry, "fields");
  if (entries.empty()) fail("sparse patch fields must not be empty");
  std::vector<RelativeRange> taken;
  for (const toml::value& t : entries) {
    require_known_keys(t, {"offset", "replace", "option", "encoding", "addend"},
                       "sparse patch field has unknown field: ");
    ModPatchField f;
    f.offset = lenient_int(t, "offset", 0);
    if (f.offset < 0) fail("sparse patch field offset must not be negative");
    const bool literal = cfg::has(t, "replace");
    const bool dynamic = cfg::has(t, "option") || cfg::has(t, "encoding") || cfg::has(t, "addend");
    if (literal == dynamic) fail("sparse patch field requires exactly one of literal replace or option encoding");
    std::vector<RelativeRange> ranges;
    if (dynamic) {
      read_dynamic_field(t, out, p, f, ranges);
    } else {
      // An empty text parses successfully into no bytes, so emptiness needs its own test.
      if (!parse_hex_bytes(cfg::get_string(t, "replace"), f.replace) || f.replace.empty()) {
        fail("sparse patch literal field must be non-empty hex");
      }
      if (!inside_guard(p.expected.size(), f.offset, f.replace.size())) fail("sparse patch field exceeds expected guard");
      const uint64_t at = static_cast<uint64_t>(f.offset);
      ranges = {{at, at + f.replace.size()}};
    }
    for (const RelativeRange& a : ranges) {
      for (const RelativeRange& b : taken) {
        // Ranges overlap when each starts before the other ends: [0, 2) and [2, 4) merely touch
        // and pass, while [0, 4) and [2, 3) fail.
        if (a.start < b.end && b.start < a.end) fail("sparse patch fields overlap");
      }
    }
    taken.insert(taken.end(), ranges.begin(), ranges.end());
    p.fields.push_back(std::move(f));
  }
}

void test_location(const ModPatch& p) {
  const uint64_t at = static_cast<uint64_t>(p.address);
  const uint64_t size = p.expected.size();
  if (p.target == ModPatchTarget::kMainExe) {
    // The end is exclusive: four bytes at 0xFFFFFFFC end exactly at 0x100000000 and pass, five do
    // not.
    if (at > 0xFFFFFFFFu || at + size > 0x100000000u) fail("main_exe patch exceeds 32-bit guest address space");
    return;
  }
  const uint64_t sector = p.target == ModPatchTarget::kDiscUser ? kUserSectorBytes : kRawSectorBytes;
  // In raw sectors, four bytes at offset 2348 end at 2352 and pass, but at 2350 they would reach
  // 2354. A longer change must be split into several patches.
  if (at % sector + size > sector) fail("disc patch may not cross a sector boundary");
  if (at / sector > 0xFFFFFFFFu) fail("disc patch LBA exceeds runtime index range");
}

void read_when_integer(const toml::value& entry, const ModPackage& out, ModPatch& p) {
  if (out.format_version < 4) fail("when_integer requires format_version 4");
  const toml::value& t = cfg::at(entry, "when_integer");
  require_known_keys(t, {"option", "op", "value"}, "when_integer has unknown field: ");
  p.has_when_integer = true;
  p.when_integer_option = cfg::get_string(t, "option");
  if (!parse_integer_predicate_op(cfg::get_string(t, "op"), p.when_integer_op)) {
    fail("when_integer op must be eq, ne, lt, le, gt, or ge");
  }
  p.when_integer_value = cfg::get_int(t, "value");
  const ModOption* option = nullptr;
  if (!integer_option_of(out, p.feature, p.when_integer_option, &option)) {
    fail("when_integer must reference a same-feature integer option");
  }
  if (p.when_integer_value < option->min || p.when_integer_value > option->max) {
    fail("when_integer value is outside option bounds");
  }
  // Order comparisons may use a value between steps. With min 0, max 100 and step 10, lt 55 still
  // divides the selectable values, but eq 55 could never hold and ne 55 would always hold.
  const bool equality = p.when_integer_op == ModIntegerPredicateOp::kEq || p.when_integer_op == ModIntegerPredicateOp::kNe;
  // Equality needs a value the user can select: on the option's step grid.
  if (equality && !valid_option_value(*option, std::to_string(p.when_integer_value))) {
    fail("when_integer equality value is not selectable");
  }
}

}  // namespace

// Appends one ModPatch per table. The format version, features and options of out must be read
// first, because entries are checked against them; without a patch key out stays unchanged.
void read_patches(const toml::value& root, ModPackage& out, bool explicit_features) {
  if (!cfg::has(root, "patch")) return;
  const toml::array& entries = table_array(root, "patch");
  for (size_t index = 0; index < entries.size(); ++index) {
    const toml::value& entry = entries[index];
    ModPatch p;
    p.feature = entry_owner(entry, explicit_features);
    if (!find_feature(out, p.feature)) fail("patch references unknown feature");
    const std::string target = cfg::get_string(entry, "target");
    if (target == "main_exe") {
      p.target = ModPatchTarget::kMainExe;
      p.address = cfg::get_int(entry, "address");
      if (p.address < 0) fail("patch address is negative");
    } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
      p.target = target == "disc_user" ? ModPatchTarget::kDiscUser : ModPatchTarget::kDiscRaw;
      p.address = cfg::get_int(entry, "offset");
      if (p.address < 0) fail("patch offset is negative");
    } else {
      fail("patch target must be main_exe, disc_raw, or disc_user");
    }
    if (!parse_hex_bytes(cfg::get_string(entry, "expected"), p.expected) || p.expected.empty()) {
      fail("patch expected must be non-empty hex");
    }
    const int forms = int(cfg::has(entry, "replace")) + int(cfg::has(entry, "replace_from")) + int(cfg::has(entry, "fields"));
    if (forms != 1) fail("patch requires exactly one of replace, replace_from, or fields");
    if (cfg::has(entry, "replace")) {
      if (!parse_hex_bytes(cfg::get_string(entry, "replace"), p.replace) || p.replace.size() != p.expected.size()) {
        fail("patch expected/replace must be equal-length non-empty hex");
      }
    } else if (cfg::has(entry, "replace_from")) {
      read_replace_from(entry, out, p);
    } else {
      read_fields(entry, out, p);
    }
    test_location(p);
    // Without an explicit order a patch takes its index in the array, so the third table gets 2.
    p.order = lenient_int(entry, "order", static_cast<int64_t>(index));
    read_conditions(entry, out, p.feature, p.conditions, "patch");
    if (!p.conditions.empty()) {
      // These two repeat just the first condition; the full set stays in p.conditions.
      p.when_option = p.conditions.begin()->first;
      p.when_value = p.conditions.begin()->second;
    }
    if (cfg::has(entry, "when_integer")) read_when_integer(entry, out, p);
    out.patch.push_back(std::move(p));
  }
}

}  // namespace KestromV4::mod_manifest
