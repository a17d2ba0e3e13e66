// kits/weapons/incoming_fire.h — where the shots that reach the player come from.
//
// Every enemy weapon that lands a shot on the player tells IncomingFire the shooter's position
// just before it sends "Onhit", so that a HUD can point at the shooter. Nothing needs to listen.
// Depends on engine/core.
#pragma once

#include <glm/glm.hpp>

#include "engine/core/event.h"

namespace weapons {

inline iron::Event<const glm::vec3&> IncomingFire;  // [m] world position of the shooter

}  // namespace weapons
