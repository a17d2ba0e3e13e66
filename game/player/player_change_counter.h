// game/player/player_change_counter.h — PlayerChangeCounter: counts the form manager's
// OnChangePlayer events, one per completed form switch, so scenarios can check that every
// transformation raises it exactly once. Put it next to the manager (subscribes at its start
// step, unsubscribes when destroyed).
#pragma once

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace Robot {

class ControllerSwitchManager;

class PlayerChangeCounter : public iron::Component {
  IRON_COMPONENT(PlayerChangeCounter)

 public:
  iron::Ref<ControllerSwitchManager> manager;  // the same object's manager when unset
  int32_t playerChanges = 0;                   // OnChangePlayer events heard

  void OnStart() override;
  void OnDestroy() override;

 private:
  void ControllerSwitchManager_OnChangePlayer() { ++playerChanges; }
  ControllerSwitchManager* subscribed_ = nullptr;
};

}  // namespace Robot
