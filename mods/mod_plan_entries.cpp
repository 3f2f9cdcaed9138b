/*
 * Turns one package's manifest entries, seen through the stored selection, into entries of the
 * plan. The resolver string decides where writes come from: a declarative package has its patches
 * encoded here, while a "builtin:" one hands plan.writes and plan.errors to a registered function.
 * Overlays, plugins and resources follow in both cases. Patches, overlays and plugins are filtered
 * by feature and conditions and then taken by their `order` value; derived discs and resources
 * keep manifest order. A failure becomes a line in plan.errors, and the loop goes on with the next
 * entry.
 */
#include "mods/mod_plan_entries.h"

#include <algorithm>
#include <limits>

#include "mods/mod_packages_files.h"
#include "mods/mod_packages_rules.h"
#include "mods/mod_packages_selection.h"

namespace KestromV4 {

namespace {

using Bytes = std::vector<uint8_t>;
using Span = ModResolution::Write::Field;

// A feature id the package does not declare counts as disabled, so its entries are skipped without
// an error.
bool entry_enabled(const ModPackage& package, const ModSelection& selection, const std::string& feature_id) {
  const ModFeature* feature = find_feature(package, feature_id);
  return feature && is_feature_enabled(package, selection, *feature);
}

// The entries whose feature is enabled and `keep` holds, stably by order.
template <typename Entry, typename Keep>
std::vector<const Entry*> selected_in_order(const std::vector<Entry>& entries, const ModPackage& package,
                                            const ModSelection& selection, Keep keep) {
  // The result points into `entries`, so the package must stay alive and unchanged while the
  // caller loops over it.
  std::vector<const Entry*> out;
  for (const Entry& e : entries) {
    if (entry_enabled(package, selection, e.feature) && keep(e)) out.push_back(&e);
  }
  // Stability makes manifest order the tie-break: orders 2, 1, 2 come out as second, first, third
  // entry.
  std::stable_sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
  return out;
}

bool compare(int64_t left, ModIntegerPredicateOp op, int64_t right) {
  switch (op) {
    case ModIntegerPredicateOp::kEq: return left == right;
    case ModIntegerPredicateOp::kNe: return left != right;
    case ModIntegerPredicateOp::kLt: return left < right;
    case ModIntegerPredicateOp::kLe: return left <= right;
    case ModIntegerPredicateOp::kGt: return left > right;
    case ModIntegerPredicateOp::kGe: return left >= right;
  }
  // Reached only by an operator value outside the enumerators; the patch then does not apply.
  return false;
}

// The option's value plus the addend, within what the encoding holds.
bool encoded_sum(const std::string& text, int64_t addend, ModValueEncoding encoding, uint64_t& sum) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const size_t index = static_cast<size_t>(encoding);
  int64_t value = 0;
  // The index test comes first because the same index reads the table of maxima below.
  if (index >= std::size(kModValueEncodingMax) || !parse_canonical_int64(text, value)) return false;
  // Signed overflow is undefined, so the limit is moved to the other side instead of adding first.
  // With addend 5, a value above kMax - 5 is refused; with addend -5, one below kMin + 5.
  if ((addend > 0 && value > kMax - addend) || (addend < 0 && value < kMin - addend)) return false;
  value += addend;
  // Negative sums must be refused before the cast, which would turn -1 into the largest unsigned
  // value. `sum` is written only on success.
  if (value < 0 || static_cast<uint64_t>(value) > kModValueEncodingMax[index]) return false;
  sum = static_cast<uint64_t>(value);
  return true;
}

// The spans a value writes: little-endian at `offset`, or for the LUI/ORI
// pair the high half into the LUI's immediate and the low half into the
// ORI's, four bytes further on.
std::vector<Span> value_spans(uint64_t value, ModValueEncoding encoding, uint64_t offset) {
  // 0x12345678 gives 34 12 at `offset` and 78 56 at `offset` + 4. The high half needs no carry
  // correction, because ORI zero-extends its immediate.
  if (encoding == ModValueEncoding::kMipsLuiOriU32) {
    return {{offset, {uint8_t(value >> 16), uint8_t(value >> 24)}}, {offset + 4, {uint8_t(value), uint8_t(value >> 8)}}};
  }
  Span span{offset, {}};
  // The width lookup has no bounds test of its own: callers must have passed the encoding through
  // encoded_sum first. With a width of two, 0x1234 becomes 34 12.
  for (uint32_t i = 0; i < kModValueEncodingWidth[static_cast<size_t>(encoding)]; ++i) {
    span.bytes.push_back(uint8_t(value >> (8 * i)));
  }
  return {span};
}

bool span_inside(const Span& span, const Bytes& guard) {
  // Subtracting after the first test cannot wrap, whereas offset + size could for a huge offset.
  // In an eight-byte guard, two bytes at offset 6 fit and three do not.
  return span.offset <= guard.size() && guard.size() - span.offset >= span.bytes.size();
}

bool span_equals_guard(const Span& span, const Bytes& guard) {
  // A span that does not fit counts as different, which also keeps std::equal from reading past
  // the guard.
  return span_inside(span, guard) && std::equal(span.bytes.begin(), span.bytes.end(), guard.begin() + span.offset);
}

std::string party(const ModPackage& package, const std::string& feature) { return package.id + "/" + feature; }

// The write of a dynamic patch, or false for none; a failure is reported.
bool dynamic_write(const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                   ModResolution::Write& write, std::vector<std::string>& errors) {
  const std::string value = effective_option_value(package, selection, patch.feature, patch.replace_from_option);
  const ModOption* option = find_option(package, patch.feature, patch.replace_from_option);
  // This compares text before any encoding, and leaves without a write or an error.
  if (patch.replace_from_omit_when_default && option && value == option->default_value) return false;
  const bool mips = patch.replace_from_encoding == ModValueEncoding::kMipsLuiOriU32;
  uint64_t sum = 0;
  bool ok = encoded_sum(value, patch.replace_from_addend, patch.replace_from_encoding, sum);
  // Starting from the guard bytes leaves everything outside the encoded spans as it was. It also
  // gives the replacement the guard's length.
  write.replace = patch.expected;
  if (ok) {
    // For the LUI/ORI pair the patch's own offset is ignored: the spans sit at 0 and 4, so the
    // guard needs at least six bytes.
    for (const Span& span : value_spans(sum, patch.replace_from_encoding,
                                        mips ? 0 : static_cast<uint64_t>(patch.replace_from_offset))) {
      // `ok` stays false after the first span that does not fit. A half already copied does no
      // harm, since the caller drops the write when false is returned.
      ok = ok && span_inside(span, write.replace);
      if (ok) std::copy(span.bytes.begin(), span.bytes.end(), write.replace.begin() + span.offset);
    }
  }
  if (!ok) {
    errors.push_back(party(package, patch.feature) + ": could not encode replace_from option " +
                     patch.replace_from_option);
    return false;
  }
  // A value that encodes to the guard bytes needs no write. With the omit flag set, a value that
  // got past the default test is written even then.
  return write.replace != write.expected || patch.replace_from_omit_when_default;
}

// The fields of a sparse patch, or false for no write; a failure is reported.
bool sparse_write(const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                  ModResolution::Write& write, std::vector<std::string>& errors) {
  for (const ModPatchField& field : patch.fields) {
    const uint64_t offset = static_cast<uint64_t>(field.offset);
    std::vector<Span> spans;
    if (!field.replace.empty()) {
      spans.push_back({offset, field.replace});
    } else {
      uint64_t sum = 0;
      const std::string value = effective_option_value(package, selection, patch.feature, field.option);
      if (!encoded_sum(value, field.addend, field.encoding, sum)) {
        errors.push_back(party(package, patch.feature) + ": could not encode sparse field option " + field.option);
        // One bad field abandons the whole patch, including fields already collected, so a patch
        // is never applied in part.
        return false;
      }
      spans = value_spans(sum, field.encoding, offset);
    }
    for (Span& span : spans) {
      // Spans are dropped one by one, so the write owns only what it changes. If a new LUI/ORI
      // value differs from the guard only in its low half, just the span four bytes on remains.
      if (!span_equals_guard(span, write.expected)) write.fields.push_back(std::move(span));
    }
  }
  // Manifest fields may come in any order, and a LUI/ORI pair can straddle another field: a pair
  // at 0 and a field at 2 must end up as 0, 2, 4.
  std::stable_sort(write.fields.begin(), write.fields.end(),
                   [](const Span& a, const Span& b) { return a.offset < b.offset; });
  return !write.fields.empty();
}

void append_writes(const ModPackage& package, const ModSelection& selection, ModResolution& plan) {
  const auto applies = [&](const ModPatch& p) {
    if (!conditions_match(package, selection, p.feature, p.conditions)) return false;
    if (!p.has_when_integer) return true;
    int64_t value = 0;
    // An option value that is not a canonical integer makes the predicate false, so the patch is
    // skipped silently.
    return parse_canonical_int64(effective_option_value(package, selection, p.feature, p.when_integer_option), value) &&
           compare(value, p.when_integer_op, p.when_integer_value);
  };
  for (const ModPatch* patch : selected_in_order(package.patch, package, selection, applies)) {
    ModResolution::Write write;
    write.target = patch->target;
    write.address = static_cast<uint64_t>(patch->address);
    // Must be set before the helpers below run, as both measure their spans against the guard.
    write.expected = patch->expected;
    write.package = package.id;
    write.feature = patch->feature;
    bool produced = true;
    // Sparse fields take precedence over an option-driven replacement, and that over literal
    // bytes.
    if (!patch->fields.empty()) {
      produced = sparse_write(package, selection, *patch, write, plan.errors);
    } else if (!patch->replace_from_option.empty()) {
      produced = dynamic_write(package, selection, *patch, write, plan.errors);
    } else {
      write.replace = patch->replace;
    }
    if (produced) plan.writes.push_back(std::move(write));
  }
}

void append_derived_discs(const ModPackage& package, const ModSelection& selection, ModResolution& plan) {
  // Derived discs need a first feature that is implicit, and the package-wide switch turns them on
  // or off.
  if (package.feature.empty() || !package.feature[0].implicit || !selection.enabled) return;
  for (const ModDerivedDisc& d : package.derived_disc) {
    // Conditions are looked up under this fixed feature id, not one named by the entry.
    if (!conditions_match(package, selection, "legacy", d.conditions)) continue;
    plan.derived_discs.push_back(
        {d.kind, d.patch, d.patch_sha256, static_cast<uint64_t>(d.output_size), d.output_sha256, package.id});
  }
}

// Whether a feature of another active package is on in its own selection.
bool other_feature_enabled(const ModBuiltinResolverContext& context, const std::string& package_id,
                           const std::string& feature_id) {
  const auto active = context.packages.find(package_id);
  // A package that is not active counts as off, so an overlay asking for its feature to be
  // disabled still applies.
  if (active == context.packages.end()) return false;
  const ModPackage& other = active->second.get();
  const ModFeature* feature = find_feature(other, feature_id);
  if (!feature) return false;
  const auto stored = context.selections.find(package_id);
  // Without a stored selection, a default-constructed one is judged instead.
  return is_feature_enabled(other, stored == context.selections.end() ? ModSelection() : stored->second, *feature);
}

void append_overlays(const ModPackage& package, const ModSelection& selection, const ModBuiltinResolverContext& context,
                     ModResolution& plan) {
  const auto applies = [&](const ModOverlay& o) {
    return conditions_match(package, selection, o.feature, o.conditions) &&
           (!o.has_when_feature ||
            other_feature_enabled(context, o.when_feature_package, o.when_feature_feature) == o.when_feature_enabled);
  };
  for (const ModOverlay* overlay : selected_in_order(package.overlay, package, selection, applies)) {
    Bytes payload;
    std::string why;
    if (!read_file(overlay->file, payload, &why)) {
      plan.errors.push_back(party(package, overlay->feature) + ": " + why);
      continue;
    }
    // The payload is read again: it may have changed since it was installed.
    if (payload.size() != overlay->payload_size || fingerprint_text(payload.data(), payload.size()) != overlay->sha256) {
      plan.errors.push_back(party(package, overlay->feature) + ": overlay payload changed after installation");
      continue;
    }
    plan.overlays.push_back({overlay->target, static_cast<uint64_t>(overlay->offset), std::move(payload),
                             overlay->sha256, overlay->expected_sha256, package.id, overlay->feature});
  }
}

void append_plugins(const ModPackage& package, const ModSelection& selection, ModResolution& plan) {
  const auto applies = [&](const ModPlugin& p) { return conditions_match(package, selection, p.feature, p.conditions); };
  for (const ModPlugin* plugin : selected_in_order(package.plugin, package, selection, applies)) {
    // Checked while planning, so an unregistered plugin shows up as an error and gets no plan
    // entry.
    if (mod_plugin_registered(plugin->id)) {
      plan.plugins.push_back({plugin->id, package.id, plugin->feature});
    } else {
      plan.errors.push_back(party(package, plugin->feature) + ": trusted plugin is unavailable: " + plugin->id);
    }
  }
}

void append_resources(const ModPackage& package, const ModSelection& selection, ModResolution& plan) {
  for (const ModResource& r : package.resource) {
    if (!entry_enabled(package, selection, r.feature)) continue;
    // An empty path means nothing is selected, which is an error only for a required resource.
    std::filesystem::path path = effective_resource_path(package, selection, r.feature, r.id);
    if (!path.empty()) {
      plan.resources.push_back({package.id, r.feature, r.id, std::move(path)});
    } else if (r.required) {
      plan.errors.push_back(party(package, r.feature) + ": required resource not selected: " + r.id);
    }
  }
}

}  // namespace

void append_package_entries(const ModPackage& package, const ModSelection& selection,
                            const ModBuiltinResolverContext& context, ModResolution& plan) {
  if (package.resolver == "declarative") {
    append_derived_discs(package, selection, plan);
    append_writes(package, selection, plan);
  } else if (package.resolver.starts_with("builtin:")) {
    // Eight is the length of "builtin:"; the rest is the registry key.
    const auto found = builtin_resolvers().find(package.resolver.substr(8));
    if (found != builtin_resolvers().end() && !found->second(package, selection, context, plan.writes, plan.errors) &&
        plan.errors.empty()) {
      plan.errors.push_back(package.id + ": built-in resolver failed");
    }
  }
  append_overlays(package, selection, context, plan);
  append_plugins(package, selection, plan);
  append_resources(package, selection, plan);
}

}  // namespace KestromV4
