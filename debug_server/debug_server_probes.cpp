// The PC-probe table and its presets, the cycle watch and its recorder, the
// listing of the bus's ring of stores to RAM word 0x79D44, and the freeze mark.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/frame_count.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_probes.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/server.h"

// Frame from which captures count as frozen; 0 means that no freeze is set.
uint32_t g_capture_freeze_frame = 0;

namespace {

// Drops the top three address bits, so the cached and uncached views of one RAM address compare
// equal: 0x80044580 and 0xA0044580 both become 0x00044580.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

// --- PC probes ----------------------------------------------------------------

struct PcProbeSlot {
  uint32_t pc;  // physical
  uint64_t count;
  uint32_t t0_zero, t0_nonzero;
  uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame;
};
struct PcProbeSample {
  uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
};
// cmd_pc_probe_arm limits its sample count to 64 as a plain number, which has to stay within
// kPcProbeSamples.
enum : uint32_t { kPcProbeSlots = 16, kPcProbeSamples = 64 };

PcProbeSlot s_pc_probe[kPcProbeSlots];
// Slots below this number are in use, without gaps; probe_add keeps their PCs distinct and not 0.
uint32_t s_pc_probe_n = 0;
int s_pc_probe_armed = 0;
PcProbeSample s_pc_probe_samples[kPcProbeSamples];
uint32_t s_pc_probe_sample_n = 0;
// Samples to keep: 1 to 64 when armed by command, 48 when armed from the environment.
uint32_t s_pc_probe_sample_max = 32;

// The preset PC lists, by selector; any other non-zero selector takes the last.
struct PcPreset {
  int selector;
  uint32_t pcs[9];
  uint32_t n;
};
// The entry for selector 1 stands last because probe_add_preset falls back to the last entry;
// adding one after it would change what an unknown selector picks. Lists of eight leave their
// ninth place 0, and n keeps it from being read.
constexpr PcPreset kPresets[] = {
    {2, {0x80044580, 0x800440A0, 0x80044120, 0x80044154, 0x800441A8, 0x800441C0, 0x80044268, 0x80044DA4}, 8},
    {3, {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590, 0x8006A5B4, 0x8006A610, 0x8006A69C, 0x8006A6B8}, 8},
    {4,
     {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580, 0x800441A8, 0x80052F98, 0x800444EC, 0x80044DA4},
     9},
    {5, {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C, 0x8006A608, 0x8006AE90, 0x8006AD20, 0x80044580}, 8},
    {1,
     {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10, 0x80044D18, 0x80044DA4, 0x80044E58, 0x80044EC8},
     9},
};

// Disarms and empties both tables but leaves the sample limit alone, so whoever arms next sets
// that limit.
void probe_clear() {
  s_pc_probe_armed = 0;
  s_pc_probe_n = 0;
  s_pc_probe_sample_n = 0;
  memset(s_pc_probe, 0, sizeof s_pc_probe);
  memset(s_pc_probe_samples, 0, sizeof s_pc_probe_samples);
}

// Enters a PC in its physical form. Zero, a PC already present and one that finds all 16 slots
// taken are dropped without a message, so the caller looks at s_pc_probe_n to learn whether
// anything was entered.
void probe_add(uint32_t pc) {
  pc &= kPhysMask;
  if (pc == 0) return;
  for (uint32_t i = 0; i < s_pc_probe_n; i++) {
    if (s_pc_probe[i].pc == pc) return;
  }
  // Only the PC is set here; the slot's counters are 0 because probe_clear zeroed the table before
  // it was filled.
  if (s_pc_probe_n < kPcProbeSlots) s_pc_probe[s_pc_probe_n++].pc = pc;
}

void probe_add_preset(int selector) {
  const PcPreset* p = &kPresets[sizeof kPresets / sizeof kPresets[0] - 1];
  for (const PcPreset& q : kPresets) {
    if (q.selector == selector) {
      p = &q;
      break;
    }
  }
  for (uint32_t i = 0; i < p->n; i++) probe_add(p->pcs[i]);
}

// --- Cycle watch --------------------------------------------------------------

struct CycWatchHit {
  // Equal to the entry's position in the ring, since the ring is filled from 0 and does not wrap.
  uint32_t hit_index;
  uint32_t pc;  // physical
  // In region mode the cycles between anchor and end; in single-PC mode the cycle count at the
  // moment of the hit.
  uint64_t cycles;
};
enum : uint32_t { kCycWatchHits = 1024 };

uint32_t s_cyc_watch_anchor_raw = 0, s_cyc_watch_anchor_phys = 0;
uint32_t s_cyc_watch_end_raw = 0, s_cyc_watch_end_phys = 0;  // end 0: single-PC mode
uint32_t s_cyc_watch_max_hits = 16;
uint32_t s_cyc_watch_hits = 0;
int s_cyc_watch_armed = 0;
int s_cyc_watch_in_region = 0;
uint64_t s_cyc_watch_region_start = 0;
// No masked PC can be this large, so the first observation after arming cannot pass for a repeat.
uint32_t s_cyc_watch_last_phys = 0xFFFFFFFFu;
uint64_t s_cyc_watch_last_cycle = ~0ull;
CycWatchHit s_cyc_watch_ring[kCycWatchHits];

// Needs s_cyc_watch_hits below the limit, which cmd_cyc_watch keeps within the ring's 1024 places.
// The hit that reaches the limit disarms the watch: with a limit of 16 the entries are 0 to 15,
// and the last of them ends the recording.
void cyc_hit(uint32_t p, uint64_t cycles) {
  s_cyc_watch_ring[s_cyc_watch_hits] = CycWatchHit{s_cyc_watch_hits, p, cycles};
  s_cyc_watch_hits++;
  if (s_cyc_watch_hits >= s_cyc_watch_max_hits) s_cyc_watch_armed = 0;
}

// Arming answers end with this until some execution path samples the PC
// probes and the cycle watch: a client must not wait for records.
const char kNotSampled[] = "\"sampled\":false,\"reason\":\"nothing in this build samples it\"";

// A PC key read as hexadecimal ("0x" optional); 1 read, 0 absent, -1 after
// answering "invalid <key>".
int pc_key(int id, const char* req, const char* key, uint32_t* out) {
  const int got = debug_get_hex(req, key, out);
  if (got < 0) {
    char text[64];
    snprintf(text, sizeof text, "invalid %s", key);
    debug_send_error(id, text);
  }
  return got;
}

}  // namespace

