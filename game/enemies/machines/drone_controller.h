// game/enemies/machines/drone_controller.h — DroneController_, the enemy drone's targeting and
// shooting.
//
// The drone hunts the player's flying car: at its start step it takes, once and for good, the
// flying car of the car the player chose (`flyingCars[selected car]`, read from the progress
// store; an index outside the list falls back to 0) and never follows changes of form. While that
// body is within `radius` it points `ShootingGun` at the middle of the body's collider (snaps,
// heading and elevation; the flying car's origin lies below its box) and fires by the shared rule of machine_gun.h along `rayorgin`. The default radius
// of 0 never engages: every placed drone is given its own. It does not move the drone (hover.h
// does) and holds no hit points (Damage does).
//
// Goes in: the selected car index, the flying-car bodies. Comes out: "Onhit", `firing`.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/render/particles.h"

namespace Robot {

class ControllerSwitchManager;
class MachineGunFx;

class DroneController_ : public iron::Component {
  IRON_COMPONENT(DroneController_)

 public:
  iron::Ref<iron::Transform> ShootingGun;               // required: the part that turns to aim
  iron::Ref<iron::Transform> activePlayer;              // the selected flying car, fixed at start
  float radius = 0.0f;                                  // [m] range and ray length; set per drone
  iron::Ref<iron::Transform> rayorgin;                  // required: the muzzle point on the gun
  float nextfire = 0.25f;                               // [s game] earliest next shot
  iron::Ref<ControllerSwitchManager> controllerSwitch;  // found at the start step
  float fireRate = 0.25f;                               // [s] between two shots
  iron::Ref<iron::ParticleSystem> firing;               // required: muzzle flash
  std::vector<iron::Ref<iron::Transform>> flyingCars;   // the player's flying cars, hangar order

  bool isPlayerInRange() const;
  void rayCastTarget();

  void OnStart() override;
  void OnUpdate() override;

 private:
  iron::Ref<MachineGunFx> fx_;
};

}  // namespace Robot
