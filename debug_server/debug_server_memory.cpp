// Debug commands: guest registers, guest memory through the bus, byte
// watchpoints, and the one-shot PC-range break.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "debug/debug_server.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_mdec.h"
#include "debug_server/debug_server_probes.h"
#include "debug_server/server.h"

namespace {

// Lets a debug client read registers, read and write guest memory through the bus, watch single
// bytes and catch the first PC inside a range. Watchpoints live in a fixed table that cmd_watch
// and cmd_unwatch edit and debug_server_check_watchpoints polls, sending an event for a changed
// byte. The range break is armed by a command, filled in by debug_server_dirty_break_maybe_pause
// and read back with the state command. debug_memory_start must run before watches are set, since
// it empties their table.
constexpr int kWatchSlots = 8;
// Longest read in bytes; at two hex digits a byte the answer then reaches about 4 MB.
constexpr int kReadRamMax = 2 * 1024 * 1024;

// One watched byte, with last holding the value most recently seen or reported. A slot is free
// when active is 0, whatever its other fields still hold.
struct Watchpoint {
  uint32_t addr;
  uint8_t last;
  uint32_t active;
};

Watchpoint s_watchpoints[kWatchSlots];

// State of the one-shot break. The captured values outlast the hit until the next arming, and the
// hit count runs on across armings.
int s_dirty_break_active = 0;
uint32_t s_dirty_break_lo = 0;
uint32_t s_dirty_break_hi = 0;
uint64_t s_dirty_break_hits = 0;
uint32_t s_dirty_break_target = 0;
uint32_t s_dirty_break_ra = 0;
uint32_t s_dirty_break_a[4] = {0, 0, 0, 0};
uint32_t s_dirty_break_sp = 0;
uint32_t s_dirty_break_frame = 0;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void debug_memory_start(void) {
  memset(s_watchpoints, 0, sizeof s_watchpoints);
}

void cmd_get_registers(int id, const char*) {
  const CPUState* cpu = debug_cpu_ptr;
  if (!cpu) {
    debug_send_error(id, "no cpu");
    return;
  }
  // Each register takes up to 13 characters, a quoted 0x%08X and a comma; the 4 extra hold the
  // brackets and the terminator.
  char gpr[32 * 13 + 4];
  size_t pos = 0;
  append_word_array(gpr, sizeof gpr, &pos, cpu->gpr, 32);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":%s,\"hi\":\"0x%08X\",\"lo\":\"0x%08X\","
                        "\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\","
                        "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                        id, (unsigned long long)debug_frame_counter(), gpr, cpu->hi, cpu->lo,
                        cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC], i_stat, i_mask,
                        cpu->pc);
}

void cmd_read_ram(int id, const char* req) {
  uint32_t addr;
  if (!debug_require_hex(id, req, "addr", &addr)) return;
  // A missing, zero or negative len becomes 1. Clamping before the size is computed keeps the
  // allocation bounded.
  const int len = clamp(json_get_int(req, "len", 1), 1, kReadRamMax);
  // The 128 spare bytes cover the header, about 70 characters at its longest, and the closing.
  const size_t cap = (size_t)len * 2 + 128;
  char* out = (char*)malloc(cap);
  if (!out) {
    debug_send_error(id, "alloc failed");
    return;
  }
  static const char kHex[] = "0123456789abcdef";
  int pos = snprintf(out, cap, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id, addr, len);
  for (int i = 0; i < len; i++) {
    // The mask keeps b >> 4 within the 16-digit table. A byte 0xA7 comes out as "a7".
    const uint32_t b = psx_read_byte(addr + (uint32_t)i) & 0xFFu;
    out[pos++] = kHex[b >> 4];
    out[pos++] = kHex[b & 15];
  }
  // Copies three bytes: the quote, the brace and the terminating zero, which the digit loop does
  // not write.
  memcpy(out + pos, "\"}", 3);
  debug_server_send_line(out);
  free(out);
}

