// Start-up of the physics world (fixed steps, triggers, contacts).
#include "engine/app/app.h"
#include "engine/physics/physics_system.h"

namespace iron {
namespace {
const bool registered = RegisterSystemModule<PhysicsSystem>("physics", 5);
}  // namespace
}  // namespace iron
