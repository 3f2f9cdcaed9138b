// Debug commands over the per-frame records: the frame history (registers,
// interrupt, display and pad state and four memory snapshots per frame), the
// fingerprint ring and the single-frame access recorder; and the per-frame
// hook that fills them.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/frame_count.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"
#include "debug/freeze_dump_out.h"
#include "debug_server/debug_server_freeze_export.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_mdec.h"
#include "debug_server/server.h"
#include "devices/sio.h"
#include "gpu/gpu_display.h"


namespace {

// Frame n lives in slot n % kHistoryFrames, so frame 36005 overwrites frame 5. At 60 frames a
// second the ring spans ten minutes.
constexpr uint64_t kHistoryFrames = 36000;
constexpr uint32_t kFpEntries = 32768;
// Upper limit on accesses captured for the armed frame. Past it, accesses are only counted in
// s_rec_overflow, so a reader can tell that the capture is cut short.
constexpr uint32_t kRecMax = 400000;
constexpr int kSnapBytes = 128;
constexpr uint64_t kFpSeed = 0x14650FB0739D0383ull;

// One slot of the frame history. The slot index does not say which frame it holds, so readers
// compare the frame field with the number they want before using the rest. It must stay plain data
// without pointers, because the freeze exporter copies it as raw bytes.
struct FrameRecord {
  uint32_t frame;
  // The frame hook stores -1 here, and 0 is the value cmd_first_failure searches for.
  int32_t verify;
  int32_t diff_count;
  uint32_t gpr[32];
  uint32_t hi, lo;
  uint32_t cop0_sr, cop0_cause, cop0_epc;
  uint32_t i_stat, i_mask;
  uint16_t disp_x, disp_y, disp_w, disp_h;
  uint8_t disp_disabled;
  uint16_t pad_buttons;
  uint16_t sio_stat, sio_ctrl;
  uint32_t dispatch_count;
  uint64_t total_dispatches;
  char last_func[32];
  // Kept per frame, so that moving a snapshot slot later does not change which addresses the bytes
  // of older frames are matched against.
  uint32_t snap_addr[4];
  uint8_t snap_data[4][kSnapBytes];
};

// One fingerprint per recorded frame. Its frame field is the frame count after the step, one
// higher than the FrameRecord written in the same call.
struct FpEntry {
  uint32_t frame;
  uint64_t wr_hash, pc_hash, write_count, mmio_hash, mmio_count, sp_hash, sp_count, cycle;
};

// One captured access. The kind indexes kRecKinds, so a new kind needs a name there and a wider
// bound in rec_kind_name.
struct RecEntry {
  uint8_t kind;
  uint32_t addr, val, pc, ra;
  uint64_t cycle;
};

// Null until debug_frames_start allocates it, and still null if that allocation fails, so the
// hook, the commands and the exporter test it first.
FrameRecord* s_frame_history = nullptr;
// One past the number of the newest recorded frame, not a tally of records. Recording frame 500
// first sets it to 501 with a single slot filled.
uint64_t s_history_count = 0;
uint32_t s_snapshot_addrs[4];
int s_snapshot_active[4];

FpEntry s_fp_ring[kFpEntries];
// The next slot to write. Once the ring is full it is also the oldest entry, which is where
// cmd_frame_fingerprint starts reading.
uint32_t s_fp_head = 0;
uint64_t s_fp_total = 0;
// Accumulators of the fingerprint; nothing feeds them in this build.
uint64_t g_fp_wr_hash = kFpSeed, g_fp_pc_hash = kFpSeed, g_fp_mmio_hash = kFpSeed, g_fp_sp_hash = kFpSeed;
uint64_t g_fp_write_count = 0, g_fp_mmio_count = 0, g_fp_sp_count = 0;

// The armed frame number, or -1 when the recorder is off.
int64_t s_rec_frame = -1;
uint32_t s_rec_count = 0;
uint32_t s_rec_overflow = 0;
RecEntry* s_rec_buf = nullptr;
// Watched offsets run from s_rwatch_lo up to, but not including, s_rwatch_hi.
uint32_t s_rwatch_lo = 0;
uint32_t s_rwatch_hi = 0;

const char* const kRecKinds[5] = {"ramw", "spw", "mmiow", "mmior", "ramr"};

const char* rec_kind_name(uint8_t kind) { return kind < 5 ? kRecKinds[kind] : "?"; }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Lowest frame number whose slot cannot have been reused yet: with a history count of 36010 it is
// 10, and up to 36000 it is 0.
uint64_t oldest_held() { return s_history_count > kHistoryFrames ? s_history_count - kHistoryFrames : 0; }

// The record of frame n when it is still held and its slot carries it.
const FrameRecord* held_record(int64_t n) {
  // The negative test comes before the casts, which would turn a negative frame into a huge
  // unsigned number.
  if (!s_frame_history || n < 0 || (uint64_t)n >= s_history_count || (uint64_t)n < oldest_held()) return nullptr;
  const FrameRecord* r = &s_frame_history[(uint64_t)n % kHistoryFrames];
  // Frames that passed during movie playback advance the count without writing a slot, so a number
  // inside the window can still find an older frame here. The tag comparison catches that and the
  // caller gets null.
  return r->frame == (uint32_t)n ? r : nullptr;
}

using Text = DebugText;

}  // namespace

