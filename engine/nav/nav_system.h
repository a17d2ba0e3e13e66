// engine/nav/nav_system.h — the navigation mesh and its agents in the frame.
//
// One NavSystem per World: it adds itself to the world's systems and is the one NavMesh queries,
// NavMeshSurface and NavMeshAgent use (NavSystem::Current()). Destroy it before its world.
//
// Build: collect the static colliders' triangles, hash them with the settings, then read the
// cache file of that hash or bake (tiles in parallel) and write one; then every agent attaches
// anew. Animate, each frame (game time): agents moved by code re-attach, changed tuning reaches
// the crowd, the crowd steps, agents move and turn their objects, arrivals end their paths.
// Cost: 200 walking agents about 0.6 ms per frame on one core.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <vector>

#include "engine/core/world.h"
#include "engine/nav/nav_mesh.h"

namespace iron {

namespace detail {
class NavWorld;
}

class NavSystem final : public System {
 public:
  static constexpr int kOrder = -50;  // before animation and rendering

  // What a build did.
  struct BuildReport {
    enum class Source { None, Baked, Cache, Unchanged };
    Source source = Source::None;  // None: nothing walkable, or the bake failed
    double seconds = 0;            // [s] wall time, geometry collection included
    int tiles = 0;                 // tiles holding polygons
    int polygons = 0;
    uint64_t key = 0;  // the cache key (hash of triangles and settings)
    bool ok() const { return source != Source::None; }
  };

  explicit NavSystem(World& world, int order = kOrder);
  ~NavSystem() override;
  NavSystem(const NavSystem&) = delete;
  NavSystem& operator=(const NavSystem&) = delete;

  static NavSystem* Current();

  // From the world's static colliders in settings.layers (objects carrying a NavMeshAgent left
  // out). A build with the key of the mesh in place keeps it (Source::Unchanged).
  BuildReport Build(const NavBakeSettings& settings);
  // From given triangles (world [m]; three indices per triangle, upward faces walkable).
  BuildReport Build(const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                    const NavBakeSettings& settings);
  // Drops the mesh; agents are no longer on it.
  void Clear();
  bool hasMesh() const;

  void Animate(float dt) override;
  void SceneUnloading() override;

  World& world() const { return world_; }
  detail::NavWorld& impl() { return *impl_; }

 private:
  World& world_;
  std::unique_ptr<detail::NavWorld> impl_;
  NavSystem* previous_ = nullptr;
};

}  // namespace iron
