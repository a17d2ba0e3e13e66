// Scenario command of the level flow:
//   keep soldier N   every soldier of the level but the one made at the level's spawn point N
//                    ("Levels/Level L/Spawns/Spawn N") is removed, and one frame runs, so that
//                    the path `soldier` names that one from then on. The removed soldiers are
//                    not kills: the kill counter stays and the level cannot be won afterwards.
//                    It has to come before any soldier of the level is gone (the level
//                    controller makes them in spawn-point order, and that order is how N is found).
#include <string>
#include <vector>

#include "engine/core/commands.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "game/enemies/soldier/ai.h"
#include "game/level/gam_hud_controller.h"

namespace Robot {
namespace {

constexpr const char* kUsage = "usage: keep soldier N (N: a spawn point of the level, from 1)";

bool ParseIndex(const std::string& s, int* out) {
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = std::stoi(s);
  return true;
}

iron::CommandResult KeepSoldier(iron::CommandContext& c) {
  int n = 0;
  if (c.args.size() != 2 || c.args[0] != "soldier" || !ParseIndex(c.args[1], &n) || n < 1) {
    c.message = kUsage;
    return iron::CommandResult::ScriptError;
  }
  const GamHudController* level = nullptr;
  std::vector<iron::GameObject*> soldiers;
  for (iron::GameObject* root : c.world.roots()) {
    if (!level) level = root->GetComponent<GamHudController>();
    if (root->GetComponent<AI>() && !root->destroyRequested()) soldiers.push_back(root);
  }
  if (!level) {
    c.message = "keep soldier: no level is playing (no GamHudController in the scene)";
    return iron::CommandResult::ScriptError;
  }
  const int spawned = level->Totalrobot;
  if (static_cast<int>(soldiers.size()) != spawned) {
    c.message = "keep soldier: the level made " + std::to_string(spawned) + " soldiers and " +
                std::to_string(soldiers.size()) + " are here; it has to come before any is gone";
    return iron::CommandResult::ScriptError;
  }
  if (n > spawned) {
    c.message = "keep soldier " + std::to_string(n) + ": the level has " + std::to_string(spawned) +
                " spawn points";
    return iron::CommandResult::ScriptError;
  }
  for (int i = 0; i < spawned; ++i)
    if (i != n - 1) c.world.Destroy(soldiers[i]);
  c.runFrames(1);
  return iron::CommandResult::Ok;
}

const iron::CommandRegistrar kKeep("keep", "keep soldier N", KeepSoldier);

}  // namespace
}  // namespace Robot
