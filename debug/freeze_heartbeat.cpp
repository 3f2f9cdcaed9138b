/*
 * Samples the emulation's counters on a detached thread and turns them into a small JSON status
 * file. Each tick pushes one sample into a ring, compares the newest with the one 19 ticks older,
 * lets the policy decide on a dump, and then formats header, ring and CPU block into static
 * buffers before replacing the file. The fatal path enters from whichever thread is stopping and
 * bypasses the policy. The ring is therefore published in whole words with atomic indices, while
 * the policy and the text buffers have no lock and rely on a single thread running the tick.
 */
#include "debug/freeze_heartbeat.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "core/cpu_state.h"
#include "debug/crash_text.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/freeze_dump.h"
#include "debug/freeze_dump_out.h"
#include "debug/freeze_dump_policy.h"
#include "debug/freeze_stack.h"

namespace {

constexpr const char* kHeartbeatFile = "psx_freeze_heartbeat.json";
constexpr const char* kHeartbeatTemp = "psx_freeze_heartbeat.json.tmp";
constexpr int kTickMs = 100;
// Average re-entry blocks per frame across the window, not a limit on one single frame.
constexpr int kReentryStormPerFrame = 20000;
constexpr uint64_t kSlowFrames = 10;
constexpr size_t kCpuBlockBytes = 6144;
constexpr size_t kFatalTextBytes = 384;

std::mutex s_start_lock;
std::atomic<bool> s_started{false};
char s_backend[32] = "psx-runtime";

// Written only by the heartbeat thread (samples are published word by word,
// so a fatal dump on another thread reads whole words).
HeartbeatSample s_ring[kHeartbeatRingSize];
// Index of the slot the next sample goes into, so the newest sample sits one before it.
std::atomic<int> s_ring_head{0};
std::atomic<int> s_ring_count{0};
std::atomic<uint32_t> s_last_wedge_kind{0};
FreezeDumpPolicy s_dump_policy;

// Held while the file is written; the exit handler takes it to remove a
// temporary file a write left behind, and no write starts after that.
std::mutex s_file_lock;
bool s_file_closed = false;

// Shared by successive ticks and filled without a lock, so two calls of heartbeat_write must not
// overlap.
char s_text[kHeartbeatTextBytes];
char s_cpu_block[kCpuBlockBytes];
char s_fatal_text[kFatalTextBytes + 16];

uint64_t wall_now() { return (uint64_t)time(nullptr); }

// Bounded appends into one buffer; the first piece that does not fit marks
// the text as failed and nothing more is added.
struct HbText {
  char* buf;
  size_t cap;
  size_t len;
  bool ok;
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (!ok) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf + len, cap - len, fmt, ap);
    va_end(ap);
    // vsnprintf may have left part of the piece behind; putting the terminator back at the old
    // length ends the text at its last whole piece.
    if (n < 0 || (size_t)n >= cap - len) {
      ok = false;
      buf[len] = 0;
      return;
    }
    len += (size_t)n;
  }
};

const HeartbeatSample& ring_at(int age_from_newest) {
  const int head = s_ring_head.load(std::memory_order_relaxed);
  // The added ring sizes keep the left side from going negative, where % would give a negative
  // index. With head 5 and age 19 this is (5 - 1 - 19 + 128) % 64 = 49.
  return s_ring[(head - 1 - age_from_newest + 2 * kHeartbeatRingSize) % kHeartbeatRingSize];
}

void push_sample(const HeartbeatSample& s) {
  const int head = s_ring_head.load(std::memory_order_relaxed);
  // The record is stored before head and count move, so a slot is filled before it is counted as
  // held. Once 64 samples are held the count stays there and each push overwrites the oldest.
  diag_relaxed_publish(&s_ring[head], &s, sizeof s);
  s_ring_head.store((head + 1) % kHeartbeatRingSize);
  if (s_ring_count.load() < kHeartbeatRingSize) s_ring_count.fetch_add(1);
}

// The fatal reason as a JSON value: null, or the escaped text.
const char* fatal_json() {
  const char* reason = g_psx_fatal_reason.load();
  if (!reason) return "null";
  CrashText t(s_fatal_text, sizeof s_fatal_text);
  t.str("\"").escaped(reason, kFatalTextBytes - 1, CrashControlChars::kBlank).str("\"");
  return s_fatal_text;
}