// The RAM read watch the bus reaches through the diagnostics hook table:
// word reads inside the watched range land in the access recorder.
static void ram_read_watch(uint32_t offset, uint32_t value) {
  if (offset < s_rwatch_lo || offset >= s_rwatch_hi) return;
  // Reads are kept only while the running frame counter equals the armed frame. The buffer test
  // covers a failed allocation, and means s_rec_count stays 0 without a buffer.
  if (s_rec_frame < 0 || (uint64_t)s_rec_frame != s_frame_count || !s_rec_buf) return;
  if (s_rec_count >= kRecMax) {
    s_rec_overflow++;
    return;
  }
  // Kind 4 prints as "ramr". The hook receives only an offset and a value, so pc and ra are stored
  // as 0.
  s_rec_buf[s_rec_count++] = RecEntry{4, offset, value, 0, 0, psx_get_cycle_count()};
}

// Prepares the recorders and can be called again: the two buffers are allocated once and reused,
// while the counters and snapshot slots are reset. The environment may then arm the access
// recorder and set the read watch; a variable that is unset or empty leaves its settings as they
// were.
void debug_frames_start(void) {
  if (!s_frame_history) s_frame_history = (FrameRecord*)calloc(kHistoryFrames, sizeof(FrameRecord));
  // A started server holds the frames recorded since it started.
  s_history_count = 0;
  s_fp_head = 0;
  s_fp_total = 0;
  if (!s_rec_buf) s_rec_buf = (RecEntry*)calloc(kRecMax, sizeof(RecEntry));
  memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
  memset(s_snapshot_active, 0, sizeof s_snapshot_active);
  const char* rf = getenv("PSX_RECORD_FRAME");
  if (rf && *rf) {
    // Base 0 accepts decimal, 0x hex and octal, so a leading zero matters: "010" arms frame 8.
    s_rec_frame = strtoll(rf, nullptr, 0);
    s_rec_count = 0;
    s_rec_overflow = 0;
  }
  const char* rw = getenv("PSX_READ_WATCH");
  if (rw && *rw) {
    char text[64];
    // Works on a copy because the comma is overwritten below and the environment string must stay
    // intact. Text beyond 63 characters is cut off.
    snprintf(text, sizeof text, "%s", rw);
    // The value has the form lo,hi. Without a comma neither the range nor the hook is touched.
    if (char* comma = strchr(text, ',')) {
      *comma = 0;
      s_rwatch_lo = (uint32_t)strtoul(text, nullptr, 0);
      s_rwatch_hi = (uint32_t)strtoul(comma + 1, nullptr, 0);
      // An empty or reversed range leaves the watch off. "0x1000,0x1010" turns it on for offsets
      // 0x1000 to 0x100F.
      g_ram_read_watch_active = s_rwatch_lo < s_rwatch_hi ? 1 : 0;
      g_diag_hooks.ram_read_watch = ram_read_watch;
    }
  }
}

