// game/enemies/machines/ai_air_robot.h — AIAirRobot, the flying enemy robot's targeting and
// shooting.
//
// While the player's body is within `radius`, the robot turns to face it about the vertical axis
// (it snaps, no turn rate; pitch and roll stay), points its `gun` at the middle of the body's
// collider, and fires by the shared rule of machine_gun.h along its muzzle `rayorgin`. A gun that
// kept the body's own pitch would shoot over a car close by and under a flying car level with the
// robot. It neither moves (its hover is its own: hover.h) nor holds hit
// points (a Damage component on the same object does). It follows the player's changes of form
// through the form manager's OnChangePlayer, found at the start step.
//
// Goes in: the form manager's activePlayer and OnChangePlayer. Comes out: "Onhit", `firing`.
#pragma once

#include "engine/core/component.h"
#include "engine/render/particles.h"

namespace Robot {

class ControllerSwitchManager;
class MachineGunFx;

class AIAirRobot : public iron::Component {
  IRON_COMPONENT(AIAirRobot)

 public:
  iron::Ref<iron::Transform> rayorgin;                   // required: the muzzle point
  iron::Ref<ControllerSwitchManager> controllerSwitch;   // found at the start step
  iron::Ref<iron::Transform> activePlayer;               // the body the player controls
  float nextfire = 0.25f;                                // [s game] earliest next shot
  float radius = 25.0f;                                  // [m] range and ray length
  float fireRate = 0.25f;                                // [s] between two shots
  iron::Ref<iron::ParticleSystem> firing;                // required: muzzle flash
  iron::Ref<iron::Transform> gun;  // the part that aims, carrying rayorgin; unset: rayorgin aims

  void ControllerSwitch_OnChangePlayer();
  bool isPlayerInRange() const;
  void shooting();

  void OnStart() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  iron::Ref<MachineGunFx> fx_;  // on the muzzle, when the template gives one
};

}  // namespace Robot
