/*
 * Runs the launcher's host callbacks one at a time on a detached worker and turns their results
 * into model state. Starting a job fills the shared record under the lock and launches the worker,
 * which copies the record, calls the host unlocked and writes the outcome back. The per-frame poll
 * collects that outcome and then chains a prepare into a rebuild, notes the program to relaunch or
 * rolls the BIOS choice back. The remaining functions are gates that tell the setup wizard when it
 * may advance, regenerate for a new BIOS or finish.
 */
#include "launcher/launcher_model_jobs.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/launcher_model_media.h"
#include "launcher/lm_common.h"

namespace {

// The one job record shared with the worker. The worker reads its inputs and
// writes its results only under g_prep_lock, results before `done`, so a poll
// that sees `done` sees them too. `generation` tells a worker whose record
// has since been reused to drop its results.
struct PrepJob {
  // Null means that no result is waiting to be collected. The poll clears it once it has taken the
  // result, and start_job clears it when the thread cannot be started.
  LauncherModel* model;
  unsigned generation;
  char input_path[512];
  char output_path[512];
  char message[256];
  char progress_text[256];
  char zip_path[512];
  // Negative until the host reports a fraction; the poll copies only values of zero or more.
  float progress;
  int32_t kind;
  int32_t toolchain_mode;
  int32_t ok;
  int32_t done;
  // Raised by each progress report and lowered by the poll, so an old report does not overwrite a
  // status text set later.
  int32_t progress_changed;
};

// The callbacks of a job, taken from its model when the worker starts.
struct JobCallbacks {
  // The prepare callback without progress reports, used only when the one with progress is null.
  LauncherPrepareDiscFn prepare_disc_job;
  CorvaneLauncherCJobFn job;
  int (*toolchain_job)(int32_t, const char*, char*, size_t, CorvaneLauncherCProgressFn, void*);
};

PrepJob g_prep_job;
std::mutex g_prep_lock;
// The last number handed out, guarded by g_prep_lock. It is raised before use, so the first job
// gets 1 and the 0 of an empty record belongs to no worker.
unsigned g_prep_generation = 0;

// std::thread throws system_error when no thread can be created; returning false lets start_job
// undo its preparations. The thread is detached because nobody joins it, and destroying a joinable
// std::thread would end the program.
bool default_thread_start(void (*entry)(unsigned), unsigned generation) {
  try {
    std::thread(entry, generation).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

LauncherJobThreadStart g_thread_start = default_thread_start;

const char* or_default(const char* text, const char* fallback) { return text && *text ? text : fallback; }

// Handed to the host callback as its progress function. The context is the job's generation number
// and not a pointer, so a report that arrives after the record was reused is recognised and
// dropped. A null text keeps the previous one.
void prep_progress_cb(void* context, float fraction, const char* text) {
  const unsigned generation = static_cast<unsigned>(reinterpret_cast<uintptr_t>(context));
  std::lock_guard<std::mutex> lock(g_prep_lock);
  if (g_prep_job.generation != generation) return;
  g_prep_job.progress = fraction;
  if (text) lm_set_text(g_prep_job.progress_text, text);
  g_prep_job.progress_changed = 1;
}

// Body of the worker. The lock is held only for copying the inputs and for storing the results:
// the mutex is not recursive, so a host callback that reported progress while the worker held it
// would deadlock, and the poll would stall the launcher thread.
void prep_thread_main(unsigned generation) {
  PrepJob job;
  JobCallbacks fn{};
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    // The record may have been reused or detached between the thread's start and this point.
    if (g_prep_job.generation != generation || !g_prep_job.model) return;
    job = g_prep_job;
    // The model is read only inside this block. Afterwards the worker uses its own copies, so the
    // launcher thread can change the model while the job runs.
    const LauncherModel* m = job.model;
    fn.prepare_disc_job = m->prepare_disc_job;
    // A toolchain job leaves this null, because its callback has a different signature and is kept
    // separately.
    fn.job = job.kind == LAUNCHER_JOB_PREPARE      ? m->prepare_progress_job
             : job.kind == LAUNCHER_JOB_REBUILD    ? m->rebuild_job
             : job.kind == LAUNCHER_JOB_PGO        ? m->pgo_job
             : job.kind == LAUNCHER_JOB_FMV_TIMING ? m->fmv_timing_job
                                                   : nullptr;
    fn.toolchain_job = m->toolchain_job;
  }
  char output[512] = "";
  char message[256] = "";
  void* context = reinterpret_cast<void*>(static_cast<uintptr_t>(generation));
  int ok = 0;
  // Set when the needed callback is absent. Its text then becomes the message while ok stays 0, so
  // the poll reports an ordinary failure.
  const char* missing = nullptr;
  switch (job.kind) {
    case LAUNCHER_JOB_PREPARE:
      if (fn.job)
        ok = fn.job(job.input_path, output, sizeof output, message, sizeof message, prep_progress_cb, context);
      else if (fn.prepare_disc_job)
        ok = fn.prepare_disc_job(job.input_path, output, sizeof output, message, sizeof message);
      else
        missing = "No prepare callback.";
      break;
    case LAUNCHER_JOB_TOOLCHAIN:
      if (fn.toolchain_job) {
        // An empty zip path goes to the host as null, which is the case for both download modes.
        ok = fn.toolchain_job(job.toolchain_mode, job.zip_path[0] ? job.zip_path : nullptr, message, sizeof message,
                               prep_progress_cb, context);
        // This job yields no path; the text only makes the output non-empty, and the poll's
        // toolchain branch looks at ok alone.
        if (ok) lm_set_text(output, "ok");
      } else {
        missing = "No toolchain ensure callback.";
      }
      break;
    default: {
      // Indexed by job kind. Entries 0 and 2 are null because prepare and toolchain have their own
      // cases above.
      const char* names[] = {nullptr, "No rebuild callback.", nullptr, "No PGO optimize callback.",
                             "No FMV timing optimize callback."};
      if (fn.job)
        ok = fn.job(job.input_path, output, sizeof output, message, sizeof message, prep_progress_cb, context);
      else
        missing = names[job.kind];
      break;
    }
  }
  if (missing) lm_set_text(message, missing);
  std::lock_guard<std::mutex> lock(g_prep_lock);
  // A newer job may have taken the record while the callback ran; writing now would mark that job
  // as done with foreign results.
  if (g_prep_job.generation != generation) return;
  lm_set_text(g_prep_job.output_path, output);
  lm_set_text(g_prep_job.message, message);
  g_prep_job.ok = ok ? 1 : 0;
  g_prep_job.done = 1;
}

// A text from the game description wins over the built-in one unless it is null or empty.
const char* start_text(const LauncherModel* m, int kind) {
  switch (kind) {
    case LAUNCHER_JOB_PREPARE: return or_default(m->prepare_start_text, "Preparing disc image\xE2\x80\xA6");
    case LAUNCHER_JOB_REBUILD: return or_default(m->rebuild_start_text, "Building game\xE2\x80\xA6");
    case LAUNCHER_JOB_PGO:
      return or_default(m->pgo_start_text, "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6");
    case LAUNCHER_JOB_FMV_TIMING:
      return or_default(m->fmv_timing_start_text, "Regenerating sources and rebuilding\xE2\x80\xA6");
    default: return "";
  }
}

// Starts a job of the given kind; the caller has checked its callback and
// that no job runs. Status and title as given (null: the kind's start text).
void start_job(LauncherModel* m, int kind, const char* title, const char* status, int32_t toolchain_mode = 0,
               const char* zip_path = nullptr) {
  unsigned generation;
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    // Resetting the whole record also clears `done` and the old results, so the next poll cannot
    // mistake them for this job's.
    g_prep_job = PrepJob{};
    // Raising the number under the lock makes an older worker that is still running fail its check
    // from here on.
    generation = g_prep_job.generation = ++g_prep_generation;
    g_prep_job.model = m;
    g_prep_job.kind = kind;
    g_prep_job.progress = -1.0f;
    g_prep_job.toolchain_mode = toolchain_mode;
    // The job works on the model's current image, so callers must set the image before they start
    // it.
    lm_set_text(g_prep_job.input_path, m->image_path);
    lm_set_text(g_prep_job.zip_path, zip_path);
  }
  // Set before the thread starts. A worker that finishes at once simply leaves its result in the
  // record until the next poll.
  m->job_running = 1;
  m->job_progress = 0.0f;
  m->job_progress_hint = -1.0f;
  m->job_error[0] = '\0';
  lm_set_text(m->job_title, title);
  lm_set_text(m->job_status, status ? status : start_text(m, kind));
  if (!g_thread_start(prep_thread_main, generation)) {
    {
      std::lock_guard<std::mutex> lock(g_prep_lock);
      // Detaches the record, so that no poll can expect a result from a worker that never ran.
      if (g_prep_job.generation == generation) g_prep_job.model = nullptr;
    }
    m->job_running = 0;
    m->job_status[0] = '\0';
    lm_set_text(m->job_error, "Failed to start prepare thread.");
  }
}

// Does nothing without a saved path, so failure paths can call it unconditionally. The flag is
// separate from the text because an empty previous path is a valid choice. Writing the sidecars is
// left to the caller.
void restore_prev_bios(LauncherModel* m) {
  if (!m->bios_prev_saved) return;
  lm_set_text(m->settings.bios_path, m->bios_prev_path);
  m->bios_prev_saved = 0;
  m->bios_prev_path[0] = m->bios_pending_path[0] = '\0';
  launcher_model_refresh_bios_status(m);
}

// Makes the new BIOS final: with the saved path gone, a later failure has nothing to roll back to.
void forget_prev_bios(LauncherModel* m) {
  m->bios_prev_saved = 0;
  m->bios_prev_path[0] = m->bios_pending_path[0] = '\0';
  lm_persist_setup_sidecars(m);
}

bool rebuild_available(const LauncherModel* m) { return m->rebuild_job != nullptr; }
bool prepare_available(const LauncherModel* m) { return m->prepare_progress_job || m->prepare_disc_job; }

// With fewer than two discs this is true without looking at any file; otherwise each disc of the
// set must open for reading.
bool discs_ready(const LauncherModel* m) {
  return m->disc_count < 2 || launcher_model_discs_ready_count(m) == m->disc_count;
}

// Settles a rebuild, PGO or FMV timing job. The tables are indexed by job kind, hence the null
// entries for prepare and toolchain. Success needs both ok and an output path: ok with an empty
// path is treated as a failure.
void finish_build_kind(LauncherModel* m, int kind, bool ok, const char* output, const char* message) {
  static const char* const kDone[] = {nullptr, "Build complete.", nullptr, "FMV optimize complete.",
                                      "FMV timing applied."};
  static const char* const kRestart[] = {nullptr, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6", nullptr,
                                         "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6",
                                         "FMV timing applied \xE2\x80\x94 restarting\xE2\x80\xA6"};
  static const char* const kFailed[] = {nullptr, "Rebuild failed.", nullptr, "FMV optimize failed.",
                                        "FMV timing apply failed."};
  const char* done_text = kind == LAUNCHER_JOB_REBUILD ? m->rebuild_done_text
                          : kind == LAUNCHER_JOB_PGO   ? m->pgo_done_text
                                                       : m->fmv_timing_done_text;
  if (ok && *output) {
    // Must come before forget_prev_bios, whose sidecar writing also serves the folder of this new
    // program.
    lm_set_text(m->relaunch_exe, output);
    forget_prev_bios(m);
    m->wizard_files_ready = 1;
    lm_set_text(m->job_status, or_default(done_text, kDone[kind]));
    m->job_error[0] = '\0';
    if (m->relaunch_after_build) {
      lm_set_text(m->job_status, kRestart[kind]);
      m->result = 3;
    }
    return;
  }
  // The rollback comes first so that the sidecars record the previous BIOS and not the one that
  // failed.
  restore_prev_bios(m);
  lm_persist_setup_sidecars(m);
  m->job_status[0] = '\0';
  lm_set_text(m->job_error, or_default(message, kFailed[kind]));
}

// True when the prepare job chained into the rebuild.
bool finish_prepare(LauncherModel* m, bool ok, const char* output, const char* message) {
  if (ok && *output) {
    // The prepared file becomes the current image, which rereads and checks it and makes it the
    // input of a chained rebuild.
    launcher_model_set_rom(m, output);
    // The saved BIOS path is kept when chaining, because the rebuild can still fail and must then
    // be able to roll back.
    if (m->build_after_prepare && rebuild_available(m)) {
      lm_set_text(m->job_status, or_default(m->prepare_done_text, "Sources ready \xE2\x80\x94 starting build\xE2\x80\xA6"));
      start_job(m, LAUNCHER_JOB_REBUILD, "", "Building game\xE2\x80\xA6");
      return true;
    }
    forget_prev_bios(m);
    m->wizard_files_ready = 1;
    lm_set_text(m->job_status, or_default(m->prepare_done_text, "Disc ready."));
    return false;
  }
  restore_prev_bios(m);
  lm_persist_setup_sidecars(m);
  m->job_status[0] = '\0';
  lm_set_text(m->job_error, or_default(message, "Disc prepare failed."));
  return false;
}

// Checks again what the request checked, since a job may have started or the image may have gone
// while the dialog was open.
void start_confirmed(LauncherModel* m, int kind, CorvaneLauncherCJobFn fn, const char* title, const char* no_image) {
  if (m->job_running || !fn) return;
  if (!m->image_set) {
    lm_set_text(m->job_error, no_image);
    return;
  }
  start_job(m, kind, title, nullptr);
}

}  // namespace

