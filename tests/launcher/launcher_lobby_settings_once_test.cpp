// The network settings file is read on the lobby view's first frame of the
// process only (its own program: the flag lives for the whole process).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "launcher/launcher_imgui_lobby_browser.h"
#include "launcher/launcher_imgui_modals.h"
#include "launcher/lm_common.h"
#include "tests/launcher/fake_netplay_table.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

TEST(LobbySettingsOnce, TheFileIsReadOnceThenTheAddressesRefreshed) {
  TempDir dir;
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  fs::create_directories("saves/netplay");
  ASSERT_TRUE(kestrom_write_file(kNpNetworkSettingsPath, std::string("lobby_url=first\npreferred_ip=10.0.0.8\n")));
  FakeNetplay np;
  np.addresses = {FakeNetplay::address("10.0.0.7", "a"), FakeNetplay::address("10.0.0.8", "b")};
  auto m = std::make_unique<LauncherModel>();  // value-initialised: every field zero
  m->netplay_offered = 1;
  m->netplay_callbacks = &np.table;
  np_load_network_settings_once(m.get());
  EXPECT_STREQ(m->lobby_address, "first");
  EXPECT_STREQ(m->detected_ip, "10.0.0.8");  // the file's address picked from the list
  EXPECT_EQ(np.calls("set_lobby_url"), std::vector<std::string>{"set_lobby_url first"});
  EXPECT_LT(np.position("set_lobby_url first"), np.position("local_address_get 0"));

  ASSERT_TRUE(kestrom_write_file(kNpNetworkSettingsPath, std::string("lobby_url=second\n")));
  np.log.clear();
  np_load_network_settings_once(m.get());
  EXPECT_STREQ(m->lobby_address, "first");
  EXPECT_TRUE(np.log.empty());
  fs::current_path(old);
}
