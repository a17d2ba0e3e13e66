// engine/physics/physics_system.h — the physics world in the frame.
//
// One PhysicsSystem per World: it adds itself to the world's systems and is the one that
// Physics queries and the physics components use (PhysicsSystem::Current()). Destroy it before
// its world. Colliders, bodies and wheels that are already live when it is made are adopted.
//
// Each fixed step (after the components' OnFixedUpdate), in order:
//   1. sync     transforms moved by code, shape and body settings changed by fields
//   2. step     the Bullet world, one step of the fixed step's length
//   3. poses    dynamic bodies that moved write their pose to their transforms
//   4. events   new trigger overlaps, then new contacts, to the components of both objects
// Cost: step 1 reads one transform version per collider and looks again (shape, scale, place)
// only at those that moved or were queued by OnFieldsWritten; 400 still buildings cost about a
// microsecond.
#pragma once

#include <memory>

#include "engine/core/world.h"

namespace iron {

namespace detail {
class PhysicsWorld;
}

class PhysicsSystem final : public System {
 public:
  static constexpr int kOrder = -100;  // before animation and rendering systems

  explicit PhysicsSystem(World& world, int order = kOrder);
  ~PhysicsSystem() override;
  PhysicsSystem(const PhysicsSystem&) = delete;
  PhysicsSystem& operator=(const PhysicsSystem&) = delete;

  // The latest live system, or null.
  static PhysicsSystem* Current();

  // Makes Bullet's collision set-up ahead, on any thread (its pools, a few MB set to zero, take
  // ~4 ms): start-up does it while the window opens, and the next system made takes it over.
  // Nothing happens when one is already waiting.
  static void PrepareAhead();

  void FixedStep(float dt) override;

  World& world() const { return world_; }
  detail::PhysicsWorld& impl() { return *impl_; }

 private:
  World& world_;
  std::unique_ptr<detail::PhysicsWorld> impl_;
  PhysicsSystem* previous_ = nullptr;
};

}  // namespace iron
