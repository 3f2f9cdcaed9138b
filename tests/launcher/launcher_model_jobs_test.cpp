// Background jobs of the launcher model with fake host callbacks that hold on
// a condition variable until the test lets them go on, and the setup gates.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_model_jobs.h"
#include "launcher/launcher_model_media.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// The fake jobs' steps: a job reaching step n waits until the test releases n.
struct Gate {
  // Guards both counters. One condition variable serves the worker and the test, so wakeups go to
  // all waiters and each wait rechecks its own predicate.
  std::mutex mu;
  std::condition_variable cv;
  int reached = 0;
  int released = 0;

  // Announces the step before waiting, so the test can tell that everything the job did up to here
  // is finished. Returns at once if the step was released beforehand.
  void hold(int n) {
    std::unique_lock<std::mutex> lock(mu);
    reached = n;
    cv.notify_all();
    cv.wait(lock, [&] { return released >= n; });
  }
  void wait_reached(int n) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return reached >= n; });
  }
  // Releases are cumulative because hold() compares with >=: release(2) lets steps 1 and 2 both
  // pass.
  void release(int n) {
    std::lock_guard<std::mutex> lock(mu);
    released = n;
    cv.notify_all();
  }
  // Wakes nobody, so it belongs before a test's workers start, as in SetUp, and not while one is
  // waiting.
  void reset() {
    std::lock_guard<std::mutex> lock(mu);
    reached = released = 0;
  }
};

// The fakes are plain function pointers with no fixture to reach, so their state is global and
// SetUp has to reset it. The tests read the counters only once the worker is held at the gate or
// joined.
Gate g_gate;
int g_prepare_calls = 0;
int g_rebuild_calls = 0;
std::string g_prepare_output;
std::string g_rebuild_input;

// Reports a quarter, holds; reports a negative fraction, holds; then ends
// with the output the test chose.
int fake_prepare(const char*, char* output, size_t output_size, char* message, size_t message_size,
                 CorvaneLauncherCProgressFn progress, void* context) {
  ++g_prepare_calls;
  progress(context, 0.25f, "Quarter done");
  g_gate.hold(1);
  progress(context, -1.0f, "Still going");
  g_gate.hold(2);
  // An empty chosen output means failure: the fake writes the message "bad disc" and returns 0.
  // Any other text is handed over as the output path with a return of 1.
  std::snprintf(output, output_size, "%s", g_prepare_output.c_str());
  std::snprintf(message, message_size, "%s", g_prepare_output.empty() ? "bad disc" : "");
  return g_prepare_output.empty() ? 0 : 1;
}

int fake_rebuild(const char* input, char* output, size_t output_size, char*, size_t, CorvaneLauncherCProgressFn,
                 void*) {
  ++g_rebuild_calls;
  // Copied into a string, so the test can still compare it after the job has ended.
  g_rebuild_input = input;
  // Step 3 comes after the prepare job's 1 and 2, so release(2) lets a prepare run to its end
  // while a following rebuild still stops here.
  g_gate.hold(3);
  std::snprintf(output, output_size, "%s", "/opt/game/kestrom-rebuilt");
  return 1;
}

// A thread starter that lets the test decide when the worker runs, and one
// that fails from its n-th call on.
void (*g_deferred_entry)(unsigned) = nullptr;
unsigned g_deferred_generation = 0;
// Reports success without starting anything. The model takes the job as running, and the test
// later runs the saved entry with the saved generation itself.
bool deferred_start(void (*entry)(unsigned), unsigned generation) {
  g_deferred_entry = entry;
  g_deferred_generation = generation;
  return true;
}
// The workers started for a test, joined by the polls that wait for them, so
// no wait depends on how fast the machine is.
std::vector<std::thread> g_started;
bool recording_start(void (*entry)(unsigned), unsigned generation) {
  g_started.emplace_back(entry, generation);
  return true;
}
// Blocks until each worker returns, so it must not be called while one is held at an unreleased
// step; the test would hang.
void join_started() {
  for (std::thread& worker : g_started)
    if (worker.joinable()) worker.join();
  // Safe to drop the handles only after joining, since destroying a joinable std::thread
  // terminates the program.
  g_started.clear();
}
int g_starts_before_failure = 0;
bool failing_start(void (*entry)(unsigned), unsigned generation) {
  // The decrement happens after the comparison. Set to 1, the first call sees 1 and starts its
  // worker, the second sees 0 and fails, and later calls see negative values and fail too.
  if (g_starts_before_failure-- <= 0) return false;
  return recording_start(entry, generation);
}