void write_header(HbText& t, const DiagFreezeValues& v, uint64_t wall) {
  const FreezeDumpPolicy& p = s_dump_policy;
  t.add("{\n  \"backend\": \"%s\",\n  \"wall_clock_epoch\": %lld,\n  \"frame_count\": %llu,\n"
        "  \"psx_cycle_count\": %llu,\n  \"current_func\": \"0x%08X\",\n  \"last_store_pc\": \"0x%08X\",\n",
        s_backend, (long long)wall, (unsigned long long)v.frame, (unsigned long long)v.cycle, v.current_func,
        v.last_store_pc);
  t.add("  \"total_checks\": %llu,\n  \"dispatch_count\": %u,\n  \"in_exception\": %d,\n"
        "  \"post_exception_cooldown\": %d,\n  \"exception_entries\": %llu,\n  \"exception_reentry_blocks\": %llu,\n",
        (unsigned long long)v.total_checks, (unsigned)v.dispatch_count, (int)v.in_exception, (int)v.cooldown_left,
        (unsigned long long)v.exception_entries, (unsigned long long)v.reentry_blocks);
  t.add("  \"sio_irq_pending\": %d,\n  \"sio_irq_countdown\": %d,\n  \"sio_stat\": \"0x%04X\",\n"
        "  \"sio_ctrl\": \"0x%04X\",\n  \"sio_card_active\": %d,\n  \"i_stat\": \"0x%08X\",\n  \"i_mask\": \"0x%08X\",\n"
        "  \"mc_max_state\": %d,\n  \"tx_writes\": %d,\n",
        v.sio_irq_pending, v.sio_irq_countdown, v.sio_stat, v.sio_ctrl, v.sio_card_active, v.i_stat, v.i_mask,
        (int)v.mc_max_state, (int)v.tx_writes);
  t.add("  \"dirty_ram_blocks\": %llu,\n  \"dirty_ram_insns\": %llu,\n  \"dirty_pump_max_gap_insns\": %llu,\n"
        "  \"dirty_pump_count\": %llu,\n",
        (unsigned long long)v.dirty_ram_blocks, (unsigned long long)v.dirty_ram_insns,
        (unsigned long long)v.dirty_pump_max_gap_insns, (unsigned long long)v.dirty_pump_count);
  // The clock source and the target flag are cut out of the mode word, bits 8 to 9 and bit 4: a
  // mode of 0x0110 prints 1 and 1.
  t.add("  \"t1_count\": %u,\n  \"t1_target\": %u,\n  \"t1_mode\": \"0x%04X\",\n  \"t1_clock_src\": %u,\n"
        "  \"t1_irq_on_target\": %u,\n  \"t1_irq_fired\": %llu,\n",
        v.t1_count, v.t1_target, v.t1_mode & 0xFFFF, (v.t1_mode >> 8) & 3, (v.t1_mode >> 4) & 1,
        (unsigned long long)v.t1_irq_fired);
  t.add("  \"bail_top_site_ra\": \"0x%08X\",\n  \"bail_top_wild_pc\": \"0x%08X\",\n  \"bail_top_site_sp\": \"0x%08X\",\n"
        "  \"bail_top_guest_sp\": \"0x%08X\",\n  \"bail_top_count\": %llu,\n  \"bail_unique_keys\": %u,\n",
        v.bail_top_site_ra, v.bail_top_wild_pc, v.bail_top_site_sp, v.bail_top_guest_sp,
        (unsigned long long)v.bail_top_count, v.bail_unique_keys);
  t.add("  \"bail_first_site_ra\": \"0x%08X\",\n  \"bail_first_wild_pc\": \"0x%08X\",\n  \"bail_first_frame\": %u,\n"
        "  \"bail_first_in_exc\": %u,\n",
        v.bail_first_site_ra, v.bail_first_wild_pc, v.bail_first_frame, v.bail_first_in_exc);
  t.add("  \"ra_tw_latched\": %u,\n  \"ra_tw_site\": %u,\n  \"ra_tw_pc\": \"0x%08X\",\n  \"ra_tw_prev_ra\": \"0x%08X\",\n"
        "  \"ra_tw_frame\": %u,\n  \"ra_tw_in_exc\": %u,\n  \"ra_tw_sp\": \"0x%08X\",\n",
        v.ra_tw_latched, v.ra_tw_site, v.ra_tw_pc, v.ra_tw_prev_ra, v.ra_tw_frame, v.ra_tw_in_exc, v.ra_tw_sp);
  t.add("  \"vblank_raise_count\": %llu,\n  \"vblank_deliver_count\": %llu,\n  \"vblank_ack_count\": %llu,\n"
        "  \"irq_deliver_count\": %llu,\n  \"tcp_send_stall_ms\": %llu,\n  \"tcp_clients_dropped\": %u,\n",
        (unsigned long long)v.vblank_raise_count, (unsigned long long)v.vblank_deliver_count,
        (unsigned long long)v.vblank_ack_count, (unsigned long long)v.irq_deliver_count,
        (unsigned long long)v.tcp_stall_ms, v.tcp_drops);
  t.add("  \"bail_first\": %llu,\n  \"bail_resolved\": %llu,\n  \"bail_flattened\": %llu,\n  \"bail_anomaly\": %llu,\n",
        (unsigned long long)v.bail_first, (unsigned long long)v.bail_resolved, (unsigned long long)v.bail_flattened,
        (unsigned long long)v.bail_anomaly);
  // The text must end in exactly these three closing characters, newline, brace, newline, because
  // heartbeat_write cuts three bytes off to continue the object.
  t.add("  \"automatic_freeze_dumps\": %u,\n  \"failed_freeze_dumps\": %u,\n  \"suppressed_freeze_events\": %u,\n"
        "  \"automatic_freeze_dump_limit\": %u,\n  \"fatal\": %s\n}\n",
        p.dumps_written, p.dumps_failed, p.suppressed, kAutomaticFreezeDumpLimit, fatal_json());
}

