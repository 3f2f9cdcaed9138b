/*
 * Removes duplicates and contradictions from a resolved mod plan and reports the contradictions in
 * the plan itself. Plugins, writes and overlays are each taken in list order, and a later entry is
 * dropped when it repeats or contradicts one already kept, so the earlier entry wins. Writes are
 * settled before overlays, because overlays are compared with the writes that remain. A write's
 * `expected` bytes form its guard range, while the bytes it changes are its owned spans; the
 * helpers at the end walk those spans for the checks. WriteIndex spares the checks a full scan for
 * overlapping writes.
 */
#include "mods/mod_plan_checks.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "mods/mod_plan_text.h"

namespace KestromV4 {

namespace {

// A contradiction between the dropped party and the one already planned.
void record_collision(ModResolution& plan, const std::string& resource, const std::string& package,
                      const std::string& feature, const std::string& other_package,
                      const std::string& other_feature, bool guard) {
  // The same message goes to both lists: `errors` holds only the text, `diagnostics` also the
  // separate parties. A plugin clash reads like "a/x collides at plugin:hud with b/y".
  ModResolution::Diagnostic diagnostic;
  diagnostic.resource = resource;
  diagnostic.package = package;
  diagnostic.feature = feature;
  diagnostic.other_package = other_package;
  diagnostic.other_feature = other_feature;
  diagnostic.message = package + "/" + feature + (guard ? " has an incompatible guard at " : " collides at ") +
                       resource + " with " + other_package + "/" + other_feature;
  plan.errors.push_back(diagnostic.message);
  plan.diagnostics.push_back(std::move(diagnostic));
}

// A write has one of two shapes: without fields, `replace` covers the whole guard; with fields,
// `replace` is empty and the fields hold the new bytes. for_each_owned_span indexes the buffers on
// the strength of these rules.
bool write_valid(const ModResolution::Write& write) {
  if (write.expected.empty()) return false;
  if (write.fields.empty()) return write.replace.size() == write.expected.size();
  if (!write.replace.empty()) return false;
  uint64_t previous_end = 0;
  // Fields must be non-empty, ascending, disjoint and inside the guard. With 8 expected bytes,
  // fields at 0 (2 bytes) and 2 (4 bytes) pass and leave previous_end at 6, so a next field at 5
  // fails. Testing the offset against the size first keeps the subtraction from wrapping.
  for (const ModResolution::Write::Field& field : write.fields) {
    if (field.bytes.empty() || field.offset < previous_end || field.offset > write.expected.size() ||
        field.bytes.size() > write.expected.size() - field.offset) {
      return false;
    }
    previous_end = field.offset + field.bytes.size();
  }
  return true;
}

// A main-executable write reaches guest memory through the CPU's store path:
// only RAM (with its mirrors, in KUSEG, KSEG0 or KSEG1) and the scratchpad
// (not in KSEG1) hold what is written there; anything else is ROM, a device
// register or nothing.
bool write_in_guest_memory(const ModResolution::Write& write) {
  if (write.target != ModPatchTarget::kMainExe) return true;
  const uint64_t address = write.address, end = write.address + write.expected.size();
  // The top three address bits select the segment: 0 is the low 512 MB of KUSEG, 4 is KSEG0 and 5
  // is KSEG1. Address 0x80010000 gives segment 4 and physical address 0x10000.
  const uint64_t segment = address >> 29;
  // The last byte, end - 1, must share the first byte's segment; otherwise the masked physical
  // range below would not describe the whole write.
  if (end > 0x100000000u || (end - 1) >> 29 != segment || (segment != 0 && segment != 4 && segment != 5)) return false;
  const uint64_t phys = address & 0x1FFFFFFFu, phys_end = phys + write.expected.size();
  if (phys_end <= 0x800000u) return true;
  return segment != 5 && phys >= 0x1F800000u && phys_end <= 0x1F800400u;
}

// Neither target nor owner is compared: check_writes passes only candidates of the same target,
// and equal writes from different packages count as duplicates.
bool same_write(const ModResolution::Write& a, const ModResolution::Write& b) {
  if (a.address != b.address || a.expected != b.expected || a.replace != b.replace ||
      a.fields.size() != b.fields.size()) {
    return false;
  }
  for (size_t i = 0; i < a.fields.size(); ++i) {
    if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes) return false;
  }
  return true;
}

// The first address in the overlap of the two guard ranges where they differ.
bool guard_mismatch(const ModResolution::Write& a, const ModResolution::Write& b, uint64_t* address) {
  const uint64_t start = std::max(a.address, b.address);
  // Ranges that do not meet give end <= start, so the loop does not run and *address stays unset.
  const uint64_t end = std::min(a.address + a.expected.size(), b.address + b.expected.size());
  for (uint64_t at = start; at < end; ++at) {
    if (a.expected[at - a.address] != b.expected[at - b.address]) {
      *address = at;
      return true;
    }
  }
  return false;
}

void check_derived_discs(ModResolution& plan) {
  // Nothing is removed here; a single error names the package of each provider.
  if (plan.derived_discs.size() <= 1) return;
  std::string message = "more than one derived-disc provider is active: ";
  for (size_t i = 0; i < plan.derived_discs.size(); ++i) {
    if (i != 0) message += ", ";
    message += plan.derived_discs[i].package;
  }
  plan.errors.push_back(std::move(message));
}

void check_plugins(ModResolution& plan) {
  std::vector<ModResolution::Plugin> kept;
  for (ModResolution::Plugin& plugin : plan.plugins) {
    const auto same_id = std::find_if(kept.begin(), kept.end(),
                                      [&](const ModResolution::Plugin& k) { return k.id == plugin.id; });
    if (same_id == kept.end()) {
      // Moving is fine only in this branch; the collision branch still reads the plugin's id and
      // owner.
      kept.push_back(std::move(plugin));
    } else if (same_id->package != plugin.package || same_id->feature != plugin.feature) {
      record_collision(plan, "plugin:" + plugin.id, plugin.package, plugin.feature, same_id->package,
                       same_id->feature, false);
    }
  }
  plan.plugins = std::move(kept);
}

// Writes of a list ordered by target, then guard start, then list position,
// so the ones whose guard range meets a given range are found by a search
// and a short walk instead of a scan of the whole list.
struct WriteIndex {
  std::vector<uint32_t> order;  // list positions in that order
  uint64_t longest = 0;         // the longest guard of any write in `order`

