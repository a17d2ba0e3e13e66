// engine/app/scenario.h — scripted sessions: the game driven by a text file, exactly as a player
// and a tester would (the language: docs/scenario.md).
#pragma once

#include <functional>
#include <string>

namespace iron {

class World;
class SceneManager;

struct ScenarioResult {
  int exitStatus = 0;  // 0 all checks held, 1 a check failed, 2 a script error
  std::string message;
};

// Plays `path` in `world`, running frames of `frameTime` seconds. `frame` runs one whole frame.
ScenarioResult RunScenario(const std::string& path, World& world, SceneManager& scenes, float frameTime,
                           const std::function<void()>& frame);

}  // namespace iron
