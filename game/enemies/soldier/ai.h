// game/enemies/soldier/ai.h — the soldier brain `AI` and its patrol route,
// `WaypointGroup`.
//
// For now a stand-in: only the three soldier spawn settings that the level controller writes on a
// soldier copy (level start, spawn step 3) and that the soldier routines will read. The
// soldier issue grows AI into the whole brain; these names and defaults stay (the brain's table).
// Depends on engine/core.
#pragma once

#include <vector>

#include "engine/core/component.h"

namespace Robot {

class WaypointGroup;

class AI : public iron::Component {
  IRON_COMPONENT(AI)

 public:
  bool huntPlayer = false;                 // hunts the player across the whole level
  bool walkOnPatrol = true;                // walk (true) or run (false) between waypoints
  iron::Ref<WaypointGroup> waypointGroup;  // patrol route; none: no route
};

// A patrol route: its own child nodes, in child order, collected at its start step.
class WaypointGroup : public iron::Component {
  IRON_COMPONENT(WaypointGroup)

 public:
  std::vector<iron::Ref<iron::Transform>> wayPoints;  // filled at the start step

  void OnStart() override;
};

}  // namespace Robot
