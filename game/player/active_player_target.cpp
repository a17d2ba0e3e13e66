// game/player/active_player_target.cpp — see active_player_target.h.
#include "game/player/active_player_target.h"

#include "engine/core/game_object.h"
#include "game/player/controller_switch_manager.h"
#include "kits/creature/orbit_camera.h"

namespace Robot {

IRON_REGISTER(ActivePlayerTarget) {
  t.Field<&ActivePlayerTarget::manager>("manager");
  t.Field<&ActivePlayerTarget::orbit>("orbit");
}

void ActivePlayerTarget::OnEnable() {
  // The lookup runs only while the reference is empty, so a camera set in the scene is kept.
  if (!orbit) orbit = gameObject().GetComponent<creature::OrbitCamera>();
  if (!orbit || !manager || !manager->activePlayer) return;
  orbit->m_Target = manager->activePlayer;
  // Must follow the assignment, so that the snap goes to the new body.
  orbit->Snap();
}

}  // namespace Robot
