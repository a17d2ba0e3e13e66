// Start-up of the physics system for the program's world.
#include <memory>

#include "engine/app/app.h"
#include "engine/physics/physics_system.h"

namespace iron {
namespace {
std::unique_ptr<PhysicsSystem> g_system;

const bool registered = [] {
  RegisterAppModule({"physics", 5,
                     [](World& world, AppOptions&) {
                       g_system = std::make_unique<PhysicsSystem>(world);
                       return true;
                     },
                     [] { g_system.reset(); }, nullptr});
  return true;
}();
}  // namespace
}  // namespace iron