  // The writes in `writes` that `include` accepts.
  template <typename Include>
  WriteIndex(const std::vector<ModResolution::Write>& writes, Include include) {
    for (uint32_t i = 0; i < writes.size(); ++i) {
      if (!include(i)) continue;
      order.push_back(i);
      longest = std::max<uint64_t>(longest, writes[i].expected.size());
    }
    const auto before = [&](uint32_t a, uint32_t b) {
      const ModResolution::Write& x = writes[a];
      const ModResolution::Write& y = writes[b];
      if (x.target != y.target) return x.target < y.target;
      // The list position breaks ties, so equal addresses still get a fixed order although
      // std::sort is not stable.
      return x.address != y.address ? x.address < y.address : a < b;
    };
    // Plans usually list their writes by address already.
    if (!std::is_sorted(order.begin(), order.end(), before)) std::sort(order.begin(), order.end(), before);
  }

  // Appends to `out`, in list order, the writes whose guard range overlaps
  // [start, end) in `target`.
  void overlapping(const std::vector<ModResolution::Write>& writes, ModPatchTarget target, uint64_t start,
                   uint64_t end, std::vector<uint32_t>& out) const {
    // A write reaching past `start` must begin less than `longest` bytes before it. With start
    // 0x100 and longest 0x10 the search begins at 0xF1: a write at 0xF0 ends at 0x100 at the
    // latest and cannot overlap.
    const uint64_t from = start > longest ? start - longest + 1 : 0;
    auto at = std::lower_bound(order.begin(), order.end(), std::make_pair(target, from),
                               [&](uint32_t i, const std::pair<ModPatchTarget, uint64_t>& key) {
                                 const ModResolution::Write& w = writes[i];
                                 return w.target != key.first ? w.target < key.first : w.address < key.second;
                               });
    const size_t first = out.size();
    for (; at != order.end() && writes[*at].target == target && writes[*at].address < end; ++at) {
      const ModResolution::Write& w = writes[*at];
      // `longest` is an upper bound for the whole index, so shorter writes met on the walk may end
      // before `start`.
      if (w.address + w.expected.size() > start) out.push_back(*at);
    }
    // The walk yields address order; callers need list order, since the earliest entry decides.
    // Only the newly appended part is sorted.
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
  }
};

// Keeps the entries whose flag is set, in order.
template <typename Entry>
void keep_flagged(std::vector<Entry>& entries, const std::vector<uint8_t>& keep) {
  size_t kept = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!keep[i]) continue;
    // Entries move down over the gaps: flags 1, 0, 1 move entry 2 into slot 1 and cut the list to
    // two. The test avoids moving an entry onto itself.
    if (kept != i) entries[kept] = std::move(entries[i]);
    ++kept;
  }
  entries.resize(kept);
}

