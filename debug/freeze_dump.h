#pragma once
// Freeze dumps: "psx_freeze_dump_<backend>_<epoch>_<n>.json", everything the
// diagnostics know when the emulation wedges or stops: the heartbeat's
// counters and samples, the newest entries of every trace ring (through the
// debug server's exporters; "[]" while no server runs), the emulation
// thread's native stack, and the guest CPU, scratchpad and RAM peeks.
#include <cstdint>

#include "debug/diag_hooks.h"

// Maximum entries asked of each exporter.
inline constexpr uint32_t kFreezeCapWtraceAll = 262144;
inline constexpr uint32_t kFreezeCapWtrace = 65536;
inline constexpr uint32_t kFreezeCapFrames = 3600;
inline constexpr uint32_t kFreezeCapSioPc = 65536;
inline constexpr uint32_t kFreezeCapThread = 65536;
inline constexpr uint32_t kFreezeCapRestore = 65536;
inline constexpr uint32_t kFreezeCapFnEntry = 65536;
inline constexpr uint32_t kFreezeCapDirtyBlock = 262144;

// Writes one dump of the given wedge kind with the values gathered for it.
// Returns 1 when the file was written and closed, 0 otherwise (another dump
// running, name too long, file not creatable; a partly written file is
// deleted).
int freeze_dump_write(uint64_t wall, const DiagFreezeValues& v, uint32_t kind);
