// game/glue/follow_camera.h — FollowCamera, a plain chase camera for each form's rig until the
// real cameras (orbit, drag panels, vehicle hooks) arrive.
//
// Sits behind and above its target, looking at a point `lookHeight` above it, and eases toward
// that pose on game time. With `manager` set it follows the form manager's activePlayer, so the
// same rig works whatever robot or car the hangar chose; on OnChangePlayer it jumps straight to
// the new body (the flying car appears 70 m up: easing there would sweep through buildings) and
// counts the switch in `playerChanges`, which scenarios read.
#pragma once

#include <cstdint>

#include "engine/core/world.h"

namespace Robot {

class ControllerSwitchManager;

class FollowCamera : public iron::Component {
  IRON_COMPONENT(FollowCamera)

 public:
  iron::Ref<iron::Transform> target;             // followed when no manager is set
  iron::Ref<ControllerSwitchManager> manager;    // when set: follows its activePlayer
  float distance = 9.0f;                         // [m] behind the target
  float height = 4.0f;                           // [m] above the target's origin
  float lookHeight = 2.0f;                       // [m] aim point above the target's origin
  float sharpness = 6.0f;                        // [1/s] how fast it eases (0: rigid)
  int32_t playerChanges = 0;                     // OnChangePlayer events heard

  void Snap();  // operation "Snap": straight to the follow pose

  void OnStart() override;
  void OnEnable() override;
  void OnLateUpdate() override;
  void OnDestroy() override;

 private:
  iron::Transform* Target() const;
  void Place(float blend);
  void ControllerSwitchManager_OnChangePlayer();
  ControllerSwitchManager* subscribed_ = nullptr;
};

}  // namespace Robot