class LauncherJobs : public testing::Test {
 protected:
  void SetUp() override {
    g_gate.reset();
    g_prepare_calls = g_rebuild_calls = 0;
    g_prepare_output.clear();
    cwd_ = fs::current_path();
    // The working directory belongs to the whole process, which is why the old one is saved first
    // and put back in TearDown.
    fs::current_path(dir_.path());  // sidecars land here
    disc_ = dir_.file("game.cue");
    ASSERT_TRUE(kestrom_write_file(disc_, std::string(64, 'c')));
    model_ = std::make_unique<LauncherModel>();
    model_->profile = &kSystemProfilePsx;
    model_->disc_selected = -1;
    model_->setup_wizard = 1;
    model_->prepare_progress_job = fake_prepare;
    // Has to be in place before any job starts, so that every worker's handle is recorded and can
    // be joined.
    launcher_jobs_set_thread_start(recording_start);
  }
  void TearDown() override {
    // Comes before the join: after a failed assertion a worker may still be held, and joining it
    // would never finish. 1000 lies above every step used by the fakes.
    g_gate.release(1000);
    join_started();
    launcher_jobs_set_thread_start(nullptr);
    // Leaves the temporary directory before the dir_ member is destroyed, which happens after
    // TearDown.
    fs::current_path(cwd_);
    std::error_code ec;
    const fs::path exe_dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    // Files written beside the executable are outside the temporary directory, so they are removed
    // by name to keep them from reaching the next test. The error code overload lets absent files
    // pass without an exception.
    for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"}) fs::remove(exe_dir / name, ec);
  }

  // Polls, as the frame loop does, until done() holds: each round waits for
  // the workers started so far (none of them is held) and polls once.
  template <typename Done>
  void poll_until(Done done) {
    // Joining first means a finished worker's result is there for the poll. That poll may start
    // another worker, which the next round joins. After eight rounds it gives up silently and
    // leaves the failure to the caller's checks. The condition is tested before each round, so
    // once it holds no further worker is joined.
    for (int i = 0; i < 8 && !done(); ++i) {
      join_started();
      launcher_model_poll_prepare_disc(model_.get());
    }
  }
  void poll_until_idle() {
    poll_until([&] { return !model_->job_running; });
  }

