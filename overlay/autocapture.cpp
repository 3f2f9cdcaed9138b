/*
 * Samples counters of interpreted RAM code once per interval and, when they rose enough, hands a
 * snapshot to a low-priority writer thread. The tick is a state machine that does one step per
 * call: join a finished write, retry a failed one, repeat a pending provider request, or else
 * sample. Earlier steps block later ones, so there is at most one job and one pending signature at
 * a time. The job passes between threads through s_autocap_write_state, and the main thread frees
 * it only after joining the writer.
 */
#include "overlay/autocapture.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "core/code_tracking.h"
#include "core/dirty_ram_interp.h"
#include "core/machine_ports.h"
#include "overlay/code_provider.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_capture_commit.h"
#include "overlay/overlay_capture_internal.h"
#include "overlay/overlay_capture_snapshot.h"
#include "platform/clock.h"

namespace {

// Pressure over one sample interval that is worth a snapshot.
constexpr uint64_t kPressureDispatches = 128;
// Reaching either limit is enough: 127 dispatches with 100000 instructions still count as
// pressure.
constexpr uint64_t kPressureInsns = 100000;
// A sample at most every 120 frames unless 2 s pass first.
constexpr uint64_t kSampleFrames = 120;
constexpr uint64_t kSampleMs = 2000;
// Snapshots at least 300 frames or 5 s apart (times the back-off factor).
constexpr uint64_t kSnapshotFrames = 300;
constexpr uint64_t kSnapshotMs = 5000;
// At this factor snapshots are 64 × 300 = 19200 frames or 320 s apart, whichever passes first.
constexpr uint32_t kMaxBackoff = 64;

enum Gate { kGateNone, kGateWriteJoin, kGateWriteRetry, kGateProviderPending, kGateDisabled, kGateWriteBusy,
            kGateInterval };

// The main thread moves kIdle to kWriting, the writer moves kWriting to kFinished, and the main
// thread returns to kIdle after the join or when no thread could be started.
enum WriteState { kIdle = 0, kWriting = 1, kFinished = 2 };

// With a frame count stuck at 0, sampling and snapshot spacing depend on the clock alone.
uint64_t frame_zero(void) { return 0; }
int cd_loading_probe(void) { return g_psx_machine_ports.cdrom_load_in_progress(); }
const AutocaptureInputs kDefaultInputs = {frame_zero, plat_ticks_ms, cd_loading_probe, overlay_candidate_valid_count,
                                          code_provider_active};
AutocaptureInputs s_in = kDefaultInputs;

int s_autocap_enabled = 0;
std::atomic<int> s_autocap_write_state{kIdle};
// Set from the snapshot until its write succeeds, shutdown frees it or the exit path takes it; a
// failed write leaves it here for the retry.
CaptureSnapshot* s_autocap_write_job = nullptr;
pthread_t s_autocap_write_thread;
// Tells whether s_autocap_write_thread names a thread still to be joined; pthread_t has no null
// value, and joining twice is undefined.
bool s_autocap_thread_live = false;
int s_autocap_gate_hit = kGateNone;
uint64_t s_autocap_last_check = 0, s_autocap_last_check_ms = 0;
uint64_t s_autocap_last_sample_ms = 0;
uint64_t s_autocap_last_disp = 0, s_autocap_last_insns = 0;
uint64_t s_autocap_last_delta = 0, s_autocap_last_insns_delta = 0;
uint64_t s_autocap_next_ok = 0, s_autocap_next_ok_ms = 0;
// Signature of a written snapshot that the provider has not accepted yet; 0 means none, which
// works because a write result of 0 means failure.
uint64_t s_autocap_provider_sig_pending = 0;
uint64_t s_autocap_provider_retry_frame = 0;
uint32_t s_autocap_provider_attempts = 0;
// Signature and candidate count at the last accepted request. A pending signature is never 0, so
// the first request cannot look like a repeat.
uint64_t s_autocap_sig_at_req = 0;
int32_t s_autocap_reg_at_req = -1;
uint32_t s_autocap_backoff = 1;
uint32_t s_autocap_futile = 0;
uint32_t s_autocap_triggers = 0;

// After the n-th failure: 6 × n frames, at most 60.
uint64_t retry_spacing(uint32_t failures) { return failures >= 10 ? 60 : 6ull * failures; }

void* autocap_write_thread_main(void* arg) {
  // Linux applies this to the single thread when given a thread id, so the rest of the process
  // keeps its priority.
  setpriority(PRIO_PROCESS, (id_t)gettid(), 10);  // below the game's threads
  CaptureSnapshot* job = static_cast<CaptureSnapshot*>(arg);
  job->result = write_and_commit_snapshot(job->ram, job->dispatch_bits, job->exec_bits, job->page_bits, "autocap",
                                          job->generation);
  // Must stay the last step: once the main thread sees kFinished it joins and reads job->result.
  s_autocap_write_state.store(kFinished);
  return nullptr;
}

// Starts the writer on the job (state 1); false when no thread could start.
bool start_writer(void) {
  s_autocap_write_job->result = 0;
  // Set before the thread exists. Stored afterwards, it could overwrite the kFinished of a quick
  // writer, and the tick would wait for ever.
  s_autocap_write_state.store(kWriting);
  if (pthread_create(&s_autocap_write_thread, nullptr, autocap_write_thread_main, s_autocap_write_job) != 0) {
    s_autocap_write_state.store(kIdle);
    return false;
  }
  pthread_setname_np(s_autocap_write_thread, "overlay-capture");  // 15 characters at most
  s_autocap_thread_live = true;
  return true;
}

void join_writer(void) {
  if (!s_autocap_thread_live) return;
  pthread_join(s_autocap_write_thread, nullptr);
  s_autocap_thread_live = false;
}

// Keeps the job and sets when it is due again: a third failure at frame 1000 gives 1000 + 18 =
// 1018.
void job_failed(uint64_t frame) {
  s_autocap_write_job->retries++;
  s_autocap_write_job->retry_frame = frame + retry_spacing(s_autocap_write_job->retries);
}

void clear_pending(void) {
  s_autocap_provider_sig_pending = 0;
  s_autocap_provider_retry_frame = 0;
  s_autocap_provider_attempts = 0;
}

// Sends the pending signature's request once it is due. A busy provider costs no attempt, a
// refusal lengthens the delay, and acceptance or a repeat clears the pending state so that
// sampling can go on.
void autocap_provider_request_try(const CodeProvider* provider, uint64_t frame) {
  if (s_autocap_provider_sig_pending == 0 || frame < s_autocap_provider_retry_frame) return;
  if (provider != nullptr && provider->busy != nullptr && provider->busy()) return;
  // Read before the request, so candidates registered from then on count as a change at the next
  // comparison.
  const int count = s_in.registered_count();
  if (s_autocap_provider_sig_pending == s_autocap_sig_at_req && count == s_autocap_reg_at_req) {
    // Compiling the same snapshot again could bring nothing new.
    s_autocap_futile++;
    // The first repeat raises the factor from 1 to 2, putting the next snapshot 600 frames or 10 s
    // away; an accepted request sets it back to 1.
    if (s_autocap_backoff < kMaxBackoff) s_autocap_backoff *= 2;
    s_autocap_next_ok = frame + s_autocap_backoff * kSnapshotFrames;
    s_autocap_next_ok_ms = s_in.now_ms() + s_autocap_backoff * kSnapshotMs;
    clear_pending();
    return;
  }
  const int accepted = provider != nullptr && provider->request != nullptr ? provider->request() : 0;
  if (accepted) {
    s_autocap_triggers++;
    s_autocap_backoff = 1;
    s_autocap_sig_at_req = s_autocap_provider_sig_pending;
    s_autocap_reg_at_req = count;
    clear_pending();
  } else {
    s_autocap_provider_attempts++;
    s_autocap_provider_retry_frame = frame + retry_spacing(s_autocap_provider_attempts);
  }
}

// A finished write joined: a failure keeps the job for a retry, a success
// hands its signature to the provider.
void join_finished(uint64_t frame) {
  s_autocap_gate_hit = kGateWriteJoin;
  join_writer();
  s_autocap_write_state.store(kIdle);
  CaptureSnapshot* job = s_autocap_write_job;
  if (job == nullptr) return;
  if (job->result == 0) {
    job_failed(frame);
    return;
  }
  // Makes the request due in this same tick. The signature is copied out of the job before the job
  // is freed below.
  s_autocap_provider_retry_frame = frame;
  s_autocap_provider_sig_pending = job->result;
  s_autocap_provider_attempts = 0;
  s_autocap_write_job = nullptr;
  autocap_provider_request_try(s_in.provider(), frame);
  capture_snapshot_free(job);
}

void take_snapshot(uint64_t frame, uint64_t now) {
  // Set before the job is created, so a failed allocation or thread start is spaced out too and
  // not tried again at the next sample.
  s_autocap_next_ok_ms = now + kSnapshotMs;
  s_autocap_next_ok = frame + kSnapshotFrames;
  CaptureSnapshot* job = capture_snapshot_create(0, kCaptureRamBytes);
  if (job == nullptr) return;
  s_autocap_write_job = job;
  // On failure the bitmaps below stay as they are, so the next snapshot still shows the code that
  // ran up to now.
  if (!start_writer()) {
    s_autocap_write_job = nullptr;
    capture_snapshot_free(job);
    return;
  }
  // The next snapshot shows only code that runs from now on.
  std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
  std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
  std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
  g_dirty_ram_exec_known_end = 0;
}

}  // namespace

