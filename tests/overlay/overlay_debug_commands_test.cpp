// The debug server's shadow-diff switch and fingerprint file commands through
// a loopback client; the file's path must stay inside the working folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "overlay/overlay_fingerprint.h"
#include "overlay/overlay_shadow_diff.h"
#include "tests/debug_server/in_process_server.h"

namespace {

// Each test sends one JSON command line and compares the whole answer text, then checks the effect
// in the process itself, through the loader's own getters or the file system. That works because
// server and test share one process, and so one working folder.
class OverlayCommands : public InProcessServer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_server(/*with_host=*/false));
    start_polling();
    // Files the commands write land in a scratch working folder.
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    // The old folder comes back only after the base class has shut down. Diff mode belongs to the
    // process, so a test that stops between on and off would otherwise leave it on for later ones.
    InProcessServer::TearDown();
    std::filesystem::current_path(old_cwd_);
    overlay_loader_set_diff_mode(0);
  }

  std::filesystem::path old_cwd_;
};

TEST_F(OverlayCommands, TheSwitchTurnsShadowDiffModeOnAndOff) {
  EXPECT_EQ(ask("{\"cmd\":\"overlay_diff_on\",\"id\":4}"), "{\"id\":4,\"ok\":true,\"diff_mode\":1}\n\n");
  EXPECT_EQ(overlay_shadow_diff_mode(), 1);
  EXPECT_EQ(ask("{\"cmd\":\"overlay_diff_off\",\"id\":5}"), "{\"id\":5,\"ok\":true,\"diff_mode\":0}\n\n");
  EXPECT_EQ(overlay_shadow_diff_mode(), 0);
}

TEST_F(OverlayCommands, TheFingerprintFileIsWrittenOnlyInsideTheWorkingFolder) {
  // The comparison is exact: a refusal ends with one newline, an accepted answer with two.
  const std::string refused =
      ",\"ok\":false,\"error\":\"path refused (must be relative to the working folder, without '..')\"}\n";
  struct Row {
    const char* path;
    bool accepted;
  };
  const Row rows[] = {
      {"fp.json", true},
      {"sub/../fp2.json", false},
      {"../fp.json", false},
      {"/tmp/kestrom_fp.json", false},
  };
  // With this folder present, "sub/../fp2.json" would resolve to a file inside the working folder.
  // Its refusal therefore comes from the ".." and not from a missing folder.
  std::filesystem::create_directory("sub");
  int id = 10;
  for (const Row& row : rows) {
    const std::string answer =
        ask("{\"cmd\":\"overlay_fp_dump\",\"id\":" + std::to_string(id) + ",\"path\":\"" + row.path + "\"}");
    if (row.accepted) {
      EXPECT_EQ(answer, "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"file\":\"" + row.path +
                            "\",\"entries\":" + std::to_string(overlay_fp_count()) + "}\n\n");
      EXPECT_TRUE(std::filesystem::exists(row.path)) << row.path;
    } else {
      EXPECT_EQ(answer, "{\"id\":" + std::to_string(id) + refused) << row.path;
      EXPECT_FALSE(std::filesystem::exists(row.path)) << row.path;
    }
    id++;
  }
  // Without a path: the default name in the working folder.
  EXPECT_EQ(ask("{\"cmd\":\"overlay_fp_dump\",\"id\":20}"),
            "{\"id\":20,\"ok\":true,\"file\":\"overlay_fp.json\",\"entries\":" + std::to_string(overlay_fp_count()) +
                "}\n\n");
  // The name is relative, so finding it also shows that the file landed in the scratch folder.
  EXPECT_TRUE(std::filesystem::exists("overlay_fp.json"));
}

}  // namespace
