// SPU and audio commands: the SPU's global state and its 24 voices, the SPU
// event ring, the audio trace's event ring, WAV dumps of the audio trace's
// taps, and a summary of the taps and the host audio output (which the host
// hands over through its port table). Sound RAM is read by spu_ram
// (debug_server_devices.cpp).
#include <cstdio>
#include <cstdlib>

#include "debug/audio_trace.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_spu.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/server.h"
#include "devices/spu.h"

namespace {

constexpr int kVoices = 24;
// A voice takes about 300 characters at its usual widths, so 24 of them need some 7300 and leave
// ample room for the head of the answer.
constexpr size_t kVoicesText = 16384;
constexpr int kSpuEventsMax = 4096;
constexpr int kAudioEventsMax = 8192;
constexpr size_t kPathBytes = 512;

// One bit per voice, 24 in all, which keeps each mask to the six hex digits its format shows.
constexpr uint32_t kVoiceMask = 0xFFFFFF;
// Keeps addresses to five hex digits; %05X alone sets only a minimum width.
constexpr uint32_t kRamAddrMask = 0xFFFFF;
constexpr uint32_t kCaptureMask = 0xFFF;

// text goes into the JSON unescaped, so a message must hold no double quote or backslash.
void send_err(int id, const char* text) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, text); }

