// --level N: the level to play, straight into the game scene.
#include "engine/app/app.h"
#include "game/progress/utils.h"

namespace iron {
namespace {
const bool registered = [] {
  RegisterAppModule({"progress", 30,
                     [](World&, AppOptions& options) {
                       if (options.level > 0) {
                         Robot::Utils::selectedlevel = options.level;
                         if (options.scene.empty()) options.scene = "GamePlay";
                       }
                       return true;
                     },
                     nullptr, nullptr});
  return true;
}();
}  // namespace
}  // namespace iron
