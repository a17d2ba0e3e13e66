// engine/nav/nav_background.cpp — a bake on a thread of its own, with the cache file written
// there too. The thread reads and writes only the bake's own members; the game thread reads them
// after Wait (the join orders the two).
#include <chrono>

#include "engine/nav/nav_internal.h"

namespace iron::detail {

BackgroundBake::BackgroundBake(std::vector<glm::vec3> verts, std::vector<int> tris,
                               const NavBakeSettings& settings, uint64_t key,
                               std::filesystem::path file, double startSeconds)
    : verts_(std::move(verts)),
      tris_(std::move(tris)),
      settings_(settings),
      key_(key),
      file_(std::move(file)),
      start_(startSeconds) {
  thread_ = std::thread([this] { Run(); });
}

BackgroundBake::~BackgroundBake() {
  Wait();
}

void BackgroundBake::Wait() {
  if (thread_.joinable()) thread_.join();
}

void BackgroundBake::Run() {
  ok = BakeNavMesh(verts_, tris_, settings_, data, &error, &cancel_, true);
  // A cancelled bake leaves no file behind: its mesh may lack tiles.
  if (ok && !file_.empty()) SaveNavMeshData(file_, key_, data, &warning);
  verts_ = {};
  tris_ = {};
  done_.store(true, std::memory_order_release);
}

}  // namespace iron::detail
