// Start-up of the loader with PSX_OVERLAY_CACHE_INVENTORY on: the scan that
// overlay_loader_init runs prints the inventory to standard error. The
// switch is read once per process, so this program sets it before any test
// runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/dispatch.h"
#include "overlay/overlay_abi.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_loader.h"
#include "tests/overlay/overlay_test_cache.h"

namespace {

const int kInventoryOn = setenv("PSX_OVERLAY_CACHE_INVENTORY", "1", 1);

TEST(OverlayLoaderInit, ScansTheCacheFillsTheTableAndPrintsTheInventory) {
  ASSERT_EQ(kInventoryOn, 0);
  TestCache cache;
  cache.put_shard("gcc", "80010000_00000001.so", test_shard_library(), "F 80010000 0\nR 80010000 4\n");
  cache.put_file(cache.folder("gcc") + "/80010000_00000001.resident", "kestrom bios resident shard v1");
  cache.put_shard("tcc", "80020000_0000abcd.so", test_shard_library(),
                  "F 80020000 0\nR 80020000 8\nF 80020004 0\nR 80020004 4\n");
  testing::internal::CaptureStderr();
  overlay_loader_init(cache.cache_dir().c_str(), kTestGame, kTestConfigHash);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "overlay cache scan: 2 shared library file(s) indexed [arch=linux-x64]\n"
            "  [0] 80010000_00000001.so (region=0x80010000, functions=1, BIOS-resident)\n"
            "  [1] 80020000_0000abcd.so (region=0x80020000, functions=2)\n");
  EXPECT_EQ(overlay_loader_active(), 1);
  EXPECT_EQ(overlay_callbacks()->call_bail, &g_psx_call_bail) << "the table is filled before the scan";
  EXPECT_EQ(overlay_callbacks()->reserved, nullptr);
}

}  // namespace