void check_writes(ModResolution& plan) {
  std::vector<ModResolution::Write>& writes = plan.writes;
  std::vector<uint8_t> valid(writes.size());
  for (size_t i = 0; i < writes.size(); ++i) valid[i] = write_valid(writes[i]);
  // Owned spans lie inside guard ranges, so only kept writes whose guard
  // range overlaps this one can decide anything; they are taken in list order.
  const WriteIndex index(writes, [&](uint32_t i) { return valid[i] != 0; });
  std::vector<uint8_t> kept(writes.size(), 0);
  std::vector<uint32_t> candidates;
  for (uint32_t w = 0; w < writes.size(); ++w) {
    const ModResolution::Write& write = writes[w];
    if (!valid[w]) {
      plan.errors.push_back(write.package + "/" + write.feature + ": resolver emitted invalid write");
      continue;
    }
    if (!write_in_guest_memory(write)) {
      plan.errors.push_back(write.package + "/" + write.feature + ": main_exe write at 0x" + hex_number(write.address) +
                            " is outside RAM and scratchpad; nothing would be written there");
      continue;
    }
    candidates.clear();
    index.overlapping(writes, write.target, write.address, write.address + write.expected.size(), candidates);
    bool dropped = false;
    for (const uint32_t candidate : candidates) {
      // Candidates ascend by list position and include this write itself, so from here on there
      // are no earlier writes left.
      if (candidate >= w) break;
      // A write that was dropped or rejected must not cause the loss of a later one.
      if (!kept[candidate]) continue;
      const ModResolution::Write& other = writes[candidate];
      if (same_write(write, other)) {
        dropped = true;
        break;
      }
      uint64_t at = 0;
      // Guards must agree wherever their ranges meet, even at bytes neither write changes, because
      // both describe the same original contents. This is tested first so that the message names
      // the guard as the cause.
      const bool guard = guard_mismatch(write, other, &at);
      // Overlapping writes that put the same bytes in the shared place pass both tests, and both
      // are kept.
      if (guard || write_overlap_mismatch(other, write, &at)) {
        record_collision(plan, overlap_resource(write.target, at, at + 1), write.package, write.feature,
                         other.package, other.feature, guard);
        dropped = true;
        break;
      }
    }
    kept[w] = !dropped;
  }
  // Removal waits until the loop is done, because the index, the candidates and the flags all
  // refer to list positions.
  keep_flagged(writes, kept);
}

// The first address in [start, start + length) where the overlay's payload
// differs from `bytes` laid at `start`.
bool overlay_mismatch(const ModResolution::Overlay& overlay, uint64_t start, const uint8_t* bytes, uint64_t length,
                      uint64_t* address) {
  // Both ranges are clipped to their overlap, so either may start first; each buffer is then
  // indexed from its own start.
  const uint64_t from = std::max(start, overlay.offset);
  const uint64_t to = std::min(start + length, overlay.offset + overlay.payload.size());
  for (uint64_t at = from; at < to; ++at) {
    if (overlay.payload[at - overlay.offset] != bytes[at - start]) {
      *address = at;
      return true;
    }
  }
  return false;
}

