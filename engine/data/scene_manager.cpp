#include "engine/data/scene_manager.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "engine/core/trace.h"
#include "engine/data/scene_loader.h"

namespace iron {
namespace {
SceneManager* g_manager = nullptr;

struct ReadResult {
  bool ok = false;
  std::string text;
};
}  // namespace

struct SceneManager::Pending {
  std::shared_ptr<SceneLoad> load;
  std::future<ReadResult> read;
};

SceneManager::SceneManager(World& world) : world_(world) {
  g_manager = this;
  world_.AddSystem(this, 1000);
}

SceneManager::~SceneManager() {
  world_.RemoveSystem(this);
  if (pending_ && pending_->read.valid()) pending_->read.wait();
  if (g_manager == this) g_manager = nullptr;
}

SceneManager& SceneManager::Current() { return *g_manager; }
bool SceneManager::HasCurrent() { return g_manager != nullptr; }

std::shared_ptr<const SceneLoad> SceneManager::LoadSceneAsync(std::string_view name) {
  auto load = std::make_shared<SceneLoad>();
  load->scene = std::string(name);
  if (pending_) {
    // One load at a time: a newer request replaces the one in flight.
    pending_->load->isDone = true;
    pending_->load->failed = true;
    pending_->load->error = "replaced by a load of '" + load->scene + "'";
    if (pending_->read.valid()) pending_->read.wait();
  }
  pending_ = std::make_unique<Pending>();
  pending_->load = load;
  const std::string path =
      (std::filesystem::path(ContentDir()) / "scenes" / (load->scene + ".json")).string();
  pending_->read = std::async(std::launch::async, [path] {
    ReadResult r;
    std::ifstream in(path, std::ios::binary);
    if (!in) return r;
    std::ostringstream s;
    s << in.rdbuf();
    r.ok = true;
    r.text = s.str();
    return r;
  });
  load->progress = 0.1f;
  if (Trace::enabled()) Trace::Emit("scene load requested", {{"scene", name}});
  return load;
}

bool SceneManager::LoadNow(std::string_view name, std::string* error) {
  LoadError e;
  if (!LoadSceneNow(world_, name, &e)) {
    Log::Error("scene '", name, "' not loaded: ", e.message);
    if (error) *error = e.message;
    return false;
  }
  SceneLoaded.Raise(std::string(name));
  return true;
}

void SceneManager::FrameEnd() {
  if (!pending_) return;
  // Deterministic runs take the scene at the end of the frame after the request, however fast the
  // disk is; otherwise the scene is taken in the first frame that ends after the read.
  if (!deterministic && pending_->read.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    pending_->load->progress = std::min(0.85f, pending_->load->progress + 0.05f);
    return;
  }
  auto pending = std::move(pending_);
  ReadResult r = pending->read.get();
  SceneLoad& load = *pending->load;
  load.progress = 0.9f;
  std::string error;
  bool ok = false;
  if (!r.ok) {
    error = "no scene '" + load.scene + "' (looked for content/scenes/" + load.scene + ".json)";
  } else {
    LoadError e;
    const std::string file = "content/scenes/" + load.scene + ".json";
    if (load.scene.find('/') != std::string::npos || load.scene.find("..") != std::string::npos) {
      error = "bad scene name '" + load.scene + "'";
    } else if (BuildScene(world_, file, r.text, &e)) {
      ok = true;
      world_.sceneName = load.scene;
      if (Trace::enabled()) Trace::Emit("scene loaded", {{"scene", load.scene}});
    } else {
      error = e.message;
    }
  }
  load.progress = 1.0f;
  load.isDone = true;
  if (!ok) {
    load.failed = true;
    load.error = error;
    Log::Error("scene '", load.scene, "' not loaded: ", error);
    return;
  }
  SceneLoaded.Raise(load.scene);
}

}  // namespace iron
