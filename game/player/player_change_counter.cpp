// game/player/player_change_counter.cpp — see player_change_counter.h.
#include "game/player/player_change_counter.h"

#include "engine/core/game_object.h"
#include "game/player/controller_switch_manager.h"

namespace Robot {

IRON_REGISTER(PlayerChangeCounter) {
  t.Field<&PlayerChangeCounter::manager>("manager");
  t.Field<&PlayerChangeCounter::playerChanges>("playerChanges");
}

void PlayerChangeCounter::OnStart() {
  if (!manager) manager = gameObject().GetComponent<ControllerSwitchManager>();
  if (!manager) return;
  subscribed_ = manager.get();
  subscribed_->OnChangePlayer.Add(this, &PlayerChangeCounter::ControllerSwitchManager_OnChangePlayer);
}

void PlayerChangeCounter::OnDestroy() {
  // The manager may already be gone when the whole scene is torn down.
  if (subscribed_ && manager)
    subscribed_->OnChangePlayer.Remove(this, &PlayerChangeCounter::ControllerSwitchManager_OnChangePlayer);
  subscribed_ = nullptr;
}

}  // namespace Robot