void check_overlays(ModResolution& plan) {
  std::vector<ModResolution::Overlay> kept;
  // check_writes has already compacted the list, so each write left in it counts.
  const WriteIndex index(plan.writes, [](uint32_t) { return true; });
  std::vector<uint32_t> candidates;
  for (ModResolution::Overlay& overlay : plan.overlays) {
    bool dropped = false;
    candidates.clear();
    index.overlapping(plan.writes, overlay.target, overlay.offset, overlay.offset + overlay.payload.size(),
                      candidates);
    for (const uint32_t candidate : candidates) {
      const ModResolution::Write& write = plan.writes[candidate];
      bool found = false;
      uint64_t at = 0;
      // The overlay is compared with the bytes the write puts in, not with its guard. The walk
      // cannot be stopped early, so `found` keeps the first mismatch and its address from being
      // overwritten.
      for_each_owned_span(write, [&](uint64_t start, const uint8_t* owned, const uint8_t*, uint64_t length) {
        if (!found) found = overlay_mismatch(overlay, start, owned, length, &at);
      });
      if (found) {
        record_collision(plan, overlap_resource(overlay.target, at, at + 1), overlay.package, overlay.feature,
                         write.package, write.feature, false);
        dropped = true;
        break;
      }
    }
    for (size_t i = 0; !dropped && i < kept.size(); ++i) {
      const ModResolution::Overlay& other = kept[i];
      if (other.target != overlay.target) continue;
      if (other.offset >= overlay.offset + overlay.payload.size() ||
          overlay.offset >= other.offset + other.payload.size()) {
        continue;
      }
      // An exact repeat is dropped silently. Overlays that only partly overlap but agree on the
      // shared bytes are both kept.
      if (other.offset == overlay.offset && other.payload == overlay.payload &&
          other.expected_sha256 == overlay.expected_sha256) {
        dropped = true;
        break;
      }
      uint64_t at = 0;
      if (overlay_mismatch(overlay, other.offset, other.payload.data(), other.payload.size(), &at)) {
        record_collision(plan, overlap_resource(overlay.target, at, at + 1), overlay.package, overlay.feature,
                         other.package, other.feature, false);
        dropped = true;
      }
    }
    if (!dropped) kept.push_back(std::move(overlay));
  }
  plan.overlays = std::move(kept);
}

}  // namespace

// Calls `span` with the address, new bytes, expected bytes and length of each owned span. The
// pointers lead into `write`, so they hold only while it is unchanged. A write at 0x1000 with a
// 2-byte field at offset 4 gives one span at 0x1004 of length 2.
void for_each_owned_span(const ModResolution::Write& write, const ModOwnedSpanFn& span) {
  if (write.fields.empty()) {
    span(write.address, write.replace.data(), write.expected.data(), write.expected.size());
    return;
  }
  for (const ModResolution::Write::Field& field : write.fields) {
    span(write.address + field.offset, field.bytes.data(), write.expected.data() + field.offset,
         field.bytes.size());
  }
}

// Looks at owned spans only, so writes that merely share guard bytes do not overlap. Targets are
// not compared; the answer has meaning only for two writes to the same target.
bool writes_overlap(const ModResolution::Write& a, const ModResolution::Write& b) {
  bool overlap = false;
  for_each_owned_span(a, [&](uint64_t a_start, const uint8_t*, const uint8_t*, uint64_t a_length) {
    for_each_owned_span(b, [&](uint64_t b_start, const uint8_t*, const uint8_t*, uint64_t b_length) {
      if (a_start < b_start + b_length && b_start < a_start + a_length) overlap = true;
    });
  });
  return overlap;
}

bool write_overlap_mismatch(const ModResolution::Write& a, const ModResolution::Write& b, uint64_t* address) {
  bool found = false;
  for_each_owned_span(a, [&](uint64_t a_start, const uint8_t* a_owned, const uint8_t* a_guard, uint64_t a_length) {
    for_each_owned_span(b, [&](uint64_t b_start, const uint8_t* b_owned, const uint8_t* b_guard, uint64_t b_length) {
      const uint64_t from = std::max(a_start, b_start);
      const uint64_t to = std::min(a_start + a_length, b_start + b_length);
      // `found` also stops the remaining span pairs. As fields ascend in a valid write, the
      // address reported is the lowest one that differs.
      for (uint64_t at = from; !found && at < to; ++at) {
        if (a_guard[at - a_start] != b_guard[at - b_start] || a_owned[at - a_start] != b_owned[at - b_start]) {
          *address = at;
          found = true;
        }
      }
    });
  });
  return found;
}

// The range is half-open: a mismatch at one byte is passed as `at` and `at + 1`.
std::string overlap_resource(ModPatchTarget target, uint64_t start, uint64_t end) {
  return std::string(patch_target_name(target)) + ":0x" + hex_number(start) + "-0x" + hex_number(end);
}

void check_plan_collisions(ModResolution& plan) {
  check_derived_discs(plan);
  check_plugins(plan);
  // Must run before check_overlays, which would otherwise drop overlays over writes that are
  // themselves removed and would index writes not yet validated.
  check_writes(plan);
  check_overlays(plan);
}

}  // namespace KestromV4
