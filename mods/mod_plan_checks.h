#pragma once
// The whole-plan checks after every package has added its entries: one
// derived-disc provider, one feature per plugin, well-formed writes, and no
// two writes or overlays disagreeing about a byte of one target. Exact
// duplicates are merged; every other contradiction drops the later entry.
#include <cstdint>
#include <functional>
#include <string>

#include "mods/mod_resolution.h"

namespace KestromV4 {

// Calls `span` for each owned span of `write` in order: each field of a
// sparse write, the whole guard range of a whole write. `guard` points at the
// guard bytes under the span's start.
using ModOwnedSpanFn =
    std::function<void(uint64_t start, const uint8_t* owned, const uint8_t* guard, uint64_t length)>;
void for_each_owned_span(const ModResolution::Write& write, const ModOwnedSpanFn& span);

// True when an owned span of one write overlaps an owned span of the other.
bool writes_overlap(const ModResolution::Write& a, const ModResolution::Write& b);

// True when, inside the overlapping owned spans of the two writes, a guard
// byte or an owned byte differs; *address is then the first such byte
// (spans of `a` in order, then spans of `b`, then ascending address).
bool write_overlap_mismatch(const ModResolution::Write& a, const ModResolution::Write& b, uint64_t* address);

// "<target name>:0x<start>-0x<end>", lower-case hexadecimal.
std::string overlap_resource(ModPatchTarget target, uint64_t start, uint64_t end);

// Runs every check on `plan`, replacing its plugin, write and overlay lists
// by what survives and adding each problem to `errors` (collisions also to
// `diagnostics`). Never stops early.
void check_plan_collisions(ModResolution& plan);

}  // namespace KestromV4
