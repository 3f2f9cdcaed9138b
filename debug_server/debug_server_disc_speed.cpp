// Disc loading-speed commands: the CD-ROM read-timing statistics and
// records, the read bursts and the instant-read rate, the host's turbo-load
// and turbo audio-sink switches, the load-transition log, the log of CD-ROM
// DMA reads into RAM and the interrupt-overwrite counters. Every answer line
// is one debug_server_send_fmt call; none of these commands fails.
#include <cstdint>

#include "debug/fntrace.h"
#include "debug_server/debug_server_cdrom.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/server.h"
#include "devices/dma_debug.h"
#include "disc/cdrom.h"

namespace {

constexpr int kTimingTailMax = 4096;
constexpr int kBurstsMax = 128;
constexpr int kTransitionsMax = 512;
constexpr int64_t kReadLogWindowMax = 65536;

// An LBA passes bounds of 0 or more; a negative bound is none.
bool lba_in(int64_t lba, int lo, int hi) { return (lo < 0 || lba >= lo) && (hi < 0 || lba <= hi); }

}  // namespace

void handle_cdrom_timing(int id, const char* req) {
  if (json_get_int(req, "reset", 0) == 1) cdrom_timing_reset();
  char stats[2048];
  cdrom_timing_stats_json(stats, sizeof stats);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, stats);
}

void handle_cdrom_timing_dump(int id, const char* req) {
  const int tail = trace_clamp(json_get_int(req, "tail", 1024), 1, kTimingTailMax);
  const int lba_lo = json_get_int(req, "lba_lo", -1);
  const int lba_hi = json_get_int(req, "lba_hi", -1);
  const uint64_t total = cdrom_timing_total();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  bool first = true;
  for (uint64_t seq = total > (uint64_t)tail ? total - (uint64_t)tail : 0; seq < total; seq++) {
    CdTimingRecord r;
    if (!cdrom_timing_record(seq, &r) || !lba_in(r.lba, lba_lo, lba_hi)) continue;
    debug_server_send_fmt("%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,"
                          "\"intc\":%llu,\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,"
                          "\"intc_seen\":%u}",
                          first ? "" : ",", (unsigned long long)r.seq, r.lba, r.frame,
                          (unsigned long long)r.due_cycle, (unsigned long long)r.actual_cycle,
                          (unsigned long long)r.int1_cycle, (unsigned long long)r.present_cycle, r.flags & 1u,
                          (r.flags >> 1) & 1u, (r.flags >> 2) & 1u, (r.flags >> 3) & 1u, (r.flags >> 4) & 1u,
                          (r.flags >> 5) & 1u);
    first = false;
  }
  debug_server_send_fmt("]}\n");
}

void handle_cdrom_bursts(int id, const char* req) {
  const int count = trace_clamp(json_get_int(req, "count", 32), 1, kBurstsMax);
  CdromBurst bursts[kBurstsMax];
  const int n = cdrom_get_bursts(bursts, count);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                        (unsigned)cdrom_get_burst_total(), (int)cdrom_get_instant_rate());
  for (int i = 0; i < n; i++) {
    const CdromBurst& b = bursts[i];
    debug_server_send_fmt("%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,"
                          "\"rate\":%u,\"divisor\":%u}",
                          i ? "," : "", b.start_frame, b.last_frame, b.last_frame - b.start_frame + 1,
                          (unsigned long long)(b.last_tick - b.start_tick), b.sectors, b.rate, b.divisor);
  }
  debug_server_send_fmt("]}\n");
}

void handle_cdrom_instant_rate(int id, const char* req) {
  const int n = json_get_int(req, "n", 0);
  if (n > 0) cdrom_set_instant_rate(n);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, (int)cdrom_get_instant_rate());
}

void handle_turbo_loads(int id, const char* req) {
  const DebugServerHostPorts* host = debug_host_ports();
  const int n = json_get_int(req, "n", -1);
  const int enabled = host && host->turbo_loads_set ? host->turbo_loads_set(n) : 0;
  const uint64_t frames = host && host->turbo_loads_frames ? host->turbo_loads_frames() : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,"
                        "\"turbo_frames\":%llu}\n",
                        id, enabled, cdrom_load_in_progress(), fntrace_is_game_started(), (unsigned long long)frames);
}

void handle_turbo_audio_sink(int id, const char* req) {
  const DebugServerHostPorts* host = debug_host_ports();
  const int n = json_get_int(req, "n", -1);
  const int enabled = host && host->turbo_audio_sink_set ? host->turbo_audio_sink_set(n) : 0;
  const int active = host && host->turbo_audio_sink_active ? host->turbo_audio_sink_active() : 0;
  const uint64_t frames = host && host->turbo_audio_sink_frames ? host->turbo_audio_sink_frames() : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n", id,
                        enabled, active, (unsigned long long)frames);
}

void handle_load_transitions(int id, const char* req) {
  const int count = trace_clamp(json_get_int(req, "count", 128), 1, kTransitionsMax);
  const DebugServerHostPorts* host = debug_host_ports();
  const bool have = host && host->load_transition_total && host->load_transition_get;
  const uint64_t total = have ? host->load_transition_total() : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, (unsigned long long)total);
  bool first = true;
  for (uint64_t seq = total > (uint64_t)count ? total - (uint64_t)count : 0; seq < total; seq++) {
    DebugLoadTransition e;
    if (!host->load_transition_get(seq, &e)) continue;
    debug_server_send_fmt("%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,"
                          "\"load_run\":%u}",
                          first ? "" : ",", (unsigned long long)seq, e.frame, e.host_ms, e.read, e.load, e.turbo,
                          e.load_run);
    first = false;
  }
  debug_server_send_fmt("]}\n");
}

void handle_cd_read_log(int id, const char* req) {
  const int tail = json_get_int(req, "tail", 256);
  const int lba_lo = json_get_int(req, "lba_lo", -1);
  const int lba_hi = json_get_int(req, "lba_hi", -1);
  const int max_entries = json_get_int(req, "max_entries", 65536);
  const uint32_t total = cd_dma_log_get_total();
  int64_t window = total < kReadLogWindowMax ? (int64_t)total : kReadLogWindowMax;
  if (tail >= 0 && tail < window) window = tail;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, (int)window);
  int printed = 0;
  for (int64_t index = (int64_t)total - window; index < (int64_t)total && printed < max_entries; index++) {
    int32_t lba = -1;
    uint32_t dest = 0, size = 0;
    cd_dma_log_get_entry((uint32_t)index, &lba, &dest, &size);
    if (lba < 0 || !lba_in(lba, lba_lo, lba_hi)) continue;
    debug_server_send_fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", printed ? "," : "", lba, dest, size);
    printed++;
  }
  debug_server_send_fmt("]}\n");
}

void handle_cd_overwrite(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,"
                        "\"frame\":%u},\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}\n",
                        id, g_cd_overwrite_count, g_cd_overwrite_first_prev, g_cd_overwrite_first_new,
                        g_cd_overwrite_first_frame, g_cd_overwrite_last_prev, g_cd_overwrite_last_new,
                        g_cd_overwrite_last_frame);
}
