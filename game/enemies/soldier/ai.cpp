// game/enemies/soldier/ai.cpp — see ai.h.
#include "game/enemies/soldier/ai.h"

#include "engine/core/transform.h"

namespace Robot {

IRON_REGISTER(AI) {
  t.Field<&AI::huntPlayer>("huntPlayer");
  t.Field<&AI::walkOnPatrol>("walkOnPatrol");
  t.Field<&AI::waypointGroup>("waypointGroup");
}

IRON_REGISTER(WaypointGroup) {
  t.Field<&WaypointGroup::wayPoints>("wayPoints");
}

void WaypointGroup::OnStart() {
  wayPoints.clear();
  for (iron::Transform* child : transform().children()) wayPoints.push_back(child);
}

}  // namespace Robot