// Stores the machine state under the current frame number n, then moves the counters to n + 1 and
// adds a fingerprint. It overwrites whatever the slot held 36000 frames earlier, so every field
// has to be assigned here or old data would show through.
void debug_server_record_frame(void) {
  // During movie playback (FMV-quiet) only the frame count moves.
  if (debug_server_fmv_quiet()) {
    s_frame_count++;
    return;
  }
  const CPUState* cpu = debug_cpu_ptr;
  // Leaves before the counter is advanced, unlike the movie path above, so s_frame_count does not
  // move without a history buffer or a CPU.
  if (!s_frame_history || !cpu) return;
  const uint64_t n = s_frame_count;
  FrameRecord& r = s_frame_history[n % kHistoryFrames];
  r.frame = (uint32_t)n;
  r.verify = -1;
  r.diff_count = 0;
  memcpy(r.gpr, cpu->gpr, sizeof r.gpr);
  r.hi = cpu->hi;
  r.lo = cpu->lo;
  r.cop0_sr = cpu->cop0[PSX_COP0_SR];
  r.cop0_cause = cpu->cop0[PSX_COP0_CAUSE];
  r.cop0_epc = cpu->cop0[PSX_COP0_EPC];
  r.i_stat = i_stat;
  r.i_mask = i_mask;
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  r.disp_x = (uint16_t)info.x;
  r.disp_y = (uint16_t)info.y;
  r.disp_w = (uint16_t)info.width;
  r.disp_h = (uint16_t)info.lines;
  r.disp_disabled = (uint8_t)info.display_disabled;
  r.pad_buttons = static_cast<uint16_t>(sio_get_pad_buttons());
  r.sio_stat = sio_peek_stat();
  r.sio_ctrl = sio_peek_ctrl();
  // No dispatches are counted here: the count is 0, total_dispatches repeats the frame number and
  // last_func holds fixed text, so the replies keep their full set of fields.
  r.dispatch_count = 0;
  r.total_dispatches = n;
  snprintf(r.last_func, sizeof r.last_func, "(no tracking)");
  for (int s = 0; s < 4; s++) {
    r.snap_addr[s] = s_snapshot_addrs[s];
    // Address 0 doubles as "slot off", the same rule cmd_set_snapshot and cmd_read_frame_ram
    // follow.
    if (s_snapshot_active[s] && s_snapshot_addrs[s] != 0) {
      for (int i = 0; i < kSnapBytes; i++) r.snap_data[s][i] = (uint8_t)psx_read_byte(s_snapshot_addrs[s] + (uint32_t)i);
    } else {
      // Clears the bytes left by the frame that used this slot before.
      memset(r.snap_data[s], 0, kSnapBytes);
    }
  }
  debug_display_ring_record((uint32_t)n);
  s_frame_count = n + 1;
  // Moved only after the record is filled, since this is what brings frame n into the window that
  // held_record accepts.
  s_history_count = n + 1;
  FpEntry& e = s_fp_ring[s_fp_head];
  // Tagged n + 1, so history frame 99 and fingerprint 100 come from the same call. Anyone
  // comparing the two lists must allow for this.
  e = FpEntry{(uint32_t)(n + 1), g_fp_wr_hash,  g_fp_pc_hash,  g_fp_write_count,    g_fp_mmio_hash,
              g_fp_mmio_count,   g_fp_sp_hash,  g_fp_sp_count, psx_get_cycle_count()};
  s_fp_total++;
  s_fp_head = (s_fp_head + 1) % kFpEntries;
}

void cmd_frame(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, (unsigned long long)s_frame_count);
}

void cmd_history(int id, const char*) {
  // With nothing recorded, oldest and newest are both 0, just as when only frame 0 is held; count
  // tells the two cases apart.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                        (unsigned long long)s_history_count, (unsigned long long)oldest_held(),
                        (unsigned long long)(s_history_count ? s_history_count - 1 : 0));
}

void cmd_get_frame(int id, const char* req) {
  const int frame = json_get_int(req, "frame", -1);
  if (frame < 0) {
    debug_send_error(id, "missing frame");
    return;
  }
  // The same window and tag tests as held_record, made separately so that a frame outside the ring
  // and a slot holding another frame give different errors.
  if (!s_frame_history || (uint64_t)frame >= s_history_count || (uint64_t)frame < oldest_held()) {
    debug_send_error(id, "frame not in buffer");
    return;
  }
  const FrameRecord& r = s_frame_history[(uint64_t)frame % kHistoryFrames];
  if (r.frame != (uint32_t)frame) {
    debug_send_error(id, "frame record mismatch");
    return;
  }
  // A quoted 0x word of eight digits with its comma takes 13 characters; the 4 spare bytes leave
  // room for the brackets and the terminator.
  char gpr[32 * 13 + 4];
  size_t pos = 0;
  append_word_array(gpr, sizeof gpr, &pos, r.gpr, 32);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
      "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
      "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
      "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
      "\"last_func\":\"%s\",\"gpr\":%s}",
      id, r.frame, r.verify, r.diff_count, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat, r.i_mask, r.disp_x,
      r.disp_y, r.disp_w, r.disp_h, r.disp_disabled, r.pad_buttons, r.sio_stat, r.sio_ctrl, r.dispatch_count,
      (unsigned long long)r.total_dispatches, r.last_func, gpr);
}