void launcher_jobs_set_thread_start(LauncherJobThreadStart start) {
  g_thread_start = start ? start : default_thread_start;
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
  if (!m || m->job_running || !prepare_available(m) || !path || !*path) return;
  // Setting the image reads and checks the file again, so it is skipped when the path is
  // unchanged.
  if (std::strcmp(path, m->image_path) != 0) launcher_model_set_rom(m, path);
  lm_persist_setup_sidecars(m);
  start_job(m, LAUNCHER_JOB_PREPARE, "", nullptr);
}

void launcher_model_start_rebuild(LauncherModel* m) {
  if (!m || m->job_running || !rebuild_available(m)) return;
  if (!m->image_set) {
    lm_set_text(m->job_error, "Select a ROM before rebuilding.");
    return;
  }
  start_job(m, LAUNCHER_JOB_REBUILD, "", nullptr);
}

// Only opens the prompt; the job starts when the prompt is accepted.
void launcher_model_request_pgo_optimize(LauncherModel* m) {
  if (m && !m->job_running && m->pgo_job) m->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
  if (m) m->pgo_confirm_open = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
  // The prompt closes in any case; a missing image is reported through job_error.
  if (!m) return;
  m->pgo_confirm_open = 0;
  start_confirmed(m, LAUNCHER_JOB_PGO, m->pgo_job, "Optimize FMV Playback",
                  "Select a disc image before optimizing FMV.");
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
  if (m && !m->job_running && m->fmv_timing_job) m->fmv_timing_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
  if (m) m->fmv_timing_confirm_open = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
  if (!m) return;
  m->fmv_timing_confirm_open = 0;
  start_confirmed(m, LAUNCHER_JOB_FMV_TIMING, m->fmv_timing_job, "Apply FMV Timing Opt",
                  "Select a disc image before applying FMV timing.");
}

