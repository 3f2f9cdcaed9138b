/*
 * Opens selected shard libraries ahead of use on a detached low-priority thread. Seeding moves
 * idle slots to queued and gives the thread its own job list; the thread turns queued slots into
 * mapped or failed ones while the main thread may be cancelling them. Compare-exchange on the slot
 * state settles that race and so decides which side closes a handle. Configuring has to come
 * before seeding, because it sets the switch and the earliest start time.
 */
#include "overlay/overlay_image_warm.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "overlay/overlay_cache.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_manifest.h"
#include "overlay/overlay_posix.h"
#include "platform/clock.h"

std::atomic<int32_t> g_overlay_image_warm_pending{0};
std::atomic<int32_t> g_overlay_image_warm_loaded{0};

namespace {

constexpr uint32_t kWarmRegion = 0x10000;
constexpr int kWarmMaxFunctions = 8;
constexpr uint64_t kWarmDelayMs = 5000;

ImageWarmSlot s_image_warm[kCacheIndexCap];
int s_image_warm_enabled = 1;
uint64_t s_image_warm_not_before_ms = 0;
int s_capacity_warm_dropped = 0;

struct WarmJob {
  int ci;
  std::string path;
};

uint64_t (*s_ticks_ms)(void) = plat_ticks_ms;

void warm_thread(std::vector<WarmJob> jobs, uint64_t not_before_ms) {
  setpriority(PRIO_PROCESS, (id_t)gettid(), 10);  // below the game's threads
  for (uint64_t now = s_ticks_ms(); now < not_before_ms; now = s_ticks_ms()) {
    // Sleeps at most 10 ms before reading the clock again; with 4 ms left it sleeps 4,000,000 ns.
    const uint64_t wait_ms = not_before_ms - now < 10 ? not_before_ms - now : 10;
    plat_sleep_ns(wait_ms * 1000000ull);
  }
  for (const WarmJob& job : jobs) {
    ImageWarmSlot& slot = s_image_warm[job.ci];
    if (slot.state.load() == WARM_QUEUED) {
      void* lib = psx_overlay_posix_library_open(job.path.c_str(), nullptr, 0);
      int32_t queued = WARM_QUEUED;
      if (lib != nullptr) {
        // Stored before the state changes, so that a main thread that sees WARM_MAPPED also finds
        // the handle.
        slot.handle.store(lib);
        if (slot.state.compare_exchange_strong(queued, WARM_MAPPED)) {
          g_overlay_image_warm_loaded.fetch_add(1);
        } else {
          // The slot was cancelled while the library was being opened. The canceller closed
          // nothing, so the thread closes its own handle and frees the slot.
          slot.handle.store(nullptr);
          psx_overlay_posix_library_close(lib);
          slot.state.store(WARM_IDLE);
        }
      } else if (!slot.state.compare_exchange_strong(queued, WARM_FAILED)) {
        slot.state.store(WARM_IDLE);
      }
    }
    // Counts down for cancelled and failed jobs too; otherwise the wait for idle would never end.
    g_overlay_image_warm_pending.fetch_sub(1);
  }
}

}  // namespace

void overlay_image_warm_configure(void) {
  s_image_warm_not_before_ms = s_ticks_ms() + kWarmDelayMs;
  const char* v = std::getenv("PSX_OVERLAY_IMAGE_WARM");
  s_image_warm_enabled = !(v != nullptr && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
}

int overlay_image_warm_enabled(void) { return s_image_warm_enabled; }

void overlay_image_warm_seed_boot_text(void) {
  if (!s_image_warm_enabled || s_capacity_warm_dropped || overlay_candidate_count() >= kCandidateCap) return;
  std::vector<WarmJob> jobs;
  const int n = overlay_cache_index_count();
  for (int ci = 0; ci < n; ci++) {
    const CacheIndexEntry* e = overlay_cache_index_entry(ci);
    // The mask drops the segment bits, so a region of 0x80010000 compares as 0x10000 and
    // qualifies.
    if ((e->region & 0x1FFFFFFFu) != kWarmRegion || e->suppressed || e->manifest_count < 1 || e->manifest_count > kWarmMaxFunctions)
      continue;
    int32_t idle = WARM_IDLE;
    if (!s_image_warm[ci].state.compare_exchange_strong(idle, WARM_QUEUED)) continue;
    jobs.push_back(WarmJob{ci, e->path});
    g_overlay_image_warm_pending.fetch_add(1);
  }
  if (jobs.empty()) return;
  // The thread takes this copy; the original list stays here so that a failed thread start can
  // return the slots to idle and undo the pending count.
  std::vector<WarmJob> copy = jobs;
  try {
    std::thread(warm_thread, std::move(copy), s_image_warm_not_before_ms).detach();
  } catch (...) {
    for (const WarmJob& job : jobs) {
      s_image_warm[job.ci].state.store(WARM_IDLE);
      g_overlay_image_warm_pending.fetch_sub(1);
    }
  }
}

void overlay_image_warm_cancel(int ci) {
  if (ci < 0 || ci >= kCacheIndexCap) return;
  ImageWarmSlot& slot = s_image_warm[ci];
  int32_t queued = WARM_QUEUED;
  // While the slot is queued, any handle belongs to the thread, so only the mark is left here. If
  // the exchange fails, the release below acts on a mapped slot and leaves every other state
  // alone.
  if (slot.state.compare_exchange_strong(queued, WARM_CANCELLED)) return;
  overlay_image_warm_release(ci);
}

void overlay_image_warm_release(int ci) {
  if (ci < 0 || ci >= kCacheIndexCap) return;
  ImageWarmSlot& slot = s_image_warm[ci];
  if (slot.state.load() != WARM_MAPPED) return;
  void* lib = slot.handle.exchange(nullptr);
  slot.state.store(WARM_IDLE);
  psx_overlay_posix_library_close(lib);
}

void overlay_image_warm_cancel_all(void) {
  for (int ci = 0; ci < kCacheIndexCap; ci++) overlay_image_warm_cancel(ci);
  // Makes later seeding return at once, until a reset clears it.
  s_capacity_warm_dropped = 1;
}

int overlay_image_warm_given_up(void) { return s_capacity_warm_dropped; }

int32_t overlay_image_warm_state(int ci) {
  return ci >= 0 && ci < kCacheIndexCap ? s_image_warm[ci].state.load() : WARM_IDLE;
}

void overlay_image_warm_wait_idle(void) {
  while (g_overlay_image_warm_pending.load() > 0) plat_sleep_ns(1000000ull);
}

void overlay_image_warm_reset(void) {
  // The thread must be done with the slots before they are rewritten, which can take the rest of
  // the start delay. The store after each release also clears cancelled and failed marks.
  overlay_image_warm_wait_idle();
  for (int ci = 0; ci < kCacheIndexCap; ci++) {
    overlay_image_warm_release(ci);
    s_image_warm[ci].state.store(WARM_IDLE);
  }
  s_capacity_warm_dropped = 0;
}

void overlay_image_warm_set_clock(uint64_t (*ticks_ms)(void)) { s_ticks_ms = ticks_ms != nullptr ? ticks_ms : plat_ticks_ms; }
