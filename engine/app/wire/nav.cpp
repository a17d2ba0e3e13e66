// Start-up of the nav system for the program's world.
#include <memory>

#include "engine/app/app.h"
#include "engine/nav/nav_system.h"

namespace iron {
namespace {
std::unique_ptr<NavSystem> g_system;

const bool registered = [] {
  RegisterAppModule({"nav", 6,
                     [](World& world, AppOptions&) {
                       g_system = std::make_unique<NavSystem>(world);
                       return true;
                     },
                     [] { g_system.reset(); }, nullptr});
  return true;
}();
}  // namespace
}  // namespace iron
