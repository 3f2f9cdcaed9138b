/*
 * Decides which wedge observations earn a dump. The first wedge tick opens an episode and may
 * grant a dump through pending_kind; the caller then writes it and reports back, which marks that
 * class done or counts a failure. Hard freezes and the other kinds keep separate done flags and
 * failure counts.
 */
#include "debug/freeze_dump_policy.h"

#include <cstdio>

namespace {

constexpr uint32_t kQuietTicksToClose = 20;
constexpr uint32_t kFailuresToGiveUp = 3;

void close_episode(FreezeDumpPolicy* p) {
  p->quiet_count = 0;
  p->episode_kind = 0;
  p->in_episode = 0;
}

// Grants the dump of a class unless the class is done.
int grant(FreezeDumpPolicy* p, uint32_t kind, uint32_t done) {
  if (done) {
    // Counts refused episodes and upgrades, not ticks, since later ticks of an episode return
    // before they get here.
    p->suppressed++;
    return 0;
  }
  p->pending_kind = kind;
  return 1;
}

}  // namespace

const char* wedge_kind_name(uint32_t kind) {
  switch (kind) {
    case kWedgeNone: return "none";
    case kWedgeHardFreeze: return "hard_freeze";
    case kWedgeReentryStorm: return "reentry_storm";
    case kWedgeSlowFrames: return "slow_frames";
    case kWedgeFatal: return "fatal";
    case kWedgeSpinFreeze: return "spin_freeze";
    default: return "unknown";
  }
}

int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int fatal) {
  if (!p || fatal) return 0;
  const bool eligible = kind == kWedgeHardFreeze || kind == kWedgeReentryStorm || kind == kWedgeSlowFrames ||
                        kind == kWedgeSpinFreeze;
  if (eligible) {
    p->quiet_count = 0;
    if (p->in_episode) {
      // Inside an episode just one more request can pass: the first change from a softer kind to a
      // hard freeze.
      if (kind != kWedgeHardFreeze || p->episode_kind == kWedgeHardFreeze) return 0;
      p->episode_kind = kWedgeHardFreeze;  // the episode turned into a hard freeze
      return grant(p, kWedgeHardFreeze, p->hard_done);
    }
    p->in_episode = 1;
    p->episode_kind = kind;
    return kind == kWedgeHardFreeze ? grant(p, kind, p->hard_done) : grant(p, kind, p->other_done);
  }
  // A wedge tick resets the count, so the 20 quiet ticks must be consecutive.
  if (kind == kWedgeNone && p->in_episode && ++p->quiet_count >= kQuietTicksToClose) close_episode(p);
  return 0;
}

void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int success) {
  if (!p || !p->pending_kind) return;
  const bool hard = p->pending_kind == kWedgeHardFreeze;
  if (success) {
    (hard ? p->hard_done : p->other_done) = 1;
    p->dumps_written++;
  } else {
    p->dumps_failed++;
    uint32_t& failures = hard ? p->hard_failures : p->other_failures;
    if (++failures >= kFailuresToGiveUp) (hard ? p->hard_done : p->other_done) = 1;
    // Leaving the episode lets the next wedge tick open a new one and try again, until the third
    // failure marks the class done.
    close_episode(p);
  }
  p->pending_kind = 0;
}

int freeze_dump_format_path(char* buf, size_t size, const char* backend, uint64_t epoch, uint32_t sequence) {
  if (!buf || !backend || size == 0) return 0;
  const int n = snprintf(buf, size, "psx_freeze_dump_%s_%lld_%u.json", backend, (long long)epoch, sequence);
  // snprintf returns the length it wanted, so a result equal to size means the name was cut.
  return n >= 0 && (size_t)n < size ? 1 : 0;
}
