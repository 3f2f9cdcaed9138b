#pragma once
// When the freeze heartbeat may write an automatic freeze dump: one dump per
// wedge episode, at most one successful dump of hard freezes and one of the
// other wedge kinds in the life of the process, none once a fatal stop has
// happened (the fatal path writes its own). Touched only by the heartbeat
// thread.
#include <cstddef>
#include <cstdint>

// Wedge kinds of the heartbeat's classification.
enum : uint32_t {
  kWedgeNone = 0,
  kWedgeHardFreeze = 1,
  kWedgeReentryStorm = 2,
  kWedgeSlowFrames = 3,
  kWedgeFatal = 4,
  kWedgeSpinFreeze = 5,
};
// "hard_freeze", ... ; "none" for 0 and "unknown" for any other value.
const char* wedge_kind_name(uint32_t kind);

struct FreezeDumpPolicy {
  uint32_t dumps_written;   // "automatic_freeze_dumps"
  uint32_t dumps_failed;    // "failed_freeze_dumps"
  uint32_t suppressed;      // "suppressed_freeze_events"
  uint32_t quiet_count;     // consecutive kind-0 observations inside the episode
  uint32_t episode_kind;    // kind that opened the episode (1 after an upgrade), 0 outside
  uint32_t pending_kind;    // kind of the dump granted and not yet reported
  uint32_t other_failures;  // failed dumps of kinds 2, 3, 5
  uint32_t hard_failures;   // failed dumps of kind 1
  uint32_t other_done;
  uint32_t hard_done;
  uint32_t in_episode;
};

// The most automatic dumps a process writes: one hard freeze, one other.
inline constexpr uint32_t kAutomaticFreezeDumpLimit = 2;

// One observation of a wedge kind; 1 when a dump is to be written now.
int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int fatal);
// The outcome of the dump observe granted.
void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int success);
// "psx_freeze_dump_<backend>_<epoch>_<sequence>.json"; 1 when it fit.
int freeze_dump_format_path(char* buf, size_t size, const char* backend, uint64_t epoch, uint32_t sequence);