// --- PC probes ----------------------------------------------------------------

void pc_probe_parse_list(const char* text) {
  if (!text) return;
  char copy[512];
  snprintf(copy, sizeof copy, "%s", text);
  char* save = nullptr;
  for (char* tok = strtok_r(copy, ", \t\n", &save); tok; tok = strtok_r(nullptr, ", \t\n", &save)) {
    probe_add((uint32_t)strtoul(tok, nullptr, 0));
  }
}

// Arms the probes from the environment. With neither variable in use it leaves the table
// untouched.
void debug_probes_start(void) {
  const char* zq = getenv("PSX_ZQ_INTRO_PROBE");
  const char* pcs = getenv("PSX_PC_PROBE");
  // A value starting with 0 counts as off, so even 0x2 picks no preset. A word such as on reads as
  // selector 0 and gets the fallback preset.
  const bool by_preset = zq && *zq && *zq != '0';
  const bool by_list = pcs && *pcs;
  if (!by_preset && !by_list) return;
  probe_clear();
  s_pc_probe_sample_max = 48;
  if (by_preset) probe_add_preset((int)strtol(zq, nullptr, 0));
  if (by_list) pc_probe_parse_list(pcs);
  if (s_pc_probe_n == 0) return;
  s_pc_probe_armed = 1;
  printf("kestrom: pc_probe armed (%d pcs)\n", (int)s_pc_probe_n);
  fflush(stdout);
}

// The old probes are cleared before the request is looked at, so a request that names no usable PC
// ends with an error and with nothing armed.
void cmd_pc_probe_arm(int id, const char* req) {
  probe_clear();
  s_pc_probe_sample_max = (uint32_t)trace_clamp(json_get_int(req, "n", 32), 1, 64);
  const int zq = json_get_int(req, "zq_intro", 0);
  // The preset goes in first and shares the 16 slots with the list: after a preset of nine, seven
  // slots are left for new PCs from pcs.
  if (zq != 0) probe_add_preset(zq);
  char pcs[512];
  if (json_get_str(req, "pcs", pcs, sizeof pcs) && pcs[0]) pc_probe_parse_list(pcs);
  if (s_pc_probe_n == 0) return debug_send_error(id, "pc_probe_arm needs pcs=... and/or zq_intro=1..5");
  s_pc_probe_armed = 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%u,\"sample_max\":%u,\"zq_intro\":%d,%s}",
                        id, s_pc_probe_n, s_pc_probe_sample_max, zq, kNotSampled);
}

