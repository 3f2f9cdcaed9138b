#include "debug/phase_sampler.h"

#include <atomic>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

std::atomic<uint64_t> s_phase_sec[PHASE_SLOTS];
std::atomic<uint32_t> s_phase_total[PHASE_SLOTS];
std::atomic<uint32_t> s_phase_interp[PHASE_SLOTS];
std::atomic<uint32_t> s_phase_native[PHASE_SLOTS];
std::atomic<uint32_t> s_phase_static[PHASE_SLOTS];
std::atomic<uint32_t> s_phase_gpu[PHASE_SLOTS];
std::atomic<uint32_t> s_phase_exc[PHASE_SLOTS];
std::atomic<uint64_t> s_phase_samples_all{0};
std::atomic<uint64_t> s_phase_interp_all{0};

struct HotTable {
  std::atomic<uint32_t> addr[PHASE_HOT_SLOTS];
  std::atomic<uint64_t> count[PHASE_HOT_SLOTS];
  std::atomic<uint64_t> phase_total;
  std::atomic<uint64_t> drops;
};
HotTable s_phot;   // native overlay functions
HotTable s_phots;  // generated (static) functions

void bump(std::atomic<uint32_t>& c) { c.store(c.load(kRelaxed) + 1, kRelaxed); }
void bump(std::atomic<uint64_t>& c) { c.store(c.load(kRelaxed) + 1, kRelaxed); }

// The slot now holds second sec, its counters zeroed.
void slot_take(uint32_t slot, uint64_t sec) {
  s_phase_sec[slot].store(sec, kRelaxed);
  for (std::atomic<uint32_t>* c : {s_phase_total, s_phase_interp, s_phase_native, s_phase_static, s_phase_gpu,
                                   s_phase_exc})
    c[slot].store(0, kRelaxed);
}

void hot_count(HotTable& t, uint32_t addr) {
  const uint32_t h = (addr >> 2) * 0x9E3779B1u;
  for (uint32_t i = 0; i < PHASE_HOT_PROBES; i++) {
    const uint32_t slot = (h + i) % PHASE_HOT_SLOTS;
    const uint32_t held = t.addr[slot].load(kRelaxed);
    if (held == addr) {
      bump(t.count[slot]);
      return;
    }
    if (held == 0) {
      t.count[slot].store(1, kRelaxed);
      t.addr[slot].store(addr, kRelaxed);
      return;
    }
  }
  bump(t.drops);
}

void hot_clear(HotTable& t) {
  for (uint32_t i = 0; i < PHASE_HOT_SLOTS; i++) {
    t.addr[i].store(0, kRelaxed);
    t.count[i].store(0, kRelaxed);
  }
  t.phase_total.store(0, kRelaxed);
  t.drops.store(0, kRelaxed);
}

}  // namespace

void phase_sampler_record(const PhaseSample& s) {
  const uint32_t slot = (uint32_t)(s.second % PHASE_SLOTS);
  if (s_phase_sec[slot].load(kRelaxed) != s.second) slot_take(slot, s.second);
  bump(s_phase_total[slot]);
  bump(s_phase_samples_all);
  switch (s.phase) {
    case 1:
      bump(s_phase_interp[slot]);
      bump(s_phase_interp_all);
      break;
    case 2:
      bump(s_phase_native[slot]);
      bump(s_phot.phase_total);
      if (s.native_fn != 0) hot_count(s_phot, s.native_fn);
      break;
    case 3:
      bump(s_phase_static[slot]);
      bump(s_phots.phase_total);
      if (s.static_fn != 0) hot_count(s_phots, s.static_fn);
      break;
    case 4:
      bump(s_phase_gpu[slot]);
      break;
    default:
      break;
  }
  if (s.in_exception) bump(s_phase_exc[slot]);
}

PhaseProfile phase_sampler_profile(uint64_t now_sec, int window) {
  PhaseProfile p = {};
  p.window = window < 1 ? 1 : (window > 62 ? 62 : window);
  for (int k = 1; k <= p.window && (uint64_t)k <= now_sec; k++) {
    const uint64_t sec = now_sec - (uint64_t)k;
    const uint32_t slot = (uint32_t)(sec % PHASE_SLOTS);
    if (s_phase_sec[slot].load(kRelaxed) != sec) continue;
    p.samples += s_phase_total[slot].load(kRelaxed);
    p.interp += s_phase_interp[slot].load(kRelaxed);
    p.native += s_phase_native[slot].load(kRelaxed);
    p.statics += s_phase_static[slot].load(kRelaxed);
    p.gpu += s_phase_gpu[slot].load(kRelaxed);
    p.exc += s_phase_exc[slot].load(kRelaxed);
  }
  p.samples_total = s_phase_samples_all.load(kRelaxed);
  p.interp_total = s_phase_interp_all.load(kRelaxed);
  return p;
}

int phase_sampler_hot(int statics, int top, PhaseHotEntry* out, PhaseHotSet* set) {
  const HotTable& t = statics ? s_phots : s_phot;
  if (set) *set = {t.phase_total.load(kRelaxed), t.drops.load(kRelaxed)};
  if (out == nullptr || top <= 0) return 0;
  int n = 0;
  for (uint32_t slot = 0; slot < PHASE_HOT_SLOTS; slot++) {
    const uint32_t addr = t.addr[slot].load(kRelaxed);
    if (addr == 0) continue;
    const PhaseHotEntry e = {addr, t.count[slot].load(kRelaxed)};
    // Insertion after every entry with at least as many samples keeps the
    // earlier of two equal entries first.
    int at = n;
    while (at > 0 && out[at - 1].samples < e.samples) at--;
    if (at >= top) continue;
    for (int i = (n < top ? n : top - 1); i > at; i--) out[i] = out[i - 1];
    out[at] = e;
    if (n < top) n++;
  }
  return n;
}

void phase_sampler_reset(void) {
  for (uint32_t i = 0; i < PHASE_SLOTS; i++) slot_take(i, 0);
  s_phase_samples_all.store(0, kRelaxed);
  s_phase_interp_all.store(0, kRelaxed);
  hot_clear(s_phot);
  hot_clear(s_phots);
}
