// The rollback self-check in a real headless run: our demo disc booted by
// our boot ROM, its entry PC in the game configuration, the deterministic
// thread scheduler. The check's windows must re-simulate it exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/kestrom_child.h"
#include "tests/support/fixtures.h"

namespace {

// Runs until the first window's verdict is printed, then ends the program.
PlatProcessResult run_one_window(const TempDir& dir, std::vector<std::pair<std::string, std::string>> extra_env) {
  const std::filesystem::path program = install_kestrom_copy(dir.path());
  std::vector<std::pair<std::string, std::string>> env = {{"PSX_HLE_SCHEDULER", "1"},
                                                          {"PSX_RB_SELFCHECK", "1"},
                                                          {"PSX_RB_SELFCHECK_SPAN", "8"},
                                                          {"PSX_RB_SELFCHECK_INTERVAL", "120"}};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  return run_kestrom_then_terminate(program,
                                    {"--headless", "--bios", kestrom_fixture_path("disc_boot", "rom"), "--game",
                                     kestrom_fixture_path("demo_game", "toml")},
                                    env, dir.path(), {" (pass="}, 120000);
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(SelfcheckRun, TheDemoReSimulatesExactly) {
  TempDir dir;
  const PlatProcessResult r = run_one_window(dir, {});
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_NE(r.err.find("kestrom: selfcheck enabled interval=120 span=8 fault=0 prime=1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kestrom: selfcheck win#1 snap boundary=900 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kestrom: selfcheck win#1 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8;"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("(pass=1 fail=0)"), std::string::npos) << r.err;
  EXPECT_EQ(count(r.err, " DIVERGE "), 0) << r.err;
}

TEST(SelfcheckRun, AnInjectedFaultIsOneColdMismatchAndTheWindowStillPasses) {
  TempDir dir;
  const PlatProcessResult r = run_one_window(dir, {{"PSX_RB_SELFCHECK_FAULT", "1"}});
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_NE(r.err.find("kestrom: selfcheck win#1 fault injected idx=4\n"), std::string::npos) << r.err;
  EXPECT_EQ(count(r.err, "kestrom: selfcheck win#1 COLD idx=4 parts=ram "), 1) << r.err;
  EXPECT_NE(r.err.find("win#1 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=1/8;"), std::string::npos)
      << r.err;
}

}  // namespace