// Sends the answer in pieces, header, slots and samples, which form one JSON object only when
// joined. Reading neither clears nor disarms the probes.
void cmd_pc_probe_dump(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%u,\"sample_max\":%u,\"samples_n\":%u,"
                        "\"slots\":[",
                        id, s_pc_probe_armed, s_pc_probe_n, s_pc_probe_sample_max, s_pc_probe_sample_n);
  for (uint32_t i = 0; i < s_pc_probe_n; i++) {
    const PcProbeSlot& s = s_pc_probe[i];
    debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
                          "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\","
                          "\"last_depth\":\"0x%08X\",\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\","
                          "\"last_frame\":%u}",
                          i ? "," : "", s.pc, (unsigned long long)s.count, s.t0_zero, s.t0_nonzero, s.last_t0,
                          s.last_fp, s.last_v0, s.last_mode, s.last_depth, s.last_ot_base, s.last_ot_index,
                          s.last_frame);
  }
  debug_server_send_line("],\"samples\":[");
  for (uint32_t i = 0; i < s_pc_probe_sample_n; i++) {
    const PcProbeSample& s = s_pc_probe_samples[i];
    debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\",\"v0\":\"0x%08X\","
                          "\"mode\":\"0x%08X\",\"depth\":\"0x%08X\",\"ot_base\":\"0x%08X\",\"ot_index\":\"0x%08X\"}",
                          i ? "," : "", s.pc, s.frame, s.t0, s.fp, s.v0, s.mode, s.depth, s.ot_base, s.ot_index);
  }
  debug_server_send_line("]}");
}

void cmd_pc_probe_clear(int id, const char*) {
  probe_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// --- Cycle watch --------------------------------------------------------------

void debug_server_cyc_observe(void) {}

// Takes one executed PC. With an end address set it measures the stretch from anchor to end;
// without one it notes each arrival at the anchor.
void cyc_watch_observe(uint32_t pc) {
  if (!s_cyc_watch_armed) return;
  const uint64_t c = psx_get_cycle_count();
  const uint32_t p = pc & kPhysMask;
  // The same PC at the same cycle count is one arrival reported twice. Only the directly preceding
  // observation is compared, and it is remembered whether or not its PC is watched.
  if (p == s_cyc_watch_last_phys && c == s_cyc_watch_last_cycle) return;
  s_cyc_watch_last_phys = p;
  s_cyc_watch_last_cycle = c;
  if (s_cyc_watch_end_phys != 0) {
    // An anchor at cycle 1000 and an end at 1450 give one hit of 450 cycles, filed under the end
    // PC. Meeting the anchor again inside the region does not restart it, and an end outside a
    // region is ignored. If both addresses are equal, arrivals open and close the region in turn.
    if (s_cyc_watch_in_region && p == s_cyc_watch_end_phys) {
      s_cyc_watch_in_region = 0;
      cyc_hit(p, c - s_cyc_watch_region_start);
    } else if (!s_cyc_watch_in_region && p == s_cyc_watch_anchor_phys) {
      s_cyc_watch_in_region = 1;
      s_cyc_watch_region_start = c;
    }
    return;
  }
  if (p != s_cyc_watch_anchor_phys) return;
  if (s_cyc_watch_hits < s_cyc_watch_max_hits) {
    cyc_hit(p, c);
  } else {
    s_cyc_watch_armed = 0;
  }
}

// Reads both addresses before it changes anything, so a bad request leaves an earlier watch
// running.
void cmd_cyc_watch(int id, const char* req) {
  uint32_t anchor = 0, end = 0;
  const int got = pc_key(id, req, "pc", &anchor);
  if (got < 0) return;
  if (got == 0) return debug_send_error(id, "cyc_watch requires pc");
  if (pc_key(id, req, "end", &end) < 0) return;
  s_cyc_watch_anchor_raw = anchor;
  s_cyc_watch_anchor_phys = anchor & kPhysMask;
  s_cyc_watch_end_raw = end;
  // An end that is absent, or whose physical address is 0, selects single-PC mode.
  s_cyc_watch_end_phys = end & kPhysMask;
  s_cyc_watch_max_hits = (uint32_t)trace_clamp(json_get_int(req, "n", 16), 1, (int)kCycWatchHits);
  s_cyc_watch_hits = 0;
  s_cyc_watch_in_region = 0;
  s_cyc_watch_region_start = 0;
  // Forgets the last observation, so that an arrival just after arming is not dropped as a repeat
  // from the previous watch.
  s_cyc_watch_last_phys = 0xFFFFFFFFu;
  s_cyc_watch_last_cycle = ~0ull;
  memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
  s_cyc_watch_armed = 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                        "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u,%s}",
                        id, s_cyc_watch_anchor_raw, s_cyc_watch_anchor_phys, s_cyc_watch_end_raw,
                        s_cyc_watch_end_phys, s_cyc_watch_end_phys != 0 ? 1 : 0, s_cyc_watch_max_hits, kNotSampled);
}