// Replaces the whole set: a null entry goes back to its default even if an earlier call had
// installed something else, and a null pointer restores all five.
void overlay_autocapture_set_inputs(const AutocaptureInputs* inputs) {
  const AutocaptureInputs none = {};
  const AutocaptureInputs& in = inputs != nullptr ? *inputs : none;
  s_in.frame = in.frame != nullptr ? in.frame : kDefaultInputs.frame;
  s_in.now_ms = in.now_ms != nullptr ? in.now_ms : kDefaultInputs.now_ms;
  s_in.cd_loading = in.cd_loading != nullptr ? in.cd_loading : kDefaultInputs.cd_loading;
  s_in.registered_count = in.registered_count != nullptr ? in.registered_count : kDefaultInputs.registered_count;
  s_in.provider = in.provider != nullptr ? in.provider : kDefaultInputs.provider;
}

// Switching off stops new samples only; a write or request already under way is still carried
// through, since the tick handles those before it looks at this flag.
void overlay_autocapture_set_enabled(int on) { s_autocap_enabled = on != 0; }

void overlay_autocapture_tick(void) {
  const uint64_t frame = s_in.frame();
  if (s_autocap_write_state.load() == kFinished) {
    join_finished(frame);
    return;
  }
  if (s_autocap_write_job != nullptr) {
    s_autocap_gate_hit = kGateWriteRetry;
    // While the writer runs the tick ends here, so nothing is sampled until the job is done.
    if (s_autocap_write_state.load() != kIdle || frame < s_autocap_write_job->retry_frame) return;
    join_writer();
    if (!start_writer()) job_failed(frame);
    return;
  }
  if (s_autocap_provider_sig_pending != 0) {
    s_autocap_gate_hit = kGateProviderPending;
    autocap_provider_request_try(s_in.provider(), frame);
    return;
  }
  if (!s_autocap_enabled || !capture_is_active()) {
    s_autocap_gate_hit = kGateDisabled;
    return;
  }
  if (s_autocap_write_state.load() != kIdle) {
    s_autocap_gate_hit = kGateWriteBusy;
    return;
  }
  const uint64_t now = s_in.now_ms();
  // A frame counter or clock that went backwards counts as no time passed instead of wrapping to a
  // huge interval.
  const uint64_t frames_since = frame >= s_autocap_last_check ? frame - s_autocap_last_check : 0;
  const uint64_t ms_since = now >= s_autocap_last_check_ms ? now - s_autocap_last_check_ms : 0;
  if (frames_since < kSampleFrames && ms_since < kSampleMs) {
    s_autocap_gate_hit = kGateInterval;
    return;
  }
  // The baselines move on at every sample, even one that leads to no snapshot, so pressure must
  // build up within one interval: 100 dispatches in each of two samples never reach 128.
  s_autocap_last_check = frame;
  s_autocap_last_check_ms = now;
  s_autocap_last_sample_ms = now;
  s_autocap_gate_hit = kGateNone;
  s_autocap_last_delta = g_dirty_window_dispatches - s_autocap_last_disp;
  s_autocap_last_insns_delta = g_dirty_ram_insns_run - s_autocap_last_insns;
  s_autocap_last_disp = g_dirty_window_dispatches;
  s_autocap_last_insns = g_dirty_ram_insns_run;

  if (s_autocap_last_delta < kPressureDispatches && s_autocap_last_insns_delta < kPressureInsns) return;
  const CodeProvider* provider = s_in.provider();
  // Loading or a busy provider drops this sample's pressure; the next chance comes a full interval
  // later.
  if (s_in.cd_loading() || (provider != nullptr && provider->busy != nullptr && provider->busy())) return;
  // Either limit passing is enough, so a stalled frame counter cannot hold snapshots back for
  // good.
  if (frame < s_autocap_next_ok && now < s_autocap_next_ok_ms) return;
  take_snapshot(frame, now);
}