// Readers see either the previous file or the complete new one, because rename swaps the name in
// one step. The fsync comes first so that the name does not move to data that has not reached the
// disk. The lock is held throughout, which makes the exit handler wait for a write in progress.
int write_heartbeat_file(const char* text, size_t len) {
  std::lock_guard<std::mutex> lock(s_file_lock);
  if (s_file_closed) return -1;
  const int fd = open(kHeartbeatTemp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  bool ok = true;
  size_t done = 0;
  while (done < len) {
    const ssize_t n = write(fd, text + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += (size_t)n;
  }
  if (fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(kHeartbeatTemp);
    return -1;
  }
  return rename(kHeartbeatTemp, kHeartbeatFile);
}

uint8_t relaxed_byte(const uint8_t* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }

uint32_t guest_word(uint32_t addr) {
  const DiagGuestBytes b = diag_guest_bytes(addr, 4);
  if (b.len < 4) return 0;
  // Built byte by byte in little-endian order, so neither the guest address nor the host pointer
  // has to be aligned.
  return (uint32_t)relaxed_byte(b.p) | (uint32_t)relaxed_byte(b.p + 1) << 8 | (uint32_t)relaxed_byte(b.p + 2) << 16 |
         (uint32_t)relaxed_byte(b.p + 3) << 24;
}

// The target of the J or JAL 8 bytes before the return address; 0 for none.
uint32_t jal_target_of(uint32_t ra) {
  // A MIPS call returns past its delay slot, so the jump lies 8 bytes before ra. With ra
  // 0x80010008 the site is 0x80010000; if the word there is 0x0C004400, the opcode is 3, the low
  // 26 bits shifted left by 2 give 0x11000, and the target is 0x80011000.
  const uint32_t site = (ra & ~3u) - 8;
  const uint32_t phys = site & 0x1FFFFFFF;
  const bool in_scratch = phys >= kDiagScratchBase && phys + 4 <= kDiagScratchBase + kDiagScratchBytes;
  // The mask drops the segment bits, so cached and uncached aliases of an address pass the same
  // range test.
  if (!in_scratch && phys >= 0x800000) return 0;
  const uint32_t w = guest_word(site);
  const uint32_t op = w >> 26;
  if (op != 2 && op != 3) return 0;
  // The upper four bits come from the address of the delay slot, as the processor takes them.
  return ((site + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
}

// At exit: the temporary file of a write the exit cut short goes.
void close_heartbeat_file() {
  std::lock_guard<std::mutex> lock(s_file_lock);
  s_file_closed = true;
  unlink(kHeartbeatTemp);
}

void heartbeat_thread() {
  for (;;) {
    heartbeat_write();
    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
  }
}

}  // namespace

DiagFreezeValues freeze_values_now(void) {
  DiagFreezeValues v = {};
  // The full hook fills everything by itself. Without it, fields that no basic hook covers stay
  // zero, as do those whose hook is not set.
  if (g_diag_hooks.freeze_values) {
    g_diag_hooks.freeze_values(&v);
    return v;
  }
  const DiagHooks& h = g_diag_hooks;
  v.frame = diag_frame_count();
  v.cycle = diag_cycle_count();
  v.current_func = h.current_func_addr ? h.current_func_addr() : 0;
  v.last_store_pc = h.last_store_pc ? h.last_store_pc() : 0;
  v.i_stat = h.i_stat ? h.i_stat() : 0;
  v.i_mask = h.i_mask ? h.i_mask() : 0;
  return v;
}

HeartbeatSample freeze_heartbeat_sample(const DiagFreezeValues& v, uint64_t wall) {
  HeartbeatSample s = {};
  s.frame = v.frame;
  s.cycle = v.cycle;
  s.exc_reentry_blocks = v.reentry_blocks;
  s.dirty_insns = v.dirty_ram_insns;
  s.cur_fn = v.current_func;
  s.store_pc = v.last_store_pc;
  s.i_stat = v.i_stat;
  // STAT 0x0005 and CTRL 0x1003 pack into 0x10030005; hb_format_sample splits them again.
  s.sio = (uint32_t)v.sio_stat | (uint32_t)v.sio_ctrl << 16;
  s.in_exc = (uint8_t)v.in_exception;
  s.mc_max = (uint8_t)v.mc_max_state;
  s.t1_count = v.t1_count;
  s.wall = wall;
  s.tcp_ms = v.tcp_stall_ms;
  s.t1_irq_fired = v.t1_irq_fired;
  return s;
}

// The order of the tests is the order of priority: a window that is both a storm and slow is
// reported as a storm. Just the two end samples are compared, so movement between them that
// returns to the same values goes unnoticed.
uint32_t freeze_heartbeat_classify(const HeartbeatSample& o, const HeartbeatSample& n, int held) {
  if (held < kHeartbeatWindow) return kWedgeNone;
  // A frame counter that went backwards is treated like one that stood still. Past this line df is
  // at least 1, so the subtraction cannot wrap and the division below cannot hit zero.
  if (n.frame < o.frame || n.frame == o.frame) return kWedgeHardFreeze;
  const uint64_t df = n.frame - o.frame;
  // The first comparison keeps a counter that was set back from wrapping into a huge difference.
  // For example, 2,100,000 new blocks over 100 frames average 21,000, which is above the limit.
  if (n.exc_reentry_blocks >= o.exc_reentry_blocks &&
      (n.exc_reentry_blocks - o.exc_reentry_blocks) / df > (uint64_t)kReentryStormPerFrame)
    return kWedgeReentryStorm;
  // Fewer than 10 new frames over 19 ticks, which is roughly two seconds.
  if (df < kSlowFrames) return kWedgeSlowFrames;
  // Frames still advance here, but the function, the last store and the dirty instruction count
  // are the same at both ends.
  if (n.cur_fn == o.cur_fn && n.store_pc == o.store_pc && n.dirty_insns == o.dirty_insns) return kWedgeSpinFreeze;
  return kWedgeNone;
}

int freeze_heartbeat_samples(HeartbeatSample* out, int max) {
  const int count = s_ring_count.load();
  const int head = s_ring_head.load();
  const int n = count < max ? count : max;
  for (int i = 0; i < n; ++i) {
    // Starts n slots behind head, where the oldest requested sample lies. With head 3 and three
    // samples held, the slots are 0, 1 and 2; with a full ring and head 5, the walk starts at slot
    // 5.
    const int slot = (head - n + i + kHeartbeatRingSize) % kHeartbeatRingSize;
    diag_relaxed_copy(&out[i], &s_ring[slot], sizeof out[i]);
  }
  return n;
}

int hb_format_sample(char* buf, size_t size, const HeartbeatSample& s, const char* suffix) {
  // Returns the length snprintf wanted, which may exceed the buffer; the caller has to compare it
  // with size to notice a cut sample.
  return snprintf(buf, size,
                  "    {\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,"
                  "\"cur_fn\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\","
                  "\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,"
                  "\"tcp_ms\":%llu}%s\n",
                  (long long)s.wall, (unsigned long long)s.frame, (unsigned long long)s.cycle,
                  (unsigned long long)s.exc_reentry_blocks, (unsigned long long)s.dirty_insns, s.cur_fn, s.store_pc,
                  s.i_stat, s.sio & 0xFFFF, s.sio >> 16, s.in_exc, s.mc_max, s.t1_count,
                  (unsigned long long)s.t1_irq_fired, (unsigned long long)s.tcp_ms, suffix);
}

// If the opening does not fit, the old length comes back and the caller's next append overwrites
// the partial text. The printed len is the number of bytes the lookup offered, which can be less
// than requested.
int hb_append_ram_peek(char* buf, int len, int size, uint32_t addr, int length) {
  const DiagGuestBytes b = diag_guest_bytes(addr, length > 0 ? (uint32_t)length : 0);
  const int n = snprintf(buf + len, (size_t)(size - len), "{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", addr, (int)b.len);
  if (n < 0 || n >= size - len) return len;
  len += n;
  static const char kHex[] = "0123456789abcdef";
  // Two digits are added per byte, and the strict test leaves a byte for the terminator stored
  // after the loop.
  for (uint32_t i = 0; i < b.len && len + 2 < size; ++i) {
    const uint8_t v = relaxed_byte(b.p + i);
    buf[len++] = kHex[v >> 4];
    buf[len++] = kHex[v & 15];
  }
  if (len + 2 < size) {
    buf[len++] = '"';
    buf[len++] = '}';
  }
  buf[len] = 0;
  return len;
}

int hb_format_cpu_scratchpad(char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  // The pointer is read once, so the null test and the copies below work on the same CPU state.
  // With no CPU the registers print as zeros and the members are still written.
  CPUState* live = __atomic_load_n(&debug_cpu_ptr, __ATOMIC_RELAXED);
  uint32_t gpr[32] = {}, pc = 0, hi = 0, lo = 0, cop0[32] = {};
  if (live) {
    diag_relaxed_copy(gpr, live->gpr, sizeof gpr);
    diag_relaxed_copy(cop0, live->cop0, sizeof cop0);
    pc = diag_relaxed(live->pc);
    hi = diag_relaxed(live->hi);
    lo = diag_relaxed(live->lo);
  }
  const uint32_t sr = cop0[PSX_COP0_SR];
  HbText t = {buf, size, 0, true};
  t.add("  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
        "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
        pc, hi, lo, sr, cop0[PSX_COP0_CAUSE], cop0[PSX_COP0_EPC], sr & 1, (sr >> 10) & 1);
  for (int i = 0; i < 32; ++i) t.add("%s\"0x%08X\"", i ? "," : "", gpr[i]);
  t.add("]},\n  \"scratchpad\":\"");
  const DiagGuestBytes spad = diag_guest_bytes(kDiagScratchBase, kDiagScratchBytes);
  for (uint32_t i = 0; i < spad.len; ++i) t.add("%02x", relaxed_byte(spad.p + i));
  t.add("\",\n  \"ram_peeks\":{\"ra\":");
  // The peeks below append straight into buf and do not look at t.ok, so a text that already
  // failed has to stop here.
  if (!t.ok) return (int)t.len;
  const uint32_t ra = gpr[31] & ~3u;
  const uint32_t s0 = gpr[16];
  int len = (int)t.len;
  const int cap = (int)size;
  // Shows 32 bytes before and 32 from the return address on: ra 0x80010008 gives 0x8000FFE8 to
  // 0x80010027. An ra below 32 is used unchanged so that the subtraction does not wrap.
  len = hb_append_ram_peek(buf, len, cap, ra >= 32 ? ra - 32 : ra, 64);
  // The peek wrote behind the back of t, so its length is carried over by hand; otherwise the next
  // add would overwrite the peek.
  t.len = (size_t)len;
  t.add(",\"s0\":");
  len = hb_append_ram_peek(buf, (int)t.len, cap, s0 >= 16 ? s0 - 16 : s0, 48);
  t.len = (size_t)len;
  t.add(",\"jal_target\":");
  const uint32_t target = live ? jal_target_of(gpr[31]) : 0;
  // Without a recognised jump the object is still written, with address 0 and a request for zero
  // bytes, so the member is present either way.
  len = hb_append_ram_peek(buf, (int)t.len, cap, target, target ? 64 : 0);
  t.len = (size_t)len;
  t.add(",\"overlay_80165000\":");
  len = hb_append_ram_peek(buf, (int)t.len, cap, 0x80165000u, 64);
  t.len = (size_t)len;
  t.add("}");
  return (int)t.len;
}

int heartbeat_write(void) {
  const uint64_t wall = wall_now();
  const DiagFreezeValues v = freeze_values_now();
  // The sample goes in before the classification, which makes ring_at(0) this tick's own values.
  push_sample(freeze_heartbeat_sample(v, wall));

  const int held = s_ring_count.load();
  const uint32_t kind =
      held >= kHeartbeatWindow ? freeze_heartbeat_classify(ring_at(kHeartbeatWindow - 1), ring_at(0), held) : kWedgeNone;
  if (freeze_dump_policy_observe(&s_dump_policy, kind, g_psx_fatal_reason.load() != nullptr)) {
    // The kind is stored before the dump starts, so it can be read while the dump is being
    // written. The result is recorded before the header is formatted, so the counters in the file
    // already include this dump.
    s_last_wedge_kind.store(kind);
    freeze_dump_policy_record_result(&s_dump_policy, freeze_dump_write(wall, v, kind));
  }

  HbText t = {s_text, sizeof s_text, 0, true};
  write_header(t, v, wall);
  if (!t.ok) return -1;
  t.len -= 3;  // the header's closing "\n}\n" gives way to the ring
  t.buf[t.len] = 0;
  t.add(",\n  \"ring\":[\n");
  HeartbeatSample samples[kHeartbeatRingSize];
  const int n = freeze_heartbeat_samples(samples, kHeartbeatRingSize);
  for (int i = 0; i < n && t.ok; ++i) {
    const size_t before = t.len;
    const int w = hb_format_sample(t.buf + t.len, t.cap - t.len, samples[i], i + 1 < n ? "," : "");
    if (w < 0 || (size_t)w >= t.cap - t.len) {
      // Samples stop here; the last one kept must not end in a comma.
      t.len = before;
      // Every earlier sample ends in a comma and a newline, so the comma is the second byte from
      // the end; it becomes the newline and the text shrinks by one. If not even the first sample
      // fitted, that byte is the ring's opening bracket and stays.
      if (t.len >= 2 && t.buf[t.len - 2] == ',') {
        t.buf[t.len - 2] = '\n';
        t.len -= 1;
      }
      break;
    }
    t.len += (size_t)w;
  }
  if (!t.ok) return -1;
  const int cpu_len = hb_format_cpu_scratchpad(s_cpu_block, sizeof s_cpu_block);
  // The text around the block takes 8 characters plus the terminator, within the 16 reserved. If
  // the block does not fit, it is left out and the ring is closed on its own.
  if (t.cap - t.len > 63 && t.cap - t.len > (size_t)cpu_len + 16) {
    t.add("  ],\n%s\n}\n", s_cpu_block);
  } else {
    t.add("  ]\n}\n");
  }
  if (!t.ok) return -1;
  return write_heartbeat_file(t.buf, t.len);
}

uintptr_t freeze_heartbeat_start(const char* backend) {
  // Keeps two callers from both finding s_started false and creating two threads. The flag is set
  // after the thread exists, so a failed attempt leaves the way open for another.
  std::lock_guard<std::mutex> lock(s_start_lock);
  if (s_started.load()) return 1;
  if (backend && *backend) snprintf(s_backend, sizeof s_backend, "%s", backend);
  // Registers the caller, not the new thread, as the one whose stack a dump walks, and does so
  // before the worker can ask for a dump.
  freeze_stack_set_main_thread();
  try {
    std::thread worker(heartbeat_thread);
    const uintptr_t handle = (uintptr_t)worker.native_handle();
    // A std::thread destroyed while still joinable ends the process, so it is detached before it
    // goes out of scope.
    worker.detach();
    atexit(close_heartbeat_file);
    s_started.store(true);
    // 0 means failure to the caller, so a handle of zero is replaced by 2.
    return handle ? handle : 2;
  } catch (...) {
    return 0;
  }
}

const char* freeze_heartbeat_backend(void) { return s_backend; }
uint32_t freeze_heartbeat_last_wedge_kind(void) { return s_last_wedge_kind.load(); }
void freeze_heartbeat_set_last_wedge_kind(uint32_t kind) { s_last_wedge_kind.store(kind); }

void freeze_heartbeat_fatal_dump(const char*) {
  static std::atomic<bool> s_fatal_done{false};
  // The exchange lets one caller through even if several threads fail at once; the others return
  // without waiting for the dump.
  if (s_fatal_done.exchange(true)) return;
  const DiagFreezeValues v = freeze_values_now();
  s_last_wedge_kind.store(kWedgeFatal);
  freeze_dump_write(wall_now(), v, kWedgeFatal);
}

// The old records stay in the ring but are no longer reachable with a count of 0. The policy is
// plain memory cleared without a lock, so no tick may be running meanwhile. The once-only marks
// for the start and the fatal dump are left as they are.
void freeze_heartbeat_reset(void) {
  s_ring_head.store(0);
  s_ring_count.store(0);
  memset(&s_dump_policy, 0, sizeof s_dump_policy);
  s_last_wedge_kind.store(0);
}