namespace {

// frame_range and frame_timeseries: frames start..end inclusive, at most 200.
void frame_list(int id, const char* req, bool series) {
  const int start = json_get_int(req, "start", -1);
  const int end = json_get_int(req, "end", -1);
  if (start < 0 || end < 0) {
    debug_send_error(id, "missing start/end");
    return;
  }
  // Subtracted in 64 bits to avoid overflow. Frames 100 to 299 differ by 199 and pass as 200
  // frames, while 100 to 300 is refused. An end below start also passes and yields an empty list.
  if ((int64_t)end - start >= 200) {
    debug_send_error(id, "max 200 frames per request");
    return;
  }
  // Budgets 160 bytes for each of the 200 possible entries plus 256 for the wrapper. Adding fields
  // to either format below means checking this size again.
  Text t{(char*)malloc(200 * 160 + 256), 200 * 160 + 256, 0};
  if (!t.buf) {
    debug_send_error(id, "alloc failed");
    return;
  }
  t.add(series ? "{\"id\":%d,\"ok\":true,\"ts\":[" : "{\"id\":%d,\"ok\":true,\"frames\":[", id);
  // Counted in 64 bits: an end of INT_MAX must not wrap the counter.
  for (int64_t f = start; f <= end; f++) {
    const char* sep = f == start ? "" : ",";
    const FrameRecord* r = held_record(f);
    // A frame that is not held still gets an entry, so element i of the reply always stands for
    // frame start + i.
    if (!r) {
      if (series) {
        t.add("%snull", sep);
      } else {
        t.add("%s{\"frame\":%lld,\"available\":false}", sep, (long long)f);
      }
    } else if (series) {
      t.add("%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\",\"dc\":%u}",
            sep, r->frame, r->verify, r->cop0_sr, r->i_stat, r->i_mask, r->pad_buttons, r->dispatch_count);
    } else {
      t.add("%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}", sep, r->frame,
            r->verify, r->cop0_sr, r->i_stat, r->pad_buttons);
    }
  }
  t.add("]}");
  debug_server_send_line(t.buf);
  free(t.buf);
}

}  // namespace

void cmd_frame_range(int id, const char* req) { frame_list(id, req, false); }
void cmd_frame_timeseries(int id, const char* req) { frame_list(id, req, true); }

// Scans from the oldest held frame to the newest and reports the first whose verify is 0. A verify
// of -1 does not count as a failure, and frame -1 in the reply means none was found.
void cmd_first_failure(int id, const char*) {
  for (uint64_t n = oldest_held(); n < s_history_count; n++) {
    const FrameRecord* r = held_record((int64_t)n);
    if (r && r->verify == 0) {
      debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame, r->diff_count);
      return;
    }
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void cmd_read_frame_ram(int id, const char* req) {
  const int frame = json_get_int(req, "frame", -1);
  if (frame < 0) {
    debug_send_error(id, "missing frame");
    return;
  }
  if (!s_frame_history) {
    debug_send_error(id, "ring buffer not allocated");
    return;
  }
  uint32_t addr;
  if (!debug_require_hex(id, req, "addr", &addr)) return;
  // The length defaults to 1 and is limited to one snapshot, which also keeps the hex buffer below
  // large enough.
  const int len = clamp(json_get_int(req, "len", 1), 1, kSnapBytes);
  const FrameRecord* r = held_record(frame);
  if (!r) {
    debug_send_error(id, "frame not in buffer");
    return;
  }
  for (int s = 0; s < 4; s++) {
    const uint32_t base = r->snap_addr[s];
    // The whole span must lie in one snapshot; spans across two slots are not joined. With base
    // 0x1000, address 0x1070 and length 16 end exactly at 0x1080 and fit, while length 17 does
    // not. The sums are 64-bit so that addresses near the top of the range cannot wrap.
    if (base == 0 || base > addr || (uint64_t)addr + (uint64_t)len > (uint64_t)base + kSnapBytes) continue;
    char hex[kSnapBytes * 2 + 1];
    // Each call writes two digits and a terminator, which the next pair overwrites.
    for (int i = 0; i < len; i++) snprintf(hex + 2 * i, 3, "%02x", r->snap_data[s][addr - base + (uint32_t)i]);
    hex[2 * len] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}", id,
                          frame, addr, len, hex);
    return;
  }
  debug_send_error(id, "address not in any snapshot region for this frame");
}