void cmd_write_ram(int id, const char* req) {
  uint32_t addr, val;
  if (!debug_require_hex(id, req, "addr", &addr)) return;
  if (!debug_require_hex(id, req, "val", &val)) return;
  // Only the low byte is stored: val 0x1234 writes 0x34.
  psx_write_byte(addr, val & 0xFFu);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_mem_words(int id, const char* req) {
  uint32_t addr;
  if (!debug_require_hex(id, req, "addr", &addr)) return;
  const int count = clamp(json_get_int(req, "count", 16), 1, 256);
  // A word needs at most 13 characters, so 32 apiece plus 8 spare shares for the header is ample:
  // 16 words get 768 bytes.
  const size_t cap = (size_t)(count + 8) * 32;
  char* out = (char*)malloc(cap);
  if (!out) {
    debug_send_error(id, "oom");
    return;
  }
  size_t pos = (size_t)snprintf(out, cap, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
  for (int i = 0; i < count && cap - pos >= 32; i++) {
    pos += (size_t)snprintf(out + pos, cap - pos, "%s\"0x%08X\"", i ? "," : "",
                            psx_read_word(addr + 4u * (uint32_t)i));
  }
  snprintf(out + pos, cap - pos, "]}");
  debug_server_send_line(out);
  free(out);
}

// A watch or unwatch without an address names nothing: refused rather than
// taken as address 0.
void cmd_watch(int id, const char* req) {
  uint32_t addr;
  if (!debug_require_hex(id, req, "addr", &addr)) return;
  for (int i = 0; i < kWatchSlots; i++) {
    Watchpoint& w = s_watchpoints[i];
    // The first free slot is taken with no search for duplicates, so watching one address twice
    // uses two slots and takes two unwatches to undo.
    if (w.active) continue;
    w.addr = addr;
    // Starts from the byte's present value, so only later changes raise an event.
    w.last = (uint8_t)psx_read_byte(addr);
    w.active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i, addr);
    return;
  }
  debug_send_error(id, "all watchpoint slots full (max 8)");
}

void cmd_unwatch(int id, const char* req) {
  uint32_t addr;
  if (!debug_require_hex(id, req, "addr", &addr)) return;
  for (Watchpoint& w : s_watchpoints) {
    // Addresses are compared exactly as given: a watch set through 0x80010000 is not found under
    // 0x00010000.
    if (w.active && w.addr == addr) {
      w.active = 0;
      debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
      return;
    }
  }
  debug_send_error(id, "watchpoint not found");
}

uint32_t debug_server_check_watchpoints(void) {
  // Returning early leaves each last value untouched, so a byte that changed during quiet playback
  // is reported afterwards if it still differs.
  if (debug_server_fmv_quiet()) return 0;
  // Events go to a persistent client, which this transport never has.
  if (!debug_server_is_connected()) return 0;
  uint32_t emitted = 0;
  for (Watchpoint& w : s_watchpoints) {
    if (!w.active) continue;
    const uint8_t now = (uint8_t)psx_read_byte(w.addr);
    // Compares against the previous check only; a byte that changed and changed back in between
    // goes unnoticed.
    if (now == w.last) continue;
    debug_server_send_fmt("{\"event\":\"watchpoint\",\"addr\":\"0x%08X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\","
                          "\"frame\":%llu}",
                          w.addr, w.last, now, (unsigned long long)debug_frame_counter());
    // Updated after the event, which needs the old value, so each change is reported once.
    w.last = now;
    emitted++;
  }
  return emitted;
}

void cmd_dirty_break_range(int id, const char* req) {
  uint32_t lo, hi;
  if (!debug_require_hex(id, req, "lo", &lo)) return;
  if (!debug_require_hex(id, req, "hi", &hi)) return;
  // hi is exclusive, so an equal pair would match nothing. To catch the single PC 0x80010000, use
  // hi 0x80010004.
  if (lo >= hi) {
    debug_send_error(id, "invalid range");
    return;
  }
  s_dirty_break_lo = lo;
  s_dirty_break_hi = hi;
  // Wipes the previous capture so that old registers cannot pass for a new hit; s_dirty_break_hits
  // is left to accumulate.
  s_dirty_break_target = s_dirty_break_ra = s_dirty_break_sp = s_dirty_break_frame = 0;
  memset(s_dirty_break_a, 0, sizeof s_dirty_break_a);
  s_dirty_break_active = 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void cmd_dirty_break_clear(int id, const char*) {
  // Only disarms: the range, the hit count and the last capture can still be read with the state
  // command.
  s_dirty_break_active = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_dirty_break_state(int id, const char*) {
  // A hit shows as active false with hits one higher than before; paused is a fixed false.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
                        "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                        "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":false}",
                        id, s_dirty_break_active ? "true" : "false", s_dirty_break_lo, s_dirty_break_hi,
                        (unsigned long long)s_dirty_break_hits, s_dirty_break_target, s_dirty_break_ra,
                        s_dirty_break_a[0], s_dirty_break_a[1], s_dirty_break_a[2], s_dirty_break_a[3],
                        s_dirty_break_sp, s_dirty_break_frame);
}

int debug_server_dirty_break_maybe_pause(uint32_t pc, const CPUState* cpu) {
  // Must stay ahead of the range test, because it needs every pc passed in, including when no
  // break is armed.
  cyc_watch_observe(pc);
  if (!s_dirty_break_active || pc < s_dirty_break_lo || pc >= s_dirty_break_hi) return 0;
  s_dirty_break_hits++;
  // Disarms on the first match, so later PCs in the range cannot overwrite the capture.
  s_dirty_break_active = 0;
  s_dirty_break_target = pc;
  // Registers 31, 29 and 4 to 7 are ra, sp and a0 to a3. A null cpu still counts as a hit, with
  // zeros recorded.
  s_dirty_break_ra = cpu ? cpu->gpr[31] : 0;
  for (int i = 0; i < 4; i++) s_dirty_break_a[i] = cpu ? cpu->gpr[4 + i] : 0;
  s_dirty_break_sp = cpu ? cpu->gpr[29] : 0;
  s_dirty_break_frame = (uint32_t)debug_frame_counter();
  return 1;
}
