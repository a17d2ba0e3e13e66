/*
 * Keeps a physics world registered with its World from construction to destruction, forwards fixed
 * steps to it, and tracks the current system through a global that each instance saves on
 * creation.
 */
#include "engine/physics/physics_system.h"

#include "engine/physics/physics_internal.h"

namespace iron {

namespace {
PhysicsSystem* g_current = nullptr;
}

PhysicsSystem::PhysicsSystem(World& world, int order)
    : world_(world), impl_(std::make_unique<detail::PhysicsWorld>(world)), previous_(g_current) {
  // The initialiser list has already saved the old value in previous_, so this overwrite loses
  // nothing.
  g_current = this;
  world_.AddSystem(this, order);
  impl_->AdoptLive();
}

PhysicsSystem::~PhysicsSystem() {
  world_.RemoveSystem(this);
  if (g_current == this) g_current = previous_;
  impl_.reset();  // detaches every component first
}

PhysicsSystem* PhysicsSystem::Current() {
  return g_current;
}

void PhysicsSystem::PrepareAhead() {
  detail::PrepareCollisionConfiguration();
}

void PhysicsSystem::FixedStep(float dt) {
  impl_->Step(dt);
}

}  // namespace iron