// The kind is the index into the table, so the order of the names is fixed by the recorded values:
// 3 gives END_STOP, while 0 and anything from 6 up give "?".
const char* spu_event_name(uint8_t kind) {
  static const char* const kNames[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

// Indexed like spu_event_name, here with a 16-bit kind: 4 gives UNDERRUN, and 11 or more gives
// "?". A new name belongs at the index of its kind.
const char* audio_event_name(uint16_t kind) {
  static const char* const kNames[] = {"?",      "REG",    "RENDER",  "SKIP", "UNDERRUN", "MUTE",
                                       "UNMUTE", "CD_PUSH", "DMA",    "XA_ZERO", "SINK_DROP"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

// A "start" or "count" key: text in any C base; absent keeps the fallback.
int64_t key_i64(const char* req, const char* key, int64_t fallback) {
  char text[32];
  // An empty string counts as absent too.
  if (!json_get_str(req, key, text, sizeof text) || !text[0]) return fallback;
  // Base 0 takes the base from the prefix: "0x20" gives 32, "020" gives 16 and "20" gives 20. Text
  // without a leading number gives 0, not the fallback.
  return strtoll(text, nullptr, 0);
}
uint64_t key_u64(const char* req, const char* key, uint64_t fallback) {
  char text[32];
  if (!json_get_str(req, key, text, sizeof text) || !text[0]) return fallback;
  return strtoull(text, nullptr, 0);
}

}  // namespace

// Joins two snapshots: the keys up to cd_underflow_frames come from SPUDebugInfo, and those from
// pmon on come from SPUGlobalState. handle_spu_voices takes its ctrl, main volumes and active_mask
// from the second one instead.
void handle_spu_status(int id, const char*) {
  SPUDebugInfo d;
  SPUGlobalState g;
  spu_debug_info(&d);
  spu_get_global_state(&g);
  // The CD volumes are cast to int16_t so that they print signed: a stored 0xC000 shows as -16384.
  // The masks only trim the hex values to their printed width; the SPU's state is not changed.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,"
      "\"cd_l\":%d,\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,"
      "\"last_peak\":%d,\"peak\":%d,\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,"
      "\"cd_underflow_frames\":%llu,\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
      "\"irq_flag\":%u,\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
      "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\","
      "\"sweep_main\":%u}",
      id, d.spucnt & 0xFFFF, d.active_mask & kVoiceMask, d.main_vol_l, d.main_vol_r, (int16_t)d.cd_vol_l,
      (int16_t)d.cd_vol_r, d.key_on_count, (unsigned long long)d.frames_rendered,
      (unsigned long long)d.nonsilent_frames, (int)d.last_peak, (int)d.peak, d.cd_fill,
      (unsigned long long)d.cd_pushed, (unsigned long long)d.cd_overflow, (unsigned long long)d.cd_underflow,
      g.pmon_mask & kVoiceMask, g.noise_mask & kVoiceMask, g.reverb_mask & kVoiceMask, g.endx & kVoiceMask,
      g.irq_flag, g.irq_addr & kRamAddrMask, g.reverb_write_enable, g.reverb_start & kRamAddrMask,
      g.rev_cur & kRamAddrMask, g.capture_pos & kCaptureMask, g.noise_lfsr, g.sweep_l_mask & kVoiceMask,
      g.sweep_r_mask & kVoiceMask, g.main_sweep_bits);
}

// Builds the whole answer in one heap buffer and sends it as one line. Here the main volumes are
// raw four-digit hex, where handle_spu_status prints them as decimals.
void handle_spu_voices(int id, const char*) {
  char* buf = (char*)malloc(kVoicesText);
  if (!buf) return send_err(id, "alloc");
  DebugText t{buf, kVoicesText, 0};
  // Makes the buffer a valid empty string before anything is added.
  buf[0] = 0;
  SPUGlobalState g;
  spu_get_global_state(&g);
  t.add("{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
        "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
        "\"active_mask\":\"0x%06X\",\"voices\":[",
        id, g.spucnt, g.main_vol_l, g.main_vol_r, g.kon_latch & kVoiceMask, g.koff_latch & kVoiceMask,
        g.pmon_mask & kVoiceMask, g.noise_mask & kVoiceMask, g.reverb_mask & kVoiceMask, g.endx & kVoiceMask,
        g.active_mask & kVoiceMask);
  for (int v = 0; v < kVoices; v++) {
    SPUVoiceState s;
    spu_get_voice_state(v, &s);
    // Some keys differ from the field they show: loop is repeat_reg, while repeat_addr is the
    // separate field of that name; phase is pitch_counter, and env_phase is the voice's phase
    // field.
    t.add("%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\","
          "\"start\":\"0x%05X\",\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
          "\"cur_addr\":\"0x%05X\",\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,"
          "\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
          v ? "," : "", v, (int)s.active, s.vol_l, s.vol_r, s.pitch, s.start_addr, s.repeat_reg, s.adsr_lo, s.adsr_hi,
          s.cur_addr, s.repeat_addr, s.flags, s.sample_index, s.pitch_counter, s.env_level, s.phase, s.cur_vol_l,
          s.cur_vol_r);
  }
  t.add("]}");
  debug_server_send_line(buf);
  free(buf);
}

// Copies the events out first, then sizes the text by the number received rather than the number
// asked for. Both buffers are owned here, so each way out after an allocation must free what is
// already held.
void handle_spu_events(int id, const char* req) {
  // The lower bound of 1 also keeps the allocation from being zero bytes, for which malloc may
  // return null and so look like a failure.
  const int count = trace_clamp(json_get_int(req, "count", 256), 1, kSpuEventsMax);
  SPUEvent* events = (SPUEvent*)malloc((size_t)count * sizeof(SPUEvent));
  if (!events) return send_err(id, "alloc");
  const uint32_t n = spu_event_get(events, (uint32_t)count);
  // 256 characters per event, plus one such share for the head and tail: 256 events give 65792
  // bytes.
  const size_t cap = ((size_t)n + 1) * 256;
  char* buf = (char*)malloc(cap);
  if (!buf) {
    free(events);
    return send_err(id, "alloc");
  }
  buf[0] = 0;
  DebugText t{buf, cap, 0};
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, (unsigned long long)spu_event_total(), n);
  for (uint32_t i = 0; i < n; i++) {
    const SPUEvent& e = events[i];
    // The addr key shows the event's value field, whatever the kind of event.
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
          "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
          i ? "," : "", (unsigned long long)e.seq, e.frame, spu_event_name(e.kind), e.voice, e.pitch, e.value,
          e.adsr_lo, e.adsr_hi, e.vol_l, e.vol_r);
  }
  t.add("]}");
  // The text holds its own copy of everything printed, so the events can go before the line is
  // sent.
  free(events);
  debug_server_send_line(buf);
  free(buf);
}