  TempDir dir_;
  fs::path cwd_;
  std::string disc_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(LauncherJobs, ProgressHintsAndASecondStartWhileOneRuns) {
  LauncherModel* m = model_.get();
  launcher_model_start_prepare_disc(m, disc_.c_str());
  ASSERT_EQ(m->job_running, 1);
  EXPECT_STREQ(m->image_path, disc_.c_str());
  EXPECT_STREQ(m->job_status, "Preparing disc image\xE2\x80\xA6");
  EXPECT_TRUE(fs::exists(fs::read_symlink("/proc/self/exe").parent_path() / "rom.cfg"));

  // The fake reports before it holds, so once step 1 is reached the quarter is certain to be there
  // for the next poll.
  g_gate.wait_reached(1);
  launcher_model_poll_prepare_disc(m);
  EXPECT_FLOAT_EQ(m->job_progress_hint, 0.25f);
  EXPECT_STREQ(m->job_status, "Quarter done");
  // One poll moves the displayed progress only to 0.02 although the hint is 0.25; the hint is not
  // copied straight into it.
  EXPECT_FLOAT_EQ(m->job_progress, 0.02f);

  // A second start, of any kind, is ignored while the job runs.
  m->rebuild_job = fake_rebuild;
  // The rebuild callback was set just above, so the refusal of both starts comes from the running
  // job and not from a missing callback.
  launcher_model_start_prepare_disc(m, disc_.c_str());
  launcher_model_start_rebuild(m);
  EXPECT_EQ(g_prepare_calls, 1);

  // Lets the worker go only as far as step 2, past its negative report, so that the job is still
  // running when polled.
  g_gate.release(1);
  g_gate.wait_reached(2);
  launcher_model_poll_prepare_disc(m);
  EXPECT_FLOAT_EQ(m->job_progress_hint, 0.25f);  // the negative report keeps it
  EXPECT_STREQ(m->job_status, "Still going");
  EXPECT_EQ(m->job_running, 1);

  g_gate.release(2);  // ends with no output: a failure with the job's message
  poll_until_idle();
  EXPECT_EQ(m->job_running, 0);
  EXPECT_STREQ(m->job_error, "bad disc");
  EXPECT_STREQ(m->job_status, "");
  EXPECT_FLOAT_EQ(m->job_progress_hint, -1.0f);
  EXPECT_EQ(g_prepare_calls, 1);
  EXPECT_EQ(g_rebuild_calls, 0);
}

TEST_F(LauncherJobs, APreparedDiscStartsTheRebuildInTheSamePoll) {
  LauncherModel* m = model_.get();
  m->rebuild_job = fake_rebuild;
  m->build_after_prepare = 1;
  m->relaunch_after_build = 1;
  const std::string prepared = dir_.file("prepared.cue");
  ASSERT_TRUE(kestrom_write_file(prepared, std::string(32, 'p')));
  g_prepare_output = prepared;
  // Released before the start, so the prepare job passes both of its holds without stopping and
  // the rebuild waits at step 3.
  g_gate.release(2);
  launcher_model_start_prepare_disc(m, disc_.c_str());
  // The poll that takes the prepare result starts the rebuild.
  poll_until([&] { return m->image_path == prepared; });
  EXPECT_STREQ(m->image_path, prepared.c_str());
  // The loop ended as soon as the path changed, before another join; the rebuild is still held,
  // and joining it here would hang.
  EXPECT_EQ(m->job_running, 1);
  EXPECT_STREQ(m->job_status, "Building game\xE2\x80\xA6");
  // Must come before poll_until_idle, whose first action is to join the rebuild worker.
  g_gate.release(3);
  poll_until_idle();
  EXPECT_EQ(g_rebuild_input, prepared);
  EXPECT_STREQ(m->relaunch_exe, "/opt/game/kestrom-rebuilt");
  EXPECT_STREQ(m->job_status, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
  EXPECT_EQ(m->result, 3);
  EXPECT_EQ(m->wizard_files_ready, 1);
}

TEST_F(LauncherJobs, ARebuildThreadThatCannotStartIsReported) {
  LauncherModel* m = model_.get();
  m->rebuild_job = fake_rebuild;
  m->build_after_prepare = 1;
  g_prepare_output = disc_;
  g_gate.release(2);
  g_starts_before_failure = 1;  // the prepare worker starts, the rebuild's does not
  launcher_jobs_set_thread_start(failing_start);
  launcher_model_start_prepare_disc(m, disc_.c_str());
  // The poll that takes the prepare result tries to start the rebuild and is refused. The model
  // must then drop the running state, or it would wait for a worker that does not exist.
  poll_until_idle();
  EXPECT_EQ(m->job_running, 0);
  EXPECT_STREQ(m->job_error, "Failed to start prepare thread.");
  EXPECT_STREQ(m->job_status, "");
  EXPECT_EQ(g_rebuild_calls, 0);

  // A first start that fails leaves no job behind.
  launcher_model_start_rebuild(m);
  EXPECT_EQ(m->job_running, 0);
  EXPECT_STREQ(m->job_error, "Failed to start prepare thread.");
}

TEST_F(LauncherJobs, AWorkerWithoutItsCallbackNamesIt) {
  LauncherModel* m = model_.get();
  // The confirmed jobs refuse to start without an image, so one is set for all rows.
  launcher_model_set_rom(m, disc_.c_str());
  const struct {
    const char* what;
    void (*start)(LauncherModel*);
    void (*drop)(LauncherModel*);
    const char* message;
  } rows[] = {
      {"rebuild", [](LauncherModel* x) { launcher_model_start_rebuild(x); },
       [](LauncherModel* x) { x->rebuild_job = nullptr; }, "No rebuild callback."},
      {"prepare", [](LauncherModel* x) { launcher_model_start_prepare_disc(x, x->image_path); },
       [](LauncherModel* x) { x->prepare_progress_job = nullptr; }, "No prepare callback."},
      {"pgo", [](LauncherModel* x) { launcher_model_pgo_confirm_accept(x); },
       [](LauncherModel* x) { x->pgo_job = nullptr; }, "No PGO optimize callback."},
      {"fmv timing", [](LauncherModel* x) { launcher_model_fmv_timing_confirm_accept(x); },
       [](LauncherModel* x) { x->fmv_timing_job = nullptr; }, "No FMV timing optimize callback."},
  };
  launcher_jobs_set_thread_start(deferred_start);
  for (const auto& row : rows) {
    // Restored for each row, because the previous row dropped one and a start needs its callback
    // to be present.
    m->rebuild_job = m->pgo_job = m->fmv_timing_job = fake_rebuild;
    m->prepare_progress_job = fake_prepare;
    // Cleared so that the assertion below proves this row's start supplied the entry, not an
    // earlier one.
    g_deferred_entry = nullptr;
    row.start(m);
    ASSERT_EQ(m->job_running, 1) << row.what;
    ASSERT_NE(g_deferred_entry, nullptr);
    // The order matters: the start has already accepted the callback, and removing it before the
    // worker runs leads to the worker's own error message.
    row.drop(m);  // gone before the worker looks for it
    // Joined at once, so the single poll that follows finds the finished result.
    std::thread(g_deferred_entry, g_deferred_generation).join();
    launcher_model_poll_prepare_disc(m);
    EXPECT_EQ(m->job_running, 0) << row.what;
    EXPECT_STREQ(m->job_error, row.message) << row.what;
  }
  EXPECT_EQ(g_rebuild_calls, 0);
}

TEST_F(LauncherJobs, ConfirmedJobsNeedAnImage) {
  LauncherModel* m = model_.get();
  m->pgo_job = fake_rebuild;
  launcher_model_request_pgo_optimize(m);
  // The question opens even without an image; the image is checked only on acceptance, which
  // closes the question and then reports the error.
  EXPECT_EQ(m->pgo_confirm_open, 1);
  launcher_model_pgo_confirm_accept(m);
  EXPECT_EQ(m->pgo_confirm_open, 0);
  EXPECT_EQ(m->job_running, 0);
  EXPECT_STREQ(m->job_error, "Select a disc image before optimizing FMV.");
  m->fmv_timing_job = nullptr;
  launcher_model_request_fmv_timing_optimize(m);
  EXPECT_EQ(m->fmv_timing_confirm_open, 0);  // no callback: nothing to confirm
}

TEST_F(LauncherJobs, SetupGatesWithoutTheWizardReportNothingToDo) {
  // A fresh model is used because the fixture's has the wizard and the prepare callback set. The
  // BIOS fields below ask for regeneration, so the missing wizard is what makes the gates report
  // nothing.
  auto m = std::make_unique<LauncherModel>();
  m->profile = &kSystemProfilePsx;
  m->bios_selectable = 1;
  m->bios_needs_regen = 1;
  std::strcpy(m->settings.bios_path, "/bios/retail.bin");
  EXPECT_EQ(launcher_model_setup_media_confirm_only(m.get()), 0);
  EXPECT_EQ(launcher_model_setup_needs_bios_regen(m.get()), 0);
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m.get()), nullptr);
  EXPECT_EQ(launcher_model_can_start_bios_regen(m.get()), 0);
  EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);
  launcher_model_start_ensure_toolchain(m.get());
  EXPECT_EQ(m->toolchain_ok, 1);
  EXPECT_EQ(m->job_running, 0);

  // With the wizard, the blockers in their order.
  m->setup_wizard = 1;
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Generate is unavailable (project/SDK not found)");
  m->prepare_progress_job = fake_prepare;
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Select a disc image first");
  m->job_running = 1;
  // No image has been selected yet, so this also shows that a running job is reported ahead of a
  // missing image.
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Wait for the current job to finish");
  m->job_running = 0;
  launcher_model_set_rom(m.get(), disc_.c_str());
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m.get()), nullptr);
  EXPECT_EQ(launcher_model_can_start_bios_regen(m.get()), 1);
  // An image is now set and no job runs, which leaves the verdict as the only remaining blocker.
  m->disc_verify.verdict = 3;
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Disc image not accepted");
}

