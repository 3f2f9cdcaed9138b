// freeze_check: one snapshot of the execution core's stall counters, the
// serial port's interrupt state and a histogram of the functions entered
// most recently, for a game that has stopped making progress.
#include <algorithm>
#include <cstdint>

#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/frame_count.h"
#include "core/interrupt_check.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/call_rings.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_probes.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/server.h"
#include "devices/sio.h"

namespace {

constexpr int kHistSlots = 16;
constexpr size_t kTextCap = 8192;
constexpr size_t kHistStop = 8128;

struct FuncCount {
  uint32_t func;
  uint32_t count;
};

struct RecentFuncs {
  FuncCount slots[kHistSlots];
  int used = 0;
  uint32_t total = 0;
  uint32_t min = 0, max = 0;
};

// The functions of the last `window` entry records: up to 16 counted, a new
// function taking the first least-counted slot only while that count is at
// most 1; highest count first, ties in slot order.
RecentFuncs recent_funcs(int window) {
  RecentFuncs r;
  const uint64_t total = g_fn_entry_seq;
  if (!g_fn_entry || total == 0) return r;
  uint64_t first = total > (uint64_t)window ? total - (uint64_t)window : 0;
  if (total - first > kFnEntryRingSize) first = total - kFnEntryRingSize;
  r.min = 0xFFFFFFFFu;
  for (uint64_t seq = first; seq < total; seq++) {
    const uint32_t f = g_fn_entry[seq % kFnEntryRingSize].func;
    r.total++;
    r.min = std::min(r.min, f);
    r.max = std::max(r.max, f);
    int k = 0;
    while (k < r.used && r.slots[k].func != f) k++;
    if (k < r.used) {
      r.slots[k].count++;
    } else if (r.used < kHistSlots) {
      r.slots[r.used++] = FuncCount{f, 1};
    } else {
      int least = 0;
      for (int i = 1; i < kHistSlots; i++) {
        if (r.slots[i].count < r.slots[least].count) least = i;
      }
      if (r.slots[least].count <= 1) r.slots[least] = FuncCount{f, 1};
    }
  }
  std::stable_sort(r.slots, r.slots + r.used, [](const FuncCount& a, const FuncCount& b) { return a.count > b.count; });
  return r;
}

}  // namespace

void cmd_freeze_check(int id, const char* req) {
  const int window = trace_clamp(json_get_int(req, "window", 256), 1, 65536);
  uint64_t total_checks = 0, cooldown = 0, entries = 0, reentry = 0;
  int32_t dispatch_cnt = 0;
  uint32_t in_exc = 0;
  psx_get_freeze_diag(&total_checks, &dispatch_cnt, &in_exc, &cooldown, &entries, &reentry);
  int sio_pending = 0, sio_countdown = 0, card_active = 0;
  uint16_t sio_stat = 0, sio_ctrl = 0;
  sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &card_active);
  const RecentFuncs recent = recent_funcs(window);

  // The execution core of this build keeps no asynchronous-RFE resume, no
  // RFE arming count, no asynchronous sentinel, no nesting gate: those keys
  // read 0, as does the pause state no command sets.
  constexpr uint32_t kNotKept = 0;
  DebugText t;
  if (!debug_text_open(id, &t, kTextCap, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
        "\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
        "\"exception_reentry_blocks\":%llu,",
        id, g_debug_current_func_addr, g_debug_last_store_pc, (unsigned long long)total_checks,
        (unsigned)dispatch_cnt, (int)in_exc, (int)cooldown, (unsigned long long)entries,
        (unsigned long long)reentry);
  t.add("\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
        "\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",",
        sio_pending, sio_countdown, (unsigned)sio_stat, (unsigned)sio_ctrl, card_active, i_stat, i_mask);
  t.add("\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,"
        "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
        "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,"
        "\"dirty_ram_guard_yields\":%llu,",
        kNotKept, g_dirty_safe_resume_pc, (unsigned long long)kNotKept, (unsigned long long)g_async_rfe_fire_count,
        (unsigned long long)g_sentinel_reach_dirty, (unsigned long long)g_sentinel_reach_traps, kNotKept,
        (unsigned long long)g_dirty_ram_blocks_run, (unsigned long long)g_dirty_ram_insns_run,
        (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_guard_yields);
  t.add("\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
        "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\","
        "\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,",
        (unsigned long long)g_slice_fired, (unsigned long long)g_slice_irq_taken, g_slice_last_block,
        g_slice_last_first_pc, g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat,
        g_slice_last_imask, g_slice_last_sr, g_slice_entry_deliverable);
  t.add("\"fn_entry_total\":%llu,\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,"
        "\"mc_read_done\":%d,\"tx_writes\":%d,\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":%d,"
        "\"step_count\":0,\"run_to\":0,\"client_connected\":%d,\"window\":%d,",
        (unsigned long long)g_fn_entry_seq, sio_get_irq_ring(nullptr, nullptr), sio_get_seq(),
        (int)sio_get_mc_max_state(), (int)sio_get_mc_abort_count(), (int)sio_get_mc_read_done(),
        (int)sio_get_tx_writes(), (unsigned long long)psx_get_cycle_count(), (unsigned long long)s_frame_count,
        (int)kNotKept, debug_server_is_connected(), window);
  t.add("\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\",\"recent_total\":%u,", recent.min,
        recent.max, recent.total);
  t.add("\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,"
        "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
        "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[",
        (unsigned long long)g_pczero_count, g_pczero_addr, g_pczero_ra, g_pczero_in_exc, kNotKept,
        g_pczero_dirty_safe, (unsigned long long)kNotKept, (unsigned long long)kNotKept,
        (unsigned long long)kNotKept, (unsigned long long)kNotKept);
  for (int i = 0; i < recent.used && t.len < kHistStop; i++) {
    t.add("%s{\"func\":\"0x%08X\",\"count\":%u}", i ? "," : "", recent.slots[i].func, recent.slots[i].count);
  }
  t.add("]}");
  debug_text_send(&t);
}
