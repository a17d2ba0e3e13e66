// engine/data/scene_manager.h — scenes by name, loaded in the background.
//
// LoadSceneAsync reads and parses the file on a worker thread; a routine may poll `progress`
// once per frame. The new scene is built and replaces the current one at the end of the frame in
// which loading finished; objects marked to survive scene changes are kept.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/world.h"

namespace iron {

struct SceneLoad {
  std::string scene;
  float progress = 0;   // [0..1]
  bool isDone = false;  // the scene is in place (or the load failed)
  bool failed = false;
  std::string error;
};

class SceneManager : public System {
 public:
  explicit SceneManager(World& world);
  ~SceneManager() override;

  static SceneManager& Current();
  static bool HasCurrent();

  // Starts loading `name`; it replaces the current scene at the end of the frame it is ready in.
  std::shared_ptr<const SceneLoad> LoadSceneAsync(std::string_view name);
  // Replaces the current scene with `name` at the end of this frame.
  std::shared_ptr<const SceneLoad> LoadScene(std::string_view name) { return LoadSceneAsync(name); }
  // Loads at once (start-up, tests). False with a log line on error.
  bool LoadNow(std::string_view name, std::string* error = nullptr);

  // When set (the default, and always headless), a load requested in frame N is in place at the
  // end of frame N, so a scripted run repeats exactly.
  bool deterministic = true;

  const std::string& activeScene() const { return world_.sceneName; }
  // Raised after a scene was put in place (its name).
  Event<std::string> SceneLoaded;

  void FrameEnd() override;

 private:
  struct Pending;
  World& world_;
  std::unique_ptr<Pending> pending_;
};

}  // namespace iron
