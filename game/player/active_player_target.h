// game/player/active_player_target.h — ActivePlayerTarget: points an orbit camera (kits/creature)
// at the body the player has now, each time its object is shown. The win view uses it: it circles
// whatever form the level was won in.
//
// Goes in: the form manager's activePlayer, at activation. Comes out: OrbitCamera::m_Target, and
// the camera taken straight to it. Depends on the form manager and kits/creature.
#pragma once

#include "engine/core/world.h"

namespace creature {
class OrbitCamera;
}  // namespace creature

namespace Robot {

class ControllerSwitchManager;

class ActivePlayerTarget : public iron::Component {
  IRON_COMPONENT(ActivePlayerTarget)

 public:
  iron::Ref<ControllerSwitchManager> manager;  // scene: the form manager
  iron::Ref<creature::OrbitCamera> orbit;      // the camera; found on this object when unset

  void OnEnable() override;
};

}  // namespace Robot