void cmd_cyc_watch_dump(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                        "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,"
                        "\"entries\":[",
                        id, s_cyc_watch_anchor_raw, s_cyc_watch_anchor_phys, s_cyc_watch_end_raw,
                        s_cyc_watch_end_phys, s_cyc_watch_end_phys != 0 ? 1 : 0, s_cyc_watch_armed,
                        s_cyc_watch_max_hits, s_cyc_watch_hits);
  for (uint32_t i = 0; i < s_cyc_watch_hits && i < kCycWatchHits; i++) {
    const CycWatchHit& h = s_cyc_watch_ring[i];
    debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "", h.hit_index, h.pc,
                          (unsigned long long)h.cycles);
  }
  debug_server_send_line("]}");
}

// Keeps the hit limit, which a dump goes on showing, and the last observation; cmd_cyc_watch sets
// both afresh when it arms.
void cmd_cyc_watch_clear(int id, const char*) {
  s_cyc_watch_armed = 0;
  s_cyc_watch_hits = 0;
  s_cyc_watch_anchor_raw = s_cyc_watch_anchor_phys = 0;
  s_cyc_watch_end_raw = s_cyc_watch_end_phys = 0;
  s_cyc_watch_in_region = 0;
  s_cyc_watch_region_start = 0;
  memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// --- Store ring of RAM word 0x79D44 and the freeze mark ------------------------

void cmd_d44_ring(int id, const char*) {
  // An entry is about 200 characters at its widest, so the 256 bytes between kStop and kCap hold
  // the last entry begun and the closing brackets.
  constexpr size_t kCap = 8192, kStop = 7936;
  DebugText t;
  if (!debug_text_open(id, &t, kCap, "oom")) return;
  const uint64_t total = g_d44_seq;
  const uint64_t n = total < PSX_D44_RING_SIZE ? total : (uint64_t)PSX_D44_RING_SIZE;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  // Runs from the oldest record still held to the newest, each in the slot of its number modulo
  // the ring size. With a total five above the ring size, the first number is 5 and slots 0 to 4
  // are read last.
  for (uint64_t seq = total - n; seq < total && t.len < kStop; seq++) {
    const D44WriteRecord& r = g_d44_ring[seq % PSX_D44_RING_SIZE];
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
          "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
          seq == total - n ? "" : ",", (unsigned long long)r.seq, r.frame, r.old_value, r.new_value, r.store_pc,
          r.dma_depth, r.dma_ch, r.dma_madr, r.dma_bcr);
  }
  t.add("]}");
  debug_text_send(&t);
}

void cmd_capture_freeze(int id, const char* req) {
  const int frame = json_get_int(req, "frame", -1);
  // No frame, or a negative one, leaves the mark as it is and only reports it; frame 0 removes the
  // mark.
  if (frame >= 0) g_capture_freeze_frame = (uint32_t)frame;
  const uint32_t cur = (uint32_t)s_frame_count;
  const uint32_t f = g_capture_freeze_frame;
  // The subtraction covers the unset mark without a second test: 0 wraps to 0xFFFFFFFF, which is
  // below no frame number, and gives 0. A mark of 100 compares 99 with the current frame, so
  // frozen becomes 1 from frame 100 on.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id, f, cur,
                        f - 1u < cur ? 1 : 0);
}