// Tells whether the wizard may leave or start the toolchain step. For example, with tools
// installed, an update available, no automatic download and no zip the answer is 0; after
// launcher_model_skip_toolchain_update it is 1.
int launcher_model_can_advance_toolchain(const LauncherModel* m) {
  if (!m) return 0;
  if (!m->toolchain_step) return 1;
  if (m->job_running) return 0;
  const bool update_wanted = m->toolchain_update_available && !m->toolchain_keep_current;
  if (m->toolchain_installed && !update_wanted) return 1;
  return m->toolchain_auto_download || m->toolchain_zip[0] ? 1 : 0;
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
  if (!m || !m->toolchain_installed || !m->toolchain_update_available) return;
  // The update stays marked as available; this flag only stops it from being wanted.
  m->toolchain_keep_current = 1;
  m->toolchain_ok = 1;
  lm_set_text(m->job_status, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
}

void launcher_model_start_ensure_toolchain(LauncherModel* m) {
  if (!m || m->job_running) return;
  if (!m->toolchain_step) {
    m->toolchain_installed = 1;
    m->toolchain_ok = 1;
    return;
  }
  const bool update_wanted = m->toolchain_update_available && !m->toolchain_keep_current;
  // When the model has no record of an installation the host is asked, and a toolchain it finds is
  // noted below.
  const bool installed = m->toolchain_installed || (m->toolchain_present && m->toolchain_present());
  if (installed && !update_wanted) {
    lm_set_text(m->job_status, "Using existing portable toolchain.");
    m->toolchain_installed = 1;
    m->toolchain_ok = 1;
    return;
  }
  if (!m->toolchain_job) {
    lm_set_text(m->job_error, "Toolchain install is not available in this build.");
    return;
  }
  // Automatic download wins over a chosen zip. Mode 2 fetches an update, mode 1 a first
  // installation, and mode 0 installs from the zip and is the only one that passes a path.
  if (m->toolchain_auto_download) {
    if (update_wanted)
      start_job(m, LAUNCHER_JOB_TOOLCHAIN, "Updating build tools\xE2\x80\xA6", "Downloading toolchain update\xE2\x80\xA6", 2);
    else
      start_job(m, LAUNCHER_JOB_TOOLCHAIN, "Installing build tools\xE2\x80\xA6",
                "Downloading portable cmake/clang\xE2\x80\xA6", 1);
  } else if (m->toolchain_zip[0]) {
    start_job(m, LAUNCHER_JOB_TOOLCHAIN, "Installing build tools\xE2\x80\xA6", "Installing toolchain from zip\xE2\x80\xA6",
              0, m->toolchain_zip);
  } else {
    lm_set_text(m->job_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  }
}

void launcher_model_poll_prepare_disc(LauncherModel* m) {
  if (!m || !m->job_running) return;
  // A sweep for the bar that says nothing about real progress: at 0.02 a call it wraps after about
  // 50 calls. The fraction reported by the host goes to job_progress_hint.
  m->job_progress += 0.02f;
  if (m->job_progress > 1.0f) m->job_progress = 0.0f;
  int ok, kind;
  char output[512], message[256];
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    if (g_prep_job.model != m) return;
    // Handled before `done`, so a last report made just before the end is still taken.
    if (g_prep_job.progress_changed) {
      if (g_prep_job.progress >= 0.0f) m->job_progress_hint = g_prep_job.progress;
      if (g_prep_job.progress_text[0]) lm_set_text(m->job_status, g_prep_job.progress_text);
      g_prep_job.progress_changed = 0;
    }
    if (!g_prep_job.done) return;
    ok = g_prep_job.ok;
    kind = g_prep_job.kind;
    lm_set_text(output, g_prep_job.output_path);
    lm_set_text(message, g_prep_job.message);
    // Releases the record, so the result is taken once.
    g_prep_job.model = nullptr;
  }
  // Must be cleared before the finish functions run: a chained rebuild sets it again, and clearing
  // it afterwards would leave that job unpolled.
  m->job_running = 0;
  m->job_progress_hint = -1.0f;
  if (kind == LAUNCHER_JOB_TOOLCHAIN) {
    m->job_title[0] = '\0';
    if (ok) {
      m->toolchain_installed = 1;
      m->toolchain_update_available = 0;
      m->toolchain_keep_current = 0;
      m->toolchain_ok = 1;
      m->job_error[0] = '\0';
      lm_set_text(m->job_status, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
    } else {
      m->job_status[0] = '\0';
      lm_set_text(m->job_error, or_default(message, "Toolchain install failed."));
    }
    return;
  }
  if (kind == LAUNCHER_JOB_PREPARE) {
    // A rebuild now runs, so the wizard is left alone until its own result arrives.
    if (finish_prepare(m, ok, output, message)) return;
  } else {
    finish_build_kind(m, kind, ok, output, message);
  }
  if (!(ok && *output)) {
    // After a failure the user returns to the wizard if the flow began there or the wizard has a
    // files step, placed past the toolchain step.
    if (m->bios_confirm_from_wizard || m->wizard_files_step) {
      m->wizard_open = 1;
      m->toolchain_ok = 1;
    }
    m->bios_confirm_from_wizard = 0;
  }
}

int launcher_model_setup_media_confirm_only(const LauncherModel* m) {
  return m && m->setup_wizard && !m->wizard_files_step && prepare_available(m) ? 1 : 0;
}

int launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
  return m && m->setup_wizard && m->bios_selectable && m->bios_needs_regen ? 1 : 0;
}

// Null has two meanings: nothing needs regenerating, or nothing stands in the way.
// launcher_model_can_start_bios_regen repeats the first conditions to tell them apart.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
  if (!m || !m->setup_wizard || !m->bios_selectable || !m->settings.bios_path[0] || !m->bios_needs_regen)
    return nullptr;
  if (m->job_running) return "Wait for the current job to finish";
  if (!prepare_available(m)) return "Generate is unavailable (project/SDK not found)";
  if (!m->image_set || !lm_image_size_known(m)) return "Select a disc image first";
  if (!discs_ready(m)) return "Locate every disc of the set first";
  // 0 is the cleared value of an image nobody has checked, and 3 is what verify_disc sets when a
  // verifier did not vouch for it.
  if (m->disc_verify.verdict == 0 || m->disc_verify.verdict == 3) return "Disc image not accepted";
  return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel* m) {
  return m && m->setup_wizard && m->bios_selectable && m->settings.bios_path[0] && m->bios_needs_regen &&
                 !launcher_model_setup_bios_regen_blocker(m)
             ? 1
             : 0;
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
  if (!launcher_model_can_start_bios_regen(m)) return;
  // Noted before the wizard is closed by lm_bios_kick_generate, so that a failure can reopen it.
  if (m->wizard_open) m->bios_confirm_from_wizard = 1;
  if (!m->job_running) lm_bios_kick_generate(m);
}

