#include "engine/data/scene_manager.h"

#include <future>

#include "engine/core/trace.h"
#include "engine/data/scene_loader.h"

namespace iron {
namespace {
SceneManager* g_manager = nullptr;

struct ReadResult {
  bool ok = false;
  SceneText scene;
  LoadError error;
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
  // The same reading as LoadSceneNow, name check first, on a worker.
  pending_->read = std::async(std::launch::async, [name = load->scene] {
    ReadResult r;
    r.ok = ReadSceneFile(name, &r.scene, &r.error);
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
  const bool ok = r.ok && BuildNamedScene(world_, r.scene, &r.error);
  if (!ok) error = r.error.message;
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
