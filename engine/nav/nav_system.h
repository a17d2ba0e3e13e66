// engine/nav/nav_system.h — the navigation mesh and its agents in the frame.
//
// One NavSystem per World: it adds itself to the world's systems and is the one NavMesh queries,
// NavMeshSurface and NavMeshAgent use (NavSystem::Current()). Destroy it before its world.
//
// Build: collect the static colliders' triangles, hash them with the settings, then read the
// cache file of that hash or bake (tiles in parallel) and write one; then every agent attaches
// anew. With bakeInBackground (windowed play) a scene's bake runs on a thread of its own while
// frames go on: until its mesh is put in place, at the start of the first frame after the bake
// ends, hasMesh() is false, baking() true and agents wait unattached. A half-made mesh is never
// seen: the bake works on its own copy of the geometry and hands over a whole mesh or nothing.
// Animate, each frame (game time): agents moved by code re-attach, changed tuning reaches the
// crowd, the crowd steps, agents move and turn their objects, arrivals end their paths.
// An idle agent (no path, standing still) with no other agent near enough to touch it or to be
// avoided by it rests: the crowd leaves it out of its step (it stays an obstacle for the others)
// until a path is asked for or another agent comes near. Resting changes no agent's motion.
// Cost: 200 walking agents about 0.6 ms per frame on one core; a resting agent next to nothing.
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
    enum class Source { None, Baked, Cache, Unchanged, Baking };
    // None: nothing walkable, or the bake failed. Baking: a background bake was started (or
    // runs already); lastBuild() tells how it ended.
    Source source = Source::None;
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
  // Destroying it while a bake runs waits for the bake, which writes its cache file.

  static NavSystem* Current();

  // Scene bakes (Build from the world's colliders) run on a thread of their own. Off by default:
  // then every build is done when it returns. Windowed play turns it on; scripted, headless and
  // screenshot runs leave it off, so their frames repeat exactly from one run to the next.
  bool bakeInBackground = false;

  // From the world's static colliders in settings.layers (objects carrying a NavMeshAgent left
  // out). A build with the key of the mesh in place keeps it (Source::Unchanged). With
  // bakeInBackground a build that must bake returns Source::Baking at once; the mesh of other
  // geometry that was in place is dropped then. The background bake uses one thread fewer than
  // the machine has cores (settings.threads 0), so the drawing thread keeps one.
  BuildReport Build(const NavBakeSettings& settings);
  // From given triangles (world [m]; three indices per triangle, upward faces walkable). Always
  // done when it returns; a background bake in progress is dropped.
  BuildReport Build(const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                    const NavBakeSettings& settings);
  // Drops the mesh and cancels a background bake (it stops after the tiles in progress and
  // writes no cache file); agents are no longer on it.
  void Clear();
  bool hasMesh() const;
  bool baking() const;  // a background bake runs, or its mesh waits for the next frame
  // Waits for a background bake and puts its mesh in place now; false when none ran.
  bool FinishBake();
  // How the last build that ended went (a background bake: when its mesh was put in place).
  const BuildReport& lastBuild() const;

  // A finished background bake's mesh goes in place here, before the frame's behaviour runs
  // (trace event "navigation mesh").
  void FrameStart() override;
  void Animate(float dt) override;
  void SceneUnloading() override;

  bool restIdleAgents = true;  // false: every agent goes through every crowd step
  int restingAgents() const;   // in the last frame

  World& world() const { return world_; }
  detail::NavWorld& impl() { return *impl_; }

 private:
  World& world_;
  std::unique_ptr<detail::NavWorld> impl_;
  NavSystem* previous_ = nullptr;
};

}  // namespace iron
