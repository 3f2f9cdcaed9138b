#pragma once
// The freeze heartbeat: a host thread that every 100 ms samples how far the
// emulation has moved, keeps the last 64 samples, classifies whether the
// emulation thread is wedged and in which way, and rewrites
// "psx_freeze_heartbeat.json" in the working folder (temporary file, fsync,
// rename), so the file always tells what the process was doing, even after
// it was killed. A wedge may trigger a freeze dump (debug/freeze_dump.h),
// written from the heartbeat thread. The emulation is never stopped or
// changed; its values arrive through g_diag_hooks.freeze_values.
#include <cstddef>
#include <cstdint>

#include "debug/diag_hooks.h"

struct HeartbeatSample {
  uint64_t frame;
  uint64_t cycle;
  uint64_t exc_reentry_blocks;
  uint64_t dirty_insns;
  uint32_t cur_fn;
  uint32_t store_pc;
  uint32_t i_stat;
  uint32_t sio;  // STAT in the low 16 bits, CTRL in the high 16
  uint8_t in_exc;
  uint8_t mc_max;
  uint16_t t1_count;
  uint32_t reserved;
  uint64_t wall;  // seconds since the epoch
  uint64_t tcp_ms;
  uint64_t t1_irq_fired;
};

inline constexpr int kHeartbeatRingSize = 64;
inline constexpr int kHeartbeatWindow = 20;  // samples compared: newest and 19 ticks before
inline constexpr size_t kHeartbeatTextBytes = 65536;

// Starts the heartbeat once per process on behalf of the calling thread (the
// emulation thread). Returns the new thread's handle as an integer, 1 when
// the heartbeat already runs, 0 when the thread could not be created (a
// later call may try again). backend (cut to 31 characters) names the
// runtime in the file and the dump names; null or "" keeps "psx-runtime".
uintptr_t freeze_heartbeat_start(const char* backend);

// One tick: sample, classify, maybe dump, write the file. Returns the
// rename's result (0 written), or -1 when nothing could be written.
int heartbeat_write(void);

// The classification of two samples 19 ticks apart (see the wedge kinds in
// debug/freeze_dump_policy.h); held is the number of samples in the ring,
// below 20 the kind is always 0.
uint32_t freeze_heartbeat_classify(const HeartbeatSample& oldest, const HeartbeatSample& newest, int held);

// A sample of the values the hooks offer now.
HeartbeatSample freeze_heartbeat_sample(const DiagFreezeValues& v, uint64_t wall);
// The values of this moment: from g_diag_hooks.freeze_values, else the few
// the basic hooks offer.
DiagFreezeValues freeze_values_now(void);

// The held samples, oldest first, copied out; returns how many (<= max).
int freeze_heartbeat_samples(HeartbeatSample* out, int max);
// One sample as an element of the "ring" array, followed by suffix.
int hb_format_sample(char* buf, size_t size, const HeartbeatSample& s, const char* suffix);
// The "cpu", "scratchpad" and "ram_peeks" members; returns the length written.
int hb_format_cpu_scratchpad(char* buf, size_t size);
// Appends one RAM peek object; returns the new length.
int hb_append_ram_peek(char* buf, int len, int size, uint32_t addr, int length);

// The backend name and the wedge kind of the dump being written.
const char* freeze_heartbeat_backend(void);
uint32_t freeze_heartbeat_last_wedge_kind(void);
void freeze_heartbeat_set_last_wedge_kind(uint32_t kind);

// The fatal dump: once per process, whatever the policy says.
void freeze_heartbeat_fatal_dump(const char* reason);

// Forgets the samples and the policy, for a test starting from nothing.
void freeze_heartbeat_reset(void);
