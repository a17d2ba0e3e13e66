// Start-up of navigation (the mesh and the agents' crowd). In windowed play a scene's mesh bakes
// in the background while the first frames are drawn; other runs bake before their first frame.
#include <memory>

#include "engine/app/app.h"
#include "engine/nav/nav_system.h"

namespace iron {
namespace {
std::unique_ptr<NavSystem> g_nav;

const bool registered = [] {
  RegisterAppModule({"nav", 6,
                     [](World& world, AppOptions& options) {
                       g_nav = std::make_unique<NavSystem>(world);
                       g_nav->bakeInBackground = PlaysInRealTime(options);
                       return true;
                     },
                     [] { g_nav.reset(); }, nullptr, nullptr, nullptr, nullptr});
  return true;
}();
}  // namespace
}  // namespace iron
