// The overlay set-up worker: which autocompile command it selects (tier,
// configured commands, toolchain interpreter and the two environment
// variables) and, in the started program, its messages and its failure exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/overlay_setup.h"
#include "tests/host/kestrom_child.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

using Source = OverlayCommandChoice::Source;

const std::string kTc = "/x/overlay_toolchain";
const std::string kBuiltGcc = "kestrom: gcc tier using bundled toolchain (/x/overlay_toolchain) with gcc from PATH\n";
const std::string kBuiltTcc = "kestrom: tcc tier using bundled toolchain (/x/overlay_toolchain)\n";
const std::string kNoTcc =
    "kestrom: tcc tier active but no bundled toolchain at /x/overlay_toolchain (overlay gaps -> interpreter)\n";
const std::string kEnvCmd = "kestrom: overlay autocompile command overridden by environment\n";
const std::string kEnvOff = "kestrom: overlay autocompile disabled by environment\n";

TEST(OverlaySetupCommand, SelectionMatrix) {
  struct Row {
    const char* what;
    OverlayBackend tier;
    bool gcc_command, tcc_command;  // configured for each tier
    bool interpreter;
    const char* env_cmd;
    const char* env_off;
    Source source;
    bool autocompile;
    std::vector<std::string> messages;
  };
  const OverlayBackend G = OVERLAY_BACKEND_GCC, T = OVERLAY_BACKEND_TCC;
  const Row rows[] = {
      {"gcc, configured", G, true, false, true, nullptr, nullptr, Source::CONFIGURED, true, {}},
      {"gcc, configured, no interpreter", G, true, false, false, nullptr, nullptr, Source::CONFIGURED, true, {}},
      {"gcc, only the tcc tier configured: built", G, false, true, true, nullptr, nullptr, Source::BUILT, true,
       {kBuiltGcc}},
      {"gcc, nothing", G, false, false, false, nullptr, nullptr, Source::NONE, false, {}},
      {"gcc, only the tcc tier configured, no interpreter", G, false, true, false, nullptr, nullptr, Source::NONE,
       false, {}},
      {"tcc, configured", T, false, true, false, nullptr, nullptr, Source::CONFIGURED, true, {}},
      {"tcc, both configured", T, true, true, true, nullptr, nullptr, Source::CONFIGURED, true, {}},
      {"tcc, built", T, false, false, true, nullptr, nullptr, Source::BUILT, true, {kBuiltTcc}},
      {"tcc, only the gcc tier configured, no interpreter", T, true, false, false, nullptr, nullptr, Source::NONE,
       false, {kNoTcc}},
      {"tcc, nothing, command from the environment", T, false, false, false, "cc -x", nullptr, Source::ENVIRONMENT,
       true, {kNoTcc, kEnvCmd}},
      {"gcc, configured, command from the environment", G, true, false, true, "cc -x", nullptr, Source::ENVIRONMENT,
       true, {kEnvCmd}},
      {"gcc, empty environment command", G, false, false, false, "", nullptr, Source::NONE, false, {}},
      {"both environment variables", G, true, false, true, "cc -x", "1", Source::ENVIRONMENT, false,
       {kEnvCmd, kEnvOff}},
      {"off without a command", G, false, false, false, nullptr, "yes", Source::NONE, false, {kEnvOff}},
      {"off beginning with 0 does not switch off", G, true, false, false, nullptr, "0x1", Source::CONFIGURED, true,
       {}},
      {"off empty does not switch off", T, false, false, true, nullptr, "", Source::BUILT, true, {kBuiltTcc}},
  };
  for (const Row& row : rows) {
    const OverlayCommandChoice c =
        choose_overlay_compile_command(row.tier, row.gcc_command, row.tcc_command, row.interpreter, kTc, row.env_cmd,
                                       row.env_off);
    EXPECT_EQ(c.source, row.source) << row.what;
    EXPECT_EQ(c.autocompile, row.autocompile) << row.what;
    EXPECT_EQ(c.messages, row.messages) << row.what;
  }
}

// ---- in the started program ------------------------------------------------------

constexpr const char* kGameHead =
    "[game]\nname = \"Overlay Setup\"\nid = \"TEST00067\"\nexe = \"probe.exe\"\nload_address = \"80010000\"\n"
    "entry_pc = \"80010000\"\ntext_size = \"800\"\n[recompiler]\nseeds = \"seeds.txt\"\n[runtime]\n";

