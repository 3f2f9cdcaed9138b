/*
 * Writes one freeze report as a JSON object to a new file. freeze_dump_write claims an in-progress
 * flag, builds the file name, then emits the header, heartbeat ring, exported rings, stacks and
 * CPU block through one buffered writer. The pieces supply their own commas and rely on what
 * follows them, so their order and endings have to change together. The flag also protects the
 * static buffers. A report that cannot be fully written is deleted and counts as a failure.
 */
#include "debug/freeze_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "debug/freeze_dump_out.h"
#include "debug/freeze_dump_policy.h"
#include "debug/freeze_heartbeat.h"
#include "debug/freeze_stack.h"

namespace {

constexpr size_t kWriteBufferBytes = 65536;
constexpr size_t kCpuBlockBytes = 6144;
constexpr size_t kNameBytes = 128;
constexpr int kStackSamples = 8;
constexpr int kStackSamplePauseMs = 2;

// Nonzero while a dump runs. Only its holder may touch the static buffers below, and every exit
// after claiming it must set it back to 0, or all later dumps would be refused.
std::atomic<int> s_dump_in_progress{0};
std::atomic<uint32_t> s_dump_sequence{0};
char s_write_buffer[kWriteBufferBytes];
char s_cpu_block[kCpuBlockBytes];
char s_sample_text[512];

// Opens the object and leaves it open. Each group ends with a comma, so another key has to follow.
// The counters come from the caller's snapshot v, not from live state.
void write_header(FreezeDumpFile* f, uint64_t wall, const DiagFreezeValues& v, uint32_t kind) {
  freeze_dump_printf(f,
                     "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n"
                     "  \"psx_cycle_count\":%llu,\n  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n",
                     freeze_heartbeat_backend(), (long long)wall, (unsigned long long)v.frame,
                     (unsigned long long)v.cycle, v.current_func, v.last_store_pc);
  freeze_dump_printf(f,
                     "  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n"
                     "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n",
                     (unsigned long long)v.total_checks, (unsigned)v.dispatch_count, (int)v.in_exception,
                     (unsigned long long)v.exception_entries, (unsigned long long)v.reentry_blocks);
  freeze_dump_printf(f,
                     "  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n"
                     "  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n",
                     v.sio_stat, v.sio_ctrl, v.sio_card_active, v.i_stat, v.i_mask, (int)v.mc_max_state,
                     (int)v.tx_writes);
  freeze_dump_printf(f,
                     "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
                     "  \"dirty_pump_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n",
                     (unsigned long long)v.dirty_ram_blocks, (unsigned long long)v.dirty_ram_insns,
                     (unsigned long long)v.dirty_pump_max_gap_insns, (unsigned long long)v.dirty_pump_count,
                     (unsigned long long)v.tcp_stall_ms, v.tcp_drops);
  freeze_dump_printf(f,
                     "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n"
                     "  \"bail_anomaly\":%llu,\n  \"present_slow_count\":%u,\n  \"present_vsync_disabled\":%d,\n",
                     (unsigned long long)v.bail_first, (unsigned long long)v.bail_resolved,
                     (unsigned long long)v.bail_flattened, (unsigned long long)v.bail_anomaly, v.present_slow_count,
                     v.present_vsync_disabled);
  freeze_dump_printf(f, "  \"wedge_kind\":%u,\n  \"wedge_kind_name\":\"%s\",\n", kind, wedge_kind_name(kind));
  // These are the limits handed to the ring exporters, not the number of entries written.
  freeze_dump_printf(f,
                     "  \"caps\":{\"wtrace_all\":%u,\"wtrace\":%u,\"frames\":%u,\"sio_pc\":%u,\"thread\":%u,"
                     "\"restore\":%u,\"fn_entry\":%u,\"dirty_block\":%u},\n",
                     kFreezeCapWtraceAll, kFreezeCapWtrace, kFreezeCapFrames, kFreezeCapSioPc, kFreezeCapThread,
                     kFreezeCapRestore, kFreezeCapFnEntry, kFreezeCapDirtyBlock);
}

void write_heartbeat_ring(FreezeDumpFile* f) {
  HeartbeatSample samples[kHeartbeatRingSize];
  const int n = freeze_heartbeat_samples(samples, kHeartbeatRingSize);
  freeze_dump_put(f, "  \"heartbeat_ring\":[\n");
  for (int i = 0; i < n; ++i) {
    // The separator is passed per sample because JSON allows no trailing comma: with three
    // samples, the first two get one and the last gets an empty string.
    hb_format_sample(s_sample_text, sizeof s_sample_text, samples[i], i + 1 < n ? "," : "");
    freeze_dump_put(f, s_sample_text);
  }
  freeze_dump_put(f, "  ],\n");
}

// The exporter has to write exactly one complete JSON value, since the key goes before it and a
// comma after it. Without an exporter the key stays, with an empty array.
void write_ring(FreezeDumpFile* f, const char* key, DiagFreezeExporter exporter, uint32_t count) {
  freeze_dump_printf(f, "  \"%s\":", key);
  if (exporter) exporter(f, count);
  else freeze_dump_put(f, "[]");
  freeze_dump_put(f, ",\n");
}

// Both stack keys appear on every path, so readers can count on them. A hard freeze gets a single
// stack, three other kinds get a series of samples, and the remaining kinds get two empty arrays.
// No comma is written at the end; the caller adds one if more follows.
void write_stacks(FreezeDumpFile* f, uint32_t kind) {
  freeze_dump_put(f, "  \"main_stack\":");
  if (kind == kWedgeHardFreeze) {
    freeze_dump_main_stack_json(f);
    freeze_dump_put(f, ",\n  \"main_stack_samples\":[]");
    return;
  }
  freeze_dump_put(f, "[],\n  \"main_stack_samples\":");
  const bool sampled = kind == kWedgeReentryStorm || kind == kWedgeSlowFrames || kind == kWedgeSpinFreeze;
  // On the main thread, this very loop would be what the samples catch, so none are taken.
  if (!sampled || freeze_stack_on_main_thread()) {
    freeze_dump_put(f, "[]");
    return;
  }
  freeze_dump_put(f, "[");
  for (int i = 0; i < kStackSamples; ++i) {
    if (i) freeze_dump_put(f, ",");
    freeze_dump_main_stack_json(f);
    // The pause spreads the samples out, so they can show whether the main thread is moving. It
    // also follows the last one, so the series takes at least 8 x 2 = 16 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(kStackSamplePauseMs));
  }
  freeze_dump_put(f, "]");
}

}  // namespace

