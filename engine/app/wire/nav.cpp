// Start-up of navigation (the mesh and the agents' crowd).
#include "engine/app/app.h"
#include "engine/nav/nav_system.h"

namespace iron {
namespace {
const bool registered = RegisterSystemModule<NavSystem>("nav", 6);
}  // namespace
}  // namespace iron
