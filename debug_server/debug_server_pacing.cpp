// Pacing and profiling commands, and the phase sampler thread that feeds
// phase_profile and phase_hot: once a millisecond it notes which execution
// phase the emulation thread is in and which function it runs.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/cpu_state.h"
#include "core/dirty_ram_interp.h"
#include "core/exec_probes.h"
#include "core/interrupt_check.h"
#include "debug/diag_hooks.h"
#include "debug/latency_ring.h"
#include "debug/phase_sampler.h"
#include "debug/starvation_ring.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/server.h"
#include "devices/sio.h"
#include "devices/sio_internal.h"
#include "gpu/gpu_vk_renderer.h"

namespace {

// The wall-clock second the sampler files a sample under.
uint64_t tick_seconds(void) {
  timespec ts;
  // The monotonic clock does not jump when the system time is set. The sampler and
  // cmd_phase_profile both take their second from here, so the window asked for and the samples
  // filed share one time base.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec;
}

// Runs until the process ends; there is no stop flag and the thread is detached, so nothing can
// join it.
void sampler_main(void) {
  for (;;) {
    // The sleep lasts at least a millisecond and often longer, so a second holds at most about
    // 1000 samples. Shares are therefore a better measure than raw counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PhaseSample s;
    s.second = tick_seconds();
    s.phase = psx_exec_phase();
    // The hook is optional; without it the sample carries 0 as its native function.
    s.native_fn = g_diag_hooks.overlay_inprogress ? g_diag_hooks.overlay_inprogress() : 0;
    s.static_fn = g_psx_last_fn_entry;
    s.in_exception = psx_get_in_exception() ? 1 : 0;
    phase_sampler_record(s);
  }
}

// An empty whole gives 0.0; the division would give NaN, which is not valid JSON when printed.
double share(uint64_t part, uint64_t whole) { return whole ? (double)part / (double)whole : 0.0; }

}  // namespace

// exchange sets the flag and returns its old value in one step, so even callers arriving together
// start a single sampler thread.
void debug_pacing_start(void) {
  static std::atomic<bool> s_started{false};
  if (s_started.exchange(true)) return;
  try {
    std::thread(sampler_main).detach();
  } catch (...) {
    // std::thread throws when the system cannot create a thread. Taking the flag back lets a later
    // call try again, and the program goes on without samples.
    s_started.store(false);
  }
}

// Composes a fixed object: cur_frame is 4294967295, the other numbers are 0 and the frame list is
// empty. It returns the length written without the terminator. A text too long for the buffer is
// cut, so a size of 10 gives 9. A null buffer or a size below 1 gives 0 and writes nothing.
int ce_profile_json(char* buf, int size) {
  if (buf == nullptr || size <= 0) return 0;
  const int n = std::snprintf(buf, (size_t)size,
                              "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,"
                              "\"kb\":%u,\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                              (unsigned)-1, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
  return n < size ? n : size - 1;
}

void cmd_phase_profile(int id, const char* req) {
  const PhaseProfile p = phase_sampler_profile(tick_seconds(), json_get_int(req, "window", 10));
  // What none of the four phase counts covers. The counts must not overlap, or the unsigned
  // subtraction would wrap. Exception samples are not subtracted, because that flag is recorded
  // beside the phase and not in place of it. Example: 10000 samples with 6000, 1000, 500 and 1500
  // in the four phases leave 1000 others, a share of 0.1000.
  const uint32_t other = p.samples - p.interp - p.native - p.statics - p.gpu;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
      "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,\"gpu_samples\":%u,"
      "\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,\"exc_share\":%.4f,"
      "\"samples_total\":%llu,\"interp_total\":%llu}",
      id, p.window, p.samples, p.interp, share(p.interp, p.samples), p.native, share(p.native, p.samples), p.statics,
      share(p.statics, p.samples), p.gpu, share(p.gpu, p.samples), other, share(other, p.samples), p.exc,
      share(p.exc, p.samples), (unsigned long long)p.samples_total, (unsigned long long)p.interp_total);
}

