#pragma once
// Start-up as a widescreen guest test needs it: game.toml at path read and
// its [widescreen] table handed over, then the display aspect num:den chosen
// the way a mod chooses it (start-up itself keeps 4:3); their messages stay
// off the test's output.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/game_config_apply.h"
#include "host/mod_setters.h"
#include "host/startup_values.h"

inline void ws_guest_start(const std::string& path, uint32_t num, uint32_t den, StartupValues* values) {
  testing::internal::CaptureStdout();
  const bool applied = apply_game_config(path, values);
  const int aspect = psx_mod_set_fixed_display_aspect(num, den);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(applied);
  ASSERT_EQ(aspect, 1);
}