// Runs the program headless on a game configuration with the [runtime] lines;
// it ends for want of a BIOS after start-up has joined the worker.
PlatProcessResult run_with(const fs::path& exe_dir, const std::string& runtime_lines,
                           std::vector<std::pair<std::string, std::string>> env = {}) {
  const fs::path program = install_kestrom_copy(exe_dir);
  kestrom_write_file((exe_dir / "game.toml").string(), std::string(kGameHead) + runtime_lines);
  env.emplace_back("PSX_OVERLAY_AUTOCOMPILE_CMD", "");
  env.emplace_back("PSX_OVERLAY_AUTOCOMPILE_OFF", "");
  env.emplace_back("PSX_OVERLAY_CAPTURES", "");
  env.emplace_back("PSX_OVERLAY_CAPTURE_ROOT", "");
  return run_kestrom_at(program, {"--headless", "--game", "game.toml"}, env, exe_dir);
}

// The worker's own lines (other modules it configures print lines of theirs).
std::vector<std::string> overlay_lines(const std::string& out) {
  const char* kWorker[] = {"kestrom: additive overlay capture store", "kestrom: overlay native blocklist",
                           "kestrom: overlay autocompile enabled",    "kestrom: overlay autocompile command",
                           "kestrom: overlay autocompile disabled",   "kestrom: tcc tier",
                           "kestrom: gcc tier"};
  std::vector<std::string> lines;
  for (const std::string& l : lines_of(out))
    for (const char* prefix : kWorker)
      if (l.rfind(prefix, 0) == 0) lines.push_back(l);
  return lines;
}

TEST(OverlaySetupProgram, WithoutTheCacheKeyNothingStarts) {
  TempDir dir;
  const PlatProcessResult r = run_with(dir.path(), "");
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(overlay_lines(r.out), std::vector<std::string>{}) << r.out;
  EXPECT_FALSE(fs::exists(dir.path() / "cache"));
}

TEST(OverlaySetupProgram, PrintsTheStoreAndWithACommandTheAutocompileLine) {
  struct Row {
    const char* what;
    std::string runtime;
    std::vector<std::string> after_store;  // {exe} stands for the executable folder
  };
  const std::vector<Row> rows = {
      {"no command", "overlay_cache = true\noverlay_backend = \"gcc\"\n", {}},
      {"a gcc-tier command",
       "overlay_cache = true\noverlay_backend = \"gcc\"\noverlay_autocompile_cmd = \"true\"\n",
       {"kestrom: overlay autocompile enabled (gcc); cache={exe}/cache; captures={exe}/overlay_captures.json"}},
      {"a tcc-tier command, and one block-list entry",
       "overlay_cache = true\noverlay_backend = \"tcc\"\noverlay_autocompile_cmd_tcc = \"true\"\n"
       "overlay_native_block = [\"0x80100000\"]\n",
       {"kestrom: overlay native blocklist seeded with 1 entry",
        "kestrom: overlay autocompile enabled (tcc); cache={exe}/cache; captures={exe}/overlay_captures.json"}},
      {"three block-list entries, one repeated",
       "overlay_cache = true\noverlay_backend = \"gcc\"\n"
       "overlay_native_block = [\"0x80100000\", \"0x80100000\", \"0x80100100\"]\n",
       {"kestrom: overlay native blocklist seeded with 3 entries"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const std::string exe = dir.path().string();
    const PlatProcessResult r = run_with(dir.path(), row.runtime);
    ASSERT_TRUE(r.started) << r.error;
    std::vector<std::string> want = {"kestrom: additive overlay capture store = " + exe +
                                     "/overlay_captures.json (+ .d history)"};
    for (std::string line : row.after_store) {
      for (size_t at; (at = line.find("{exe}")) != std::string::npos;) line.replace(at, 5, exe);
      want.push_back(line);
    }
    EXPECT_EQ(overlay_lines(r.out), want) << r.out << r.err;
  }
}

TEST(OverlaySetupProgram, AStorePathBeyondTheLimitEndsStartUp) {
  TempDir dir;
  fs::path deep = dir.path();
  while (deep.string().size() < 800) deep /= std::string(100, 'd');
  const PlatProcessResult r = run_with(deep, "overlay_cache = true\n");
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("kestrom: overlay cache init failed: overlay capture path exceeds runtime limit\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("additive overlay capture store"), std::string::npos);
}

}  // namespace