void cmd_phase_hot(int id, const char* req) {
  int top = json_get_int(req, "top", 20);
  // The upper limit is the size of the entries array below; raise both together.
  top = top < 1 ? 1 : (top > 64 ? 64 : top);
  char set[16];
  // Only the first letter counts: a set starting with s picks the static functions, and anything
  // else, or no set, picks the native ones.
  const bool statics = json_get_str(req, "set", set, sizeof set) && set[0] == 's';
  PhaseHotEntry entries[64];
  PhaseHotSet totals;
  const int n = phase_sampler_hot(statics ? 1 : 0, top, entries, &totals);
  char line[4096];
  int len = std::snprintf(line, sizeof line,
                          "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,"
                          "\"top\":[",
                          id, statics ? "static" : "native", (unsigned long long)totals.phase_total,
                          (unsigned long long)totals.drops);
  // An entry takes at most 68 characters, so one begun below 4000 ends well inside the 4096 bytes.
  // With very large sample counts the list can stop before n entries. Each share is taken of the
  // whole set's total, so the listed shares need not add up to 1.
  for (int i = 0; i < n && len < 4000; i++) {
    len += std::snprintf(line + len, sizeof line - (size_t)len, "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}",
                         i ? "," : "", entries[i].addr, (unsigned long long)entries[i].samples,
                         share(entries[i].samples, totals.phase_total));
  }
  // Keeps three bytes for the closing bracket, the brace and the terminator, because snprintf
  // returns the length it wanted and not the length it wrote.
  if (len > (int)sizeof line - 3) len = (int)sizeof line - 3;
  std::snprintf(line + len, sizeof line - (size_t)len, "]}");
  debug_server_send_line(line);
}

// Collects matching entries from the newest backwards, so that the limit keeps the latest ones,
// then prints them in reverse so that the answer runs from oldest to newest.
void cmd_starv_ring(int id, const char* req) {
  int count = json_get_int(req, "count", 128);
  count = count < 1 ? 1 : (count > 2048 ? 2048 : count);
  const int kind = json_get_int(req, "kind", -1);
  const uint64_t total = starvation_ring_total();
  StarvationEntry* got = (StarvationEntry*)std::malloc(sizeof(StarvationEntry) * (size_t)count);
  if (!got) {
    debug_send_error(id, "oom");
    return;
  }
  int collected = 0;
  // seq is one more than the entry looked up. This lets the unsigned counter stop at 0 without
  // wrapping: a total of 3 reads entries 2, 1 and 0.
  for (uint64_t seq = total; seq > 0 && collected < count; seq--) {
    StarvationEntry e;
    if (!starvation_ring_get(seq - 1, &e)) break;
    // An entry of another kind does not use up the count, so a search for a rare kind can walk
    // back through all the ring still holds. A negative kind turns the filter off.
    if (kind >= 0 && e.kind != (uint32_t)kind) continue;
    got[collected++] = e;
  }
  // 160 bytes for each entry and two more shares for the opening text; with nothing collected that
  // is 320 bytes.
  const size_t cap = ((size_t)collected + 2) * 160;
  char* buf = (char*)std::malloc(cap);
  if (!buf) {
    std::free(got);
    debug_send_error(id, "oom");
    return;
  }
  size_t len = (size_t)std::snprintf(buf, cap, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[",
                                     id, (unsigned long long)total, collected);
  // An entry is at most 164 characters, so asking for 192 free bytes means it is written whole or
  // not at all.
  for (int i = collected - 1; i >= 0 && len < cap && cap - len >= 192; i--) {
    const StarvationEntry& e = got[i];
    len += (size_t)std::snprintf(buf + len, cap - len,
                                 "%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\","
                                 "\"store_pc\":\"0x%08X\",\"in_exc\":%u}",
                                 i == collected - 1 ? "" : ",", (unsigned long long)e.seq, e.kind,
                                 (unsigned long long)e.cycles, (unsigned long long)e.us, e.func, e.store_pc,
                                 e.in_exc);
  }
  // The closing brackets come from this format, so the buffer needs no room for them.
  debug_server_send_fmt("%.*s]}", (int)(len < cap ? len : cap - 1), buf);
  std::free(buf);
  std::free(got);
}

// The summary is part of both answers; the frame list is added, and count read, only when raw is
// not 0. Both texts go in unquoted, as JSON values.
void cmd_latency(int id, const char* req) {
  static char s_summary[2048];
  static char s_frames[16384];
  latency_ring_summary_json(s_summary, sizeof s_summary, json_get_int(req, "window", 240));
  if (json_get_int(req, "raw", 0) != 0) {
    latency_ring_dump_json(s_frames, sizeof s_frames, json_get_int(req, "count", 120));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, s_summary, s_frames);
  } else {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, s_summary);
  }
}

