// Start-up of the physics world (fixed steps, triggers, contacts); Bullet's collision set-up is
// made beside the window.
#include "engine/app/app.h"
#include "engine/physics/physics_system.h"

namespace iron {
namespace {
const bool registered = RegisterSystemModule<PhysicsSystem>(
    "physics", 5, [](const AppOptions&) { PhysicsSystem::PrepareAhead(); });
}  // namespace
}  // namespace iron