void overlay_autocapture_shutdown(void) {
  // An idle state with a job still set means a failed write waiting for its retry; that job is
  // kept for autocapture_take_job_at_exit.
  if (s_autocap_write_state.load() == kIdle) return;
  join_writer();
  // Only after the join, since the writer reads the job until it ends. The result of this write is
  // not passed to the provider.
  capture_snapshot_free(s_autocap_write_job);
  s_autocap_write_job = nullptr;
  s_autocap_write_state.store(kIdle);
}

// Waits for a running write and hands the job to the caller, who then owns it and must free it.
CaptureSnapshot* autocapture_take_job_at_exit(void) {
  if (s_autocap_write_job == nullptr) return nullptr;
  join_writer();
  CaptureSnapshot* job = s_autocap_write_job;
  s_autocap_write_job = nullptr;
  s_autocap_write_state.store(kIdle);
  return job;
}

void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* last_delta) {
  if (enabled) *enabled = s_autocap_enabled;
  if (triggers) *triggers = s_autocap_triggers;
  if (last_delta) *last_delta = s_autocap_last_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_autocap_last_insns_delta; }

void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile) {
  if (backoff) *backoff = s_autocap_backoff;
  if (futile) *futile = s_autocap_futile;
}

// job_pending is 1 during the write as well as while waiting for a retry; write_state tells the
// two apart.
void overlay_autocapture_get_gates(int* capture_active, int* write_state, int* job_pending, uint32_t* job_retries,
                                   int* provider_pending, uint32_t* provider_attempts) {
  if (capture_active) *capture_active = capture_is_active();
  if (write_state) *write_state = s_autocap_write_state.load();
  if (job_pending) *job_pending = s_autocap_write_job != nullptr ? 1 : 0;
  if (job_retries) *job_retries = s_autocap_write_job != nullptr ? s_autocap_write_job->retries : 0;
  if (provider_pending) *provider_pending = s_autocap_provider_sig_pending != 0 ? 1 : 0;
  if (provider_attempts) *provider_attempts = s_autocap_provider_attempts;
}