void launcher_model_bios_play_generate(LauncherModel* m) {
  if (!m || m->job_running) return;
  m->bios_play_prompt_open = 0;
  // Without the setup wizard no regeneration is started, and a BIOS choice still waiting for one
  // is rolled back.
  if (m->setup_wizard)
    lm_bios_kick_generate(m);
  else
    restore_prev_bios(m);
}

int launcher_model_can_finish_setup(const LauncherModel* m) {
  if (!m || m->job_running || !m->image_set) return 0;
  if (m->bios_selectable && !m->bios_ok) return 0;
  if (!discs_ready(m)) return 0;
  // With a files step, a prepare or build must have succeeded in this run.
  if (m->wizard_files_step && !m->wizard_files_ready) return 0;
  if (lm_disc_media(m)) {
    if (!lm_disc_verdict_accepted(m)) return 0;
    // Stricter than for playing alone: an accepted disc still holds up the setup when netplay is
    // offered and the disc does not qualify for it.
    if (m->netplay_offered && !m->disc_verify.netplay_ok) return 0;
  }
  return 1;
}

void launcher_model_finish_setup(LauncherModel* m) {
  if (!launcher_model_can_finish_setup(m)) return;
  m->wizard_open = 0;
  m->job_status[0] = m->job_error[0] = '\0';
}

void lm_bios_kick_generate(LauncherModel* m) {
  if (!m) return;
  m->wizard_open = 0;
  m->bios_confirm_open = 0;
  m->bios_play_prompt_open = 0;
  // Asks the host afresh and ignores toolchain_installed; without the callback the tools count as
  // absent.
  if (m->toolchain_step && !(m->toolchain_present && m->toolchain_present())) {
    if (m->bios_confirm_from_wizard || m->wizard_files_step) {
      m->wizard_open = 1;
      // Sends the wizard back to the toolchain step. The new BIOS and the saved previous one both
      // stay, so the flow can go on once the tools are there.
      m->toolchain_ok = 0;
    } else {
      restore_prev_bios(m);
    }
    return;
  }
  // The image is already set and checked, so the job starts directly and not through
  // launcher_model_start_prepare_disc.
  if (m->image_set && prepare_available(m)) {
    lm_persist_setup_sidecars(m);
    start_job(m, LAUNCHER_JOB_PREPARE, "", nullptr);
    return;
  }
  // With no image or no way to prepare one, the BIOS is rolled back and the wizard reopens past
  // the toolchain step.
  restore_prev_bios(m);
  m->wizard_open = 1;
  m->toolchain_ok = 1;
}