void handle_spu_events_reset(int id, const char*) {
  spu_event_reset();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

// Works like handle_spu_events, on the audio trace's ring: copy, size by the number received,
// format, send. The cap is 8192 events, and an event gets 192 characters because it has fewer
// fields.
void handle_audio_events(int id, const char* req) {
  const int count = trace_clamp(json_get_int(req, "count", 256), 1, kAudioEventsMax);
  AudioTraceEvent* events = (AudioTraceEvent*)malloc((size_t)count * sizeof(AudioTraceEvent));
  if (!events) return send_err(id, "alloc");
  const unsigned n = audio_trace_events_get(events, (unsigned)count);
  const size_t cap = (size_t)n * 192 + 256;
  char* buf = (char*)malloc(cap);
  if (!buf) {
    free(events);
    return send_err(id, "alloc");
  }
  buf[0] = 0;
  DebugText t{buf, cap, 0};
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
        (unsigned long long)audio_trace_events_total(), n);
  for (unsigned i = 0; i < n; i++) {
    const AudioTraceEvent& e = events[i];
    // The keys are shorter than the fields: smp is tap0, a is value cut to its low 32 bits, and b
    // is aux. Negative values therefore show in a as large hex numbers, -1 as 0xFFFFFFFF.
    t.add("%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}", i ? "," : "",
          (unsigned long long)e.seq, (unsigned long long)e.tap0, e.frame, audio_event_name(e.type), (uint32_t)e.value,
          e.aux);
  }
  t.add("]}");
  free(events);
  debug_server_send_line(buf);
  free(buf);
}

// Refuses a missing or outside path before the trace is asked to write anything. The dump runs
// inside this call, so the answer comes only once it has returned.
void handle_audio_wav(int id, const char* req) {
  char path[kPathBytes];
  if (!json_get_str(req, "path", path, sizeof path)) return send_err(id, "missing path");
  // Any local process can reach the port: the file stays in the working
  // folder.
  if (!debug_path_inside_workdir(path))
    return send_err(id, "path refused (must be relative to the working folder, without '..')");
  const int tap = json_get_int(req, "tap", 0);
  // An absent start or count goes to the dump as -1 or 0. Both are read as text because the values
  // are 64-bit, wider than json_get_int returns.
  const int64_t start = key_i64(req, "start", -1);
  const uint64_t count = key_u64(req, "count", 0);
  // The writer removes a file it could not finish.
  const uint64_t frames = audio_trace_dump_wav((unsigned)tap, path, start, count);
  // All ones is the failure mark, so it must be tested before frames is printed as a signed
  // number, where it would read -1.
  if (frames == ~0ull) return send_err(id, "dump failed (bad tap/path or empty ring)");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id, tap,
                        (long long)frames, (unsigned)audio_trace_tap_rate((unsigned)tap),
                        (unsigned long long)audio_trace_tap_total((unsigned)tap));
}

void handle_audio_stats(int id, const char*) {
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  static const char* const kTapNames[] = {"spu_out", "cd_in", "host"};
  char taps[768];
  size_t len = 0;
  for (unsigned tap = 0; tap < 3; tap++) {
    // len adds up what snprintf wanted to write, so it is right only while nothing is cut off. An
    // element takes at most about 150 characters and three fit in 768; a longer element or a
    // fourth tap needs this checked again, since sizeof taps - len would wrap once len passed the
    // size.
    len += (size_t)snprintf(taps + len, sizeof taps - len,
                            "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,"
                            "\"rate\":%u}",
                            tap ? "," : "", kTapNames[tap], (unsigned long long)s.tap_total[tap],
                            (unsigned long long)s.tap_nonsilent[tap], (unsigned long long)s.tap_loud[tap],
                            (int)s.tap_peak[tap], (unsigned)audio_trace_tap_rate(tap));
  }
  // These zeros are what the answer shows when no host output reports.
  double fill_ms = 0, target_ms = 0, correction = 0;
  uint64_t underruns = 0, overflows = 0;
  int32_t legacy = 0, host_rate = 0;
  const DebugServerHostPorts* host = debug_host_ports();
  // Both the port table and its audio_out_stats entry may be null. active is then 0, and mode
  // still reads "bridge-pull" because legacy stays 0, so a client should look at active first.
  const int active = host && host->audio_out_stats
                         ? host->audio_out_stats(&fill_ms, &target_ms, &underruns, &overflows, &correction, &legacy,
                                                 &host_rate)
                         : 0;
  // Two underrun counts appear: the outer one is from the audio trace, the one inside "out" from
  // the host.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"taps\":[%s],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,"
      "\"queue_hiwater\":%u,\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,"
      "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,"
      "\"underruns\":%llu,\"overflow_drops\":%llu,\"correction\":%.5f}}",
      id, taps, (unsigned long long)s.pump_calls, (unsigned long long)s.pump_skips, (unsigned long long)s.underruns,
      s.queue_hiwater, s.queue_lowater, (unsigned long long)s.mute_events, (unsigned long long)s.unmute_events,
      (unsigned long long)s.events, active, legacy ? "legacy-push" : "bridge-pull", (int)host_rate, fill_ms,
      target_ms, (unsigned long long)underruns, (unsigned long long)overflows, correction);
}
