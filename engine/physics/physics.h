// engine/physics/physics.h — what game code asks of the physics world: ray casts (first hit and
// all hits), sphere overlap and sphere casts against layer masks, gravity, the debug-line hook,
// and the static triangles that the navigation bake reads.
//
// Every query runs against the current PhysicsSystem (physics_system.h); with none, a query finds
// nothing. Queries see colliders as of the last fixed step, plus any shape change made since
// through a collider's setters (a capsule halved to crouch is seen at once). Bullet stays inside
// this module's .cpp files. Depends on engine/core.
//
// Conventions: metres; directions need not be unit length (they are normalised; a zero direction
// finds nothing); a LayerMask is a set of layers 0..31 (GameObject::layer()).
#pragma once

#include <functional>
#include <glm/glm.hpp>
#include <limits>
#include <vector>

#include "engine/core/reflect.h"

namespace iron {

class Collider;
class GameObject;
class Rigidbody;
class World;

// The layer that the default set of ray layers leaves out ("ignore ray").
inline constexpr int kIgnoreRaycastLayer = 2;
inline constexpr LayerMask kAllLayers{0xFFFFFFFFu};
// The game's "default set of layers": every layer but kIgnoreRaycastLayer.
inline constexpr LayerMask kDefaultRaycastLayers{~(1u << kIgnoreRaycastLayer)};
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Whether a query sees trigger colliders. UseGlobal follows Physics::queriesHitTriggers.
enum class QueryTriggers { UseGlobal, Ignore, Collide };

// One collider met by a query.
struct RaycastHit {
  glm::vec3 point{0.0f};             // [m] world point of contact
  glm::vec3 normal{0.0f};            // unit world normal of the surface hit
  float distance = 0;                // [m] from the query's origin along its direction
  Collider* collider = nullptr;      // never null in a returned hit
  GameObject* gameObject = nullptr;  // the collider's object
  Rigidbody* rigidbody = nullptr;    // the body the collider moves with; null for a static one
};

// A segment for the renderer's debug view.
struct DebugLine {
  glm::vec3 from{0.0f};  // [m] world
  glm::vec3 to{0.0f};    // [m] world
  Color color;
};

class Physics {
 public:
  // ---- queries -------------------------------------------------------------------------------

  // First collider along the ray within maxDistance [m, > 0; infinity is clamped to 10 km].
  // Colliders that contain the origin are not hit. Fills *hit when given. Allocation-free.
  static bool Raycast(const glm::vec3& origin, const glm::vec3& direction,
                      RaycastHit* hit = nullptr, float maxDistance = kInfinity,
                      LayerMask mask = kDefaultRaycastLayers,
                      QueryTriggers triggers = QueryTriggers::UseGlobal);

  // Every collider along the ray, once each (its nearest point), in no particular order: the
  // game must not rely on distance order. Clears `hits` first; returns
  // its size. Allocation-free once `hits` has grown to the answer's size.
  static int RaycastAll(const glm::vec3& origin, const glm::vec3& direction,
                        std::vector<RaycastHit>& hits, float maxDistance = kInfinity,
                        LayerMask mask = kDefaultRaycastLayers,
                        QueryTriggers triggers = QueryTriggers::UseGlobal);

  // Every collider whose volume overlaps the sphere (centre [m], radius [m, >= 0]), once each.
  // A box whose centre lies outside the sphere but whose corner reaches into it is found.
  // Clears `out` first; returns its size. Radius 50 in a 400-building city: about 2 µs.
  static int OverlapSphere(const glm::vec3& center, float radius, std::vector<Collider*>& out,
                           LayerMask mask = kAllLayers,
                           QueryTriggers triggers = QueryTriggers::UseGlobal);

  // Sweeps a sphere of `radius` [m, > 0] from `origin` along `direction`; the first collider it
  // touches within maxDistance [m]. Colliders that already overlap the sphere at the start are
  // not hit (so a probe may start inside its own body). hit->point is the contact point.
  // `ignore`, when set, is a body the sweep does not look at at all: a probe starting inside its
  // own body should name it (skipping it is far cheaper than finding the sphere already inside).
  static bool SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction,
                         RaycastHit* hit = nullptr, float maxDistance = kInfinity,
                         LayerMask mask = kDefaultRaycastLayers,
                         QueryTriggers triggers = QueryTriggers::UseGlobal,
                         const Rigidbody* ignore = nullptr);

  // ---- world settings ------------------------------------------------------------------------

  // [m/s²] applied to bodies with useGravity. Default (0, -9.81, 0).
  static glm::vec3 gravity();
  static void SetGravity(const glm::vec3& g);
  // Whether queries with QueryTriggers::UseGlobal see triggers. Default true.
  static bool queriesHitTriggers();
  static void SetQueriesHitTriggers(bool on);

  // ---- debug lines ---------------------------------------------------------------------------

  using DebugLineSink = std::function<void(const DebugLine&)>;
  // While a sink is set, every query hands it its ray or sweep (green: nothing hit, red: up to
  // the hit). Pass nullptr to stop. One sink at a time; the renderer owns it.
  static void SetDebugLineSink(DebugLineSink sink);
  // Hands the sink the wireframe of every collider and wheel (for a debug view; not cheap).
  static void DrawColliders();

  // ---- static geometry -----------------------------------------------------------------------

  // Appends the triangles of every static collider of `world` (a collider with no Rigidbody on
  // its object or above it, not a trigger, active and enabled, in a layer of `mask`, and accepted
  // by `include` when given) to `verts` (world [m]) and `tris` (three indices into verts per
  // triangle, wound so that (v1 - v0) x (v2 - v0) points out of the solid). Boxes give 12
  // triangles, spheres and capsules a coarse hull, meshes their own triangles. Reads the scene's
  // objects, not the physics world, so it works while a scene is still loading.
  static void CollectStaticGeometry(const World& world, std::vector<glm::vec3>& verts,
                                    std::vector<int>& tris, LayerMask mask = kAllLayers,
                                    const std::function<bool(const Collider&)>& include = {});
};

}  // namespace iron