// Points one of the four slots at an address, or turns it off with address 0. It applies from the
// next recorded frame; records already in the history keep their own address and bytes.
void cmd_set_snapshot(int id, const char* req) {
  const int slot = json_get_int(req, "slot", -1);
  if (slot < 0 || slot > 3) {
    debug_send_error(id, "invalid slot (0-3)");
    return;
  }
  uint32_t addr;
  if (!debug_require_hex(id, req, "addr", &addr)) return;
  s_snapshot_addrs[slot] = addr;
  s_snapshot_active[slot] = addr != 0 ? 1 : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void cmd_get_snapshots(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},"
                        "{\"slot\":1,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},"
                        "{\"slot\":3,\"addr\":\"0x%08X\",\"active\":%d}]}",
                        id, s_snapshot_addrs[0], s_snapshot_active[0], s_snapshot_addrs[1], s_snapshot_active[1],
                        s_snapshot_addrs[2], s_snapshot_active[2], s_snapshot_addrs[3], s_snapshot_active[3]);
}

void cmd_frame_fingerprint(int id, const char* req) {
  const int count = clamp(json_get_int(req, "count", 1024), 1, (int)kFpEntries);
  const int lo = json_get_int(req, "frame_lo", -1);
  const int hi = json_get_int(req, "frame_hi", -1);
  const uint32_t available = s_fp_total < kFpEntries ? (uint32_t)s_fp_total : kFpEntries;
  // Until the ring has filled, the oldest entry is in slot 0; afterwards it is the one about to be
  // overwritten.
  const uint32_t first = s_fp_total < kFpEntries ? 0 : s_fp_head;
  Text t{nullptr, (size_t)count * 224 + 512, 0};
  t.buf = (char*)malloc(t.cap);
  if (!t.buf) {
    debug_send_error(id, "alloc failed");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)s_fp_total,
        available);
  int listed = 0;
  // Walks oldest to newest and stops after count matches, so a small count returns the earliest
  // matches, not the latest. Use frame_lo to reach recent ones.
  for (uint32_t i = 0; i < available && listed < count; i++) {
    const FpEntry& e = s_fp_ring[(first + i) % kFpEntries];
    if (lo >= 0) {
      // A negative or absent bound is open: frame_lo alone has no upper limit, and frame_hi alone
      // has no lower one.
      if (e.frame < (uint32_t)lo || (hi >= 0 && e.frame > (uint32_t)hi)) continue;
    } else if (hi >= 0 && e.frame > (uint32_t)hi) {
      continue;
    }
    t.add("%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"mmio\":\"0x%016llx\",\"mc\":%llu,"
          "\"sp\":\"0x%016llx\",\"sc\":%llu,\"cyc\":%llu}",
          listed ? "," : "", e.frame, (unsigned long long)e.wr_hash, (unsigned long long)e.pc_hash,
          (unsigned long long)e.write_count, (unsigned long long)e.mmio_hash, (unsigned long long)e.mmio_count,
          (unsigned long long)e.sp_hash, (unsigned long long)e.sp_count, (unsigned long long)e.cycle);
    listed++;
  }
  t.add("]}\n");
  debug_server_send_line(t.buf);
  free(t.buf);
}

// Arms the recorder for one frame, or disarms it when frame is missing or negative. Either way the
// previous capture is dropped, so dump it first. The reply includes the current frame, which helps
// in choosing one still to come.
void cmd_record_frame(int id, const char* req) {
  const int frame = json_get_int(req, "frame", -1);
  s_rec_frame = frame < 0 ? -1 : frame;
  s_rec_count = 0;
  s_rec_overflow = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                        (long long)s_rec_frame, (unsigned long long)s_frame_count);
}