const char* overlay_autocapture_gate_name(void) {
  switch (s_autocap_gate_hit) {
    case kGateWriteJoin: return "write-join";
    case kGateWriteRetry: return "write-retry";
    case kGateProviderPending: return "provider-pending";
    case kGateDisabled: return "disabled";
    case kGateWriteBusy: return "write-busy";
    case kGateInterval: return "interval";
    // "none" means the tick got as far as a sample, whether or not the later pressure, load, busy
    // and spacing tests let a snapshot through.
    default: return "none";
  }
}

uint64_t overlay_autocapture_ms_since_sample(void) {
  if (s_autocap_last_sample_ms == 0) return 0;
  const uint64_t now = s_in.now_ms();
  return now >= s_autocap_last_sample_ms ? now - s_autocap_last_sample_ms : 0;
}

void autocapture_reset_for_tests(void) {
  // Shutdown deals with a running or finished write, the next line with a job waiting for its
  // retry. Inputs installed earlier stay in place.
  overlay_autocapture_shutdown();
  capture_snapshot_free(autocapture_take_job_at_exit());
  s_autocap_enabled = 0;
  s_autocap_gate_hit = kGateNone;
  s_autocap_last_check = s_autocap_last_check_ms = s_autocap_last_sample_ms = 0;
  s_autocap_last_disp = s_autocap_last_insns = 0;
  s_autocap_last_delta = s_autocap_last_insns_delta = 0;
  s_autocap_next_ok = s_autocap_next_ok_ms = 0;
  clear_pending();
  s_autocap_sig_at_req = 0;
  s_autocap_reg_at_req = -1;
  s_autocap_backoff = 1;
  s_autocap_futile = 0;
  s_autocap_triggers = 0;
}