// Returns 1 only when the whole report was written and closed. A dump already running, a name that
// cannot be formatted, a failed open and a failed write all return 0.
int freeze_dump_write(uint64_t wall, const DiagFreezeValues& v, uint32_t kind) {
  int idle = 0;
  // A second caller gives up at once instead of waiting, and uses no sequence number.
  if (!s_dump_in_progress.compare_exchange_strong(idle, 1)) return 0;
  // Keeps names apart when two dumps share the same wall value. The number is spent even if the
  // open then fails.
  const uint32_t n = s_dump_sequence.fetch_add(1);
  char name[kNameBytes];
  const int fd = freeze_dump_format_path(name, sizeof name, freeze_heartbeat_backend(), wall, n)
                     ? open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                     : -1;
  if (fd < 0) {
    s_dump_in_progress.exchange(0);
    return 0;
  }
  FreezeDumpFile file = freeze_dump_file(fd, s_write_buffer, sizeof s_write_buffer);
  FreezeDumpFile* f = &file;
  write_header(f, wall, v, kind);
  write_heartbeat_ring(f);
  const DiagFreezeExporters& x = g_diag_hooks.freeze_exporters;
  write_ring(f, "wtrace_all", x.wtrace_all, kFreezeCapWtraceAll);
  write_ring(f, "wtrace", x.wtrace, kFreezeCapWtrace);
  write_ring(f, "frame_history", x.frame_history, kFreezeCapFrames);
  write_ring(f, "sio_pc_trace", x.sio_pc, kFreezeCapSioPc);
  write_ring(f, "thread_trace", x.thread_trace, kFreezeCapThread);
  write_ring(f, "restore_trace", x.restore_trace, kFreezeCapRestore);
  write_ring(f, "fn_entry", x.fn_entry, kFreezeCapFnEntry);
  write_ring(f, "dirty_block", x.dirty_block, kFreezeCapDirtyBlock);
  write_stacks(f, kind);
  freeze_dump_put(f, "\n");
  // The comma is written only when there is a block to follow it, so the object stays valid either
  // way.
  const int cpu_len = hb_format_cpu_scratchpad(s_cpu_block, sizeof s_cpu_block);
  if (cpu_len > 0) {
    freeze_dump_put(f, ",\n");
    freeze_dump_put(f, s_cpu_block);
  }
  freeze_dump_put(f, "\n}\n");
  const bool written = freeze_dump_flush(f);
  // Kept as a separate statement so the descriptor is closed even when the flush failed; the flush
  // has to come first, as it still needs the descriptor.
  const bool closed = close(fd) == 0;
  const int ok = written && closed ? 1 : 0;
  // Removed while the flag is still held, so no other dump can start before the partial file is
  // gone.
  if (!ok) unlink(name);
  s_dump_in_progress.exchange(0);
  return ok;
}