void cmd_record_frame_dump(int id, const char* req) {
  int offset = json_get_int(req, "offset", 0);
  if (offset < 0) offset = 0;
  const int count = clamp(json_get_int(req, "count", 1500), 1, 4000);
  const int kind = json_get_int(req, "kind", -1);
  Text t{nullptr, (size_t)count * 160 + 512, 0};
  t.buf = (char*)malloc(t.cap);
  if (!t.buf) {
    debug_send_error(id, "alloc failed");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[", id,
        (long long)s_rec_frame, s_rec_count, s_rec_overflow, offset);
  int listed = 0;
  // Here offset is a position in the raw buffer, before the kind filter. To page through filtered
  // results, continue from the last "i" returned plus one, not from offset plus the number listed.
  for (uint32_t i = (uint32_t)offset; i < s_rec_count && listed < count; i++) {
    const RecEntry& e = s_rec_buf[i];
    if (kind >= 0 && e.kind != kind) continue;
    t.add("%s{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
          "\"cyc\":%llu}",
          listed ? "," : "", i, rec_kind_name(e.kind), e.addr, e.val, e.pc, e.ra, (unsigned long long)e.cycle);
    listed++;
  }
  t.add("]}\n");
  debug_server_send_line(t.buf);
  free(t.buf);
}

// Lists only entries of kind 3, "mmior"; RAM reads caught by the watch are kind 4 and appear
// through cmd_record_frame_dump.
void cmd_record_reads_dump(int id, const char* req) {
  int offset = json_get_int(req, "offset", 0);
  if (offset < 0) offset = 0;
  const int count = clamp(json_get_int(req, "count", 1500), 1, 4000);
  Text t{nullptr, (size_t)count * 112 + 512, 0};
  t.buf = (char*)malloc(t.cap);
  if (!t.buf) {
    debug_send_error(id, "alloc failed");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id, (long long)s_rec_frame,
        s_rec_count, offset);
  int skipped = 0, listed = 0;
  for (uint32_t i = 0; i < s_rec_count && listed < count; i++) {
    const RecEntry& e = s_rec_buf[i];
    if (e.kind != 3) continue;
    // Unlike in cmd_record_frame_dump, offset counts matching entries. With matches at buffer
    // positions 5, 9 and 12, offset 2 starts at 12, and the next page begins at offset plus the
    // number listed.
    if (skipped < offset) {
      skipped++;
      continue;
    }
    t.add("%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", listed ? "," : "", i, e.addr, e.val,
          e.pc);
    listed++;
  }
  t.add("]}\n");
  debug_server_send_line(t.buf);
  free(t.buf);
}

// The freeze dumps' frame-history exporter: the newest count frames held,
// each written only while its slot still holds that frame.
void debug_server_freeze_dump_frame_history_json(FreezeDumpFile* f, uint32_t count) {
  if (!f) return;
  const FrameRecord* ring = __atomic_load_n(&s_frame_history, __ATOMIC_RELAXED);
  const uint64_t total = diag_relaxed(s_history_count);
  // With 100 frames counted and 30 asked for, this starts at 70. The next line raises the start if
  // count reaches back further than the ring does.
  uint64_t first = total > count ? total - count : 0;
  if (total > kHistoryFrames && first < total - kHistoryFrames) first = total - kHistoryFrames;
  freeze_dump_put(f, "[");
  bool none = true;
  // Without a ring the loop starts at its end, so the output is a valid empty array.
  for (uint64_t n = ring ? first : total; n < total; ++n) {
    FrameRecord r;
    // The tag test and the printing both use this local copy, so a slot rewritten later cannot
    // change a record halfway through formatting.
    diag_relaxed_copy(&r, &ring[n % kHistoryFrames], sizeof r);
    if (r.frame != (uint32_t)n) continue;
    // The copy may have been taken while the slot was being written, so the text is terminated
    // here before the loop below walks it.
    r.last_func[sizeof r.last_func - 1] = 0;
    // Quotes, backslashes and control characters become underscores, so the name cannot break the
    // JSON string.
    for (char* c = r.last_func; *c; ++c)
      if (*c == '"' || *c == '\\' || (unsigned char)*c < 0x20) *c = '_';
    freeze_dump_printf(f,
                       "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                       "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                       "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                       "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                       none ? "" : ",", r.frame, r.verify, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat, r.i_mask,
                       r.pad_buttons, r.sio_stat, r.sio_ctrl, r.dispatch_count, (unsigned long long)r.total_dispatches,
                       r.disp_x, r.disp_y, r.disp_w, r.disp_h, r.disp_disabled, r.last_func);
    none = false;
  }
  freeze_dump_put(f, "]");
}
