// A keybinds.ini beside the program that exists but cannot be read: the real
// program runs with its default keys, says why naming the file, and leaves the
// file exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/kestrom_child.h"
#include "tests/launcher/launcher_files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

TEST(KeybindsUnreadable, TheRunKeepsTheFileByteForByte) {
  TempDir dir;
  const fs::path program = install_kestrom_copy(dir.path());
  const fs::path keys = dir.path() / "keybinds.ini";
  const std::string text = "[player1]\ncross = K\n";
  ASSERT_TRUE(kestrom_write_file(keys.string(), text));
  fs::permissions(keys, fs::perms::none);
  // Root reads any file: the program then runs as an unprivileged user, in a
  // folder it may write to (it writes its other files there).
  // The keys are read when the game's window opens.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  std::vector<std::string> args = {"--no-launcher", "--bios", kestrom_fixture_path("kit_rom", "rom"), "--renderer",
                                   "software"};
  std::vector<std::pair<std::string, std::string>> env = {
      {"SDL_AUDIODRIVER", "dummy"}, {"PSX_HEADLESS", "0"}, {"PSX_FPS_TELEMETRY", "1"}};
  fs::path run = program;
  if (geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root without setpriv";
    fs::permissions(dir.path(), fs::perms::all);
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program.string()});
    run = "/usr/bin/setpriv";
    // The display's cookie, readable by that user.
    if (const char* cookie = std::getenv("XAUTHORITY")) {
      const fs::path copy = dir.path() / "Xauthority";
      fs::copy_file(cookie, copy);
      fs::permissions(copy, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      env.push_back({"XAUTHORITY", copy.string()});
    }
  }
  const KestromChild child = start_kestrom_child(run, args, env, dir.path());
  ASSERT_GE(child.pid, 0) << child.error;
  const std::string said = "[Keybinds] Cannot read " + keys.string() + ": Permission denied";
  const bool seen = wait_for_child_output(child, {said, "[FPS] game: "}, 30000);
  const PlatProcessResult r = finish_kestrom_child(child, SIGTERM);
  EXPECT_TRUE(seen) << r.out << r.err;
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("[Keybinds] Wrote"), std::string::npos) << r.out;
  struct stat st {};
  ASSERT_EQ(::stat(keys.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0u);
  fs::permissions(keys, fs::perms::owner_read);
  EXPECT_EQ(launcher_read_text(keys.string()), text);
}
