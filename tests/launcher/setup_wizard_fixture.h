#pragma once
// Launcher models for the first-run setup wizard: start-up's PlayStation game
// information with the wizard switched on and the BIOS-choice, job and
// toolchain fields set per test, a BIOS check that accepts every file and
// records what it was asked about, a prepare job that reports status and
// progress and then fails, and a job thread starter that lets the
// test run the worker when it wants.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/launcher_callbacks.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_model_jobs.h"
#include "tests/support/fixtures.h"

struct SetupRecord {
  bool bios = true;        // the game lets the user choose a BIOS
  bool job = false;        // the host offers a prepare job
  bool files_step = false; // the generate step is needed (and the wizard finishes by itself)
  bool uses_rom = false;   // the prepare job runs on the chosen image
  bool toolchain = false;  // the toolchain page is offered
  int discs = 0;           // entries of a multi-disc set (0: single image)
};

inline std::vector<std::string> g_setup_bios_asked;

inline int setup_fake_bios(const char* path, CorvaneLauncherCBiosVerify* out, LauncherModel*) {
  g_setup_bios_asked.emplace_back(path ? path : "");
  out->ok = 1;
  return 1;
}

inline int setup_fake_prepare(const char*, char* output, size_t output_size, char* message, size_t message_size,
                              CorvaneLauncherCProgressFn progress, void* context) {
  progress(context, 0.5f, "Halfway through the disc");
  if (output_size) output[0] = '\0';
  std::snprintf(message, message_size, "%s", "Track 2 could not be read.");
  return 0;
}

inline int setup_fake_toolchain(int32_t, const char*, char*, size_t, CorvaneLauncherCProgressFn, void*) { return 1; }
inline int setup_no_toolchain() { return 0; }

// The deferred worker: started by the model, run by the test.
inline void (*g_setup_worker)(unsigned) = nullptr;
inline unsigned g_setup_worker_generation = 0;
inline bool setup_deferred_start(void (*entry)(unsigned), unsigned generation) {
  g_setup_worker = entry;
  g_setup_worker_generation = generation;
  return true;
}
inline void setup_run_worker() {
  if (g_setup_worker) g_setup_worker(g_setup_worker_generation);
  g_setup_worker = nullptr;
}

class SetupModels {
 public:
  explicit SetupModels(const std::filesystem::path& folder) : folder_(folder) {
    for (int i = 0; i < 8; ++i) {
      // Where the host looked: a folder the tests leave empty.
      names_[i] = (folder_ / "missing" / disc_file(i)).string();
      entries_[i] = disc_entry{i + 1, nullptr, names_[i].c_str()};
    }
  }
  std::unique_ptr<LauncherModel> make(const SetupRecord& r, const char* system = "PLAYSTATION") {
    CorvaneLauncherCGameInfo info{};
    qo_fill_psx_launcher_game_info(&info, "Test Game", "NTSC-U", 1, false, false, false, 0, nullptr, 0);
    info.console_name = system;
    info.setup_wizard = 1;
    info.bios_selectable = r.bios ? 1 : 0;
    info.verify_bios = setup_fake_bios;
    info.persist_selection = nullptr;
    info.persist_disc_set = nullptr;
    info.mod_provider = nullptr;
    info.prepare_progress_job = r.job ? setup_fake_prepare : nullptr;
    info.wizard_files_step = r.files_step ? 1 : 0;
    info.wizard_flag = r.uses_rom ? 1 : 0;
    info.toolchain_step = r.toolchain ? 1 : 0;
    info.toolchain_job = r.toolchain ? setup_fake_toolchain : nullptr;
    info.toolchain_present = r.toolchain ? setup_no_toolchain : nullptr;
    info.disc_entries = r.discs ? entries_ : nullptr;
    info.disc_entry_count = r.discs;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    return m;
  }
  static std::string disc_file(int i) { return "Game (Disc " + std::to_string(i + 1) + ").cue"; }

 private:
  std::filesystem::path folder_;
  std::string names_[8];
  disc_entry entries_[8];
};
