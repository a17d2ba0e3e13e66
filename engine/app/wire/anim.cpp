// Start-up of the anim system for the program's world.
#include <memory>

#include "engine/app/app.h"
#include "engine/anim/anim_system.h"

namespace iron {
namespace {
std::unique_ptr<AnimSystem> g_system;

const bool registered = [] {
  RegisterAppModule({"anim", 7,
                     [](World& world, AppOptions&) {
                       g_system = std::make_unique<AnimSystem>(world);
                       return true;
                     },
                     [] { g_system.reset(); }, nullptr});
  return true;
}();
}  // namespace
}  // namespace iron
