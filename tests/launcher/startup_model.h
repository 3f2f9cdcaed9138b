#pragma once
// A launcher model made from the game information start-up hands the
// launcher for a PlayStation game, over a settings record.
#include <memory>

#include "host/launcher_callbacks.h"
#include "launcher/launcher_model_init.h"

inline std::unique_ptr<LauncherModel> launcher_startup_model(int players,
                                                             const CorvaneLauncherCSettings* settings = nullptr,
                                                             const char* title = "Test Game") {
  CorvaneLauncherCGameInfo info{};
  qo_fill_psx_launcher_game_info(&info, title, "NTSC-U", players, false, false, false, 0, nullptr, 0);
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), settings, &info, nullptr);
  return model;
}
