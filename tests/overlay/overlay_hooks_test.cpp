// The interpreter's hand-off entries of the execution-hook table are filled
// only once the loader has started: other runs pay one null test.
#include <gtest/gtest.h>

#include "core/exec_hooks.h"
#include "debug/diag_hooks.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_loader.h"
#include "tests/overlay/overlay_test_cache.h"

namespace {

TEST(OverlayHooks, DispatchEntriesOnlyWhileTheLoaderIsActive) {
  // The null checks below hold only in a process where no loader has started yet, so they have to
  // stay ahead of overlay_loader_init further down.
  ASSERT_EQ(overlay_loader_active(), 0);
  overlay_register_exec_hooks();
  EXPECT_EQ(g_exec_hooks.overlay_dispatch, nullptr);
  EXPECT_EQ(g_exec_hooks.overlay_call_native, nullptr);
  EXPECT_EQ(g_exec_hooks.overlay_is_candidate, nullptr);
  EXPECT_EQ(g_exec_hooks.overlay_entry_bits, nullptr);
  EXPECT_NE(g_exec_hooks.overlay_code_write, nullptr) << "code writes are noted either way";
  ASSERT_NE(g_diag_hooks.overlay_status, nullptr);
  DiagOverlayStatus s{};
  g_diag_hooks.overlay_status(&s);
  EXPECT_EQ(s.active, 0);
  // Called directly, with no CPU state at all, both entries are expected to decline with 0 while
  // the loader is inactive.
  EXPECT_EQ(overlay_loader_dispatch(nullptr, 0x80100000u), 0);
  EXPECT_EQ(overlay_loader_call_native(nullptr, 0x80100000u), 0);

  TestCache cache;
  // The hooks are not registered a second time after this call, so the entries checked next must
  // have been filled by the loader's start itself.
  overlay_loader_init(cache.cache_dir().c_str(), kTestGame, kTestConfigHash);
  EXPECT_EQ(g_exec_hooks.overlay_dispatch, &overlay_loader_dispatch);
  EXPECT_EQ(g_exec_hooks.overlay_call_native, &overlay_loader_call_native);
  EXPECT_EQ(g_exec_hooks.overlay_is_candidate, &overlay_loader_is_candidate);
  EXPECT_EQ(g_exec_hooks.overlay_entry_bits, g_overlay_exact_entry_bitmap);
  g_diag_hooks.overlay_status(&s);
  EXPECT_EQ(s.active, 1);
}

}  // namespace