TEST_F(LauncherJobs, ToolchainFlowChoosesItsMode) {
  LauncherModel* m = model_.get();
  m->toolchain_step = 1;
  m->toolchain_auto_download = 0;
  launcher_model_start_ensure_toolchain(m);
  EXPECT_STREQ(m->job_error, "Toolchain install is not available in this build.");
  // Returns success at once without using the gate, so polling can join its worker with nothing to
  // release.
  m->toolchain_job = [](int32_t, const char*, char*, size_t, CorvaneLauncherCProgressFn, void*) { return 1; };
  launcher_model_start_ensure_toolchain(m);
  EXPECT_STREQ(m->job_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  // Neither a zip nor automatic download is chosen, so the step stays shut; turning the download
  // on is enough to open it, even before anything is installed.
  EXPECT_EQ(launcher_model_can_advance_toolchain(m), 0);
  m->toolchain_auto_download = 1;
  EXPECT_EQ(launcher_model_can_advance_toolchain(m), 1);
  launcher_model_start_ensure_toolchain(m);
  EXPECT_STREQ(m->job_title, "Installing build tools\xE2\x80\xA6");
  poll_until_idle();
  EXPECT_EQ(m->toolchain_installed, 1);
  EXPECT_EQ(m->toolchain_ok, 1);
  EXPECT_STREQ(m->job_title, "");
  EXPECT_STREQ(m->job_status, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
  launcher_model_start_ensure_toolchain(m);
  // Checked without polling: with the tools already installed, the start call sets this status
  // itself.
  EXPECT_STREQ(m->job_status, "Using existing portable toolchain.");
}

}  // namespace
