// Start-up hands the launcher the mod runtime's provider through the game
// information record; the table reached that way answers for the store the
// runtime was initialised with.
#include <gtest/gtest.h>

#include "host/launcher_callbacks.h"
#include "mods/mod_runtime.h"
#include "tests/mods/manifest_test_util.h"

namespace {

TEST(LauncherProviderGameInfo, TheGameInformationCarriesTheRuntimeProvider) {
  const TempDir dir;
  const std::filesystem::path root = dir.path() / "mods";
  for (const char* id : {"one", "two"}) {
    mtest::store_manifest(root, id, "1.0.0",
                          "format_version = 5\nid = \"" + std::string(id) +
                              "\"\nversion = \"1.0.0\"\nname = \"N\"\n[[target]]\ngame_id = \"GAME\"\n");
  }
  std::string error;
  ASSERT_TRUE(KestromV4::mod_runtime_initialize(root, "GAME", 0, dir.file("main.exe"), &error)) << error;

  CorvaneLauncherCGameInfo info{};
  ASSERT_EQ(1, qo_fill_psx_launcher_game_info(&info, "T", "NTSC-U", 2, false, false, false, 0, nullptr, 0));
  ASSERT_NE(nullptr, info.mod_provider);
  EXPECT_EQ(KestromV4::mod_runtime_launcher_provider(), info.mod_provider);
  EXPECT_EQ(2, info.mod_provider->package_count(info.mod_provider->context));
  CorvaneLauncherCModPackage package{};
  ASSERT_EQ(1, info.mod_provider->package_get(info.mod_provider->context, 1, &package));
  EXPECT_STREQ("two", package.id);
}

}  // namespace