void cmd_vk_perf(int id, const char* req) {
  static char s_buf[49152];
  vk_perf_json(s_buf, sizeof s_buf, json_get_int(req, "count", 60));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, s_buf);
}

void cmd_stack_profile(int id, const char*) {
  static char s_buf[24576];
  // The order matters: the hook may be unset and must be tested before it is called. A result of 0
  // or less gets the same error as a missing hook.
  if (!g_diag_hooks.stack_profile_json || g_diag_hooks.stack_profile_json(s_buf, sizeof s_buf) <= 0) {
    debug_send_error(id, "no stack profile");
    return;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, s_buf);
}

void cmd_xprobe(int id, const char*) {
  static char s_buf[56000];
  dirty_ram_xprobe_json(s_buf, sizeof s_buf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, s_buf);
}

// An absent key is passed on as 0, so a request must name each setting it wants, even if an
// earlier request gave it.
void cmd_xprobe_arm(int id, const char* req) {
  const int frame_trip = json_get_int(req, "frame_trip", 0);
  const int stk_kb = json_get_int(req, "stk_kb", 0);
  const int warmup = json_get_int(req, "warmup", 0);
  dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, frame_trip,
                        stk_kb, warmup);
}

// With targets the watch list is set first, so the answer shows the list as it stands afterwards.
// Without targets the command only reports.
void cmd_xprobe_watch(int id, const char* req) {
  char targets[512];
  if (json_get_str(req, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
  const int count = dirty_ram_xprobe_watch_count();
  char list[800];
  size_t len = 0;
  list[0] = 0;
  // An address takes 13 characters with its comma, so one begun below 744 ends within the 800
  // bytes. At most 58 addresses are shown: after 57 the length is 740 and one more is added,
  // making 753. count still gives the full number.
  for (int i = 0; i < count && len < 744; i++) {
    uint32_t addr = 0;
    if (!dirty_ram_xprobe_watch_get(i, &addr)) break;
    len += (size_t)std::snprintf(list + len, sizeof list - len, "%s\"0x%08X\"", i ? "," : "", addr);
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list,
                        count == 0 ? ",\"note\":\"no targets watched - the xprobe watched dump will be empty "
                                     "regardless of what the game calls; pass targets=0x... to watch\""
                                   : "");
}

void cmd_ce_profile(int id, const char*) {
  static char s_buf[49152];
  ce_profile_json(s_buf, sizeof s_buf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, s_buf);
}

// The OpenGL renderer keeps no per-frame timer-query aggregates, so there are
// never samples to report.
void cmd_frame_perf(int id, const char*) {
  debug_send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
}

// Turns the numbered words of the SIO snapshot into named fields. The arguments follow the index
// order, with g_sio_timing_active put in after w[1] and the owner's name in place of w[7], so a
// change in the format string needs the same change in the arguments.
void cmd_pace_state(int id, const char*) {
  SIOPaceState s;
  sio_get_pace_state(&s);
  const uint64_t* w = s.w;
  const char* owner = w[7] == 0 ? "none" : w[7] == 1 ? "card" : w[7] == 2 ? "pad" : "unknown";
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,"
      "\"shift_active\":%llu,\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,"
      "\"ack_remaining\":%llu,\"bus_owner\":\"%s\",\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,"
      "\"tx_writes_dropped_busy\":%llu,\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,"
      "\"tx_buffer_promoted_during_card\":%llu,\"pad_byte_processed_in_card_data\":%llu,"
      "\"cross_device_pad_during_card\":%llu}",
      id, w[0] ? "cycle_paced" : "access_legacy", (unsigned long long)w[1], (int)g_sio_timing_active,
      (unsigned long long)w[2], (unsigned long long)w[3], (unsigned long long)w[4], (unsigned long long)w[5],
      (unsigned long long)w[6], owner, (unsigned long long)w[8], (unsigned long long)w[9],
      (unsigned long long)w[10], (unsigned long long)w[11], (unsigned long long)w[12], (unsigned long long)w[13],
      (unsigned long long)w[14], (unsigned long long)w[15]);
  debug_server_send_line("");
}
