// game/enemies/machines/car_wheels.h — CarWheels, the armed enemy vehicle's wheels and gun.
//
// Three jobs. Every frame, first, each visible tyre (`tireMeshes[i]`) takes exactly the world
// pose of its physics wheel (`WheelColliders[i]`), near or far from the player. At the start step
// it may replace the body's centre of mass (`useCustomCenterOfMass`). And while the player's body
// is within `radius` it points the gun, heading and elevation, at the middle of that body's
// collider (it snaps, no turn rate) and fires by the shared rule of
// machine_gun.h along the gun's muzzle `rayorgin`.
//
// Driving belongs to the car driver on the same object (kits/vehicles), steered by the traffic:
// the driver takes this component's `WheelColliders` when it is created (CarWheels is its wheel
// source) and writes the steering to entries 0 and 1 and the hand brake to entries 2 and 3, so
// the list holds exactly four wheels in that order; CarWheels never changes the list. Hit points and death belong to the Damage component on the same object.
//
// Goes in: the form manager's activePlayer and OnChangePlayer. Comes out: "Onhit", `firing`.
#pragma once

#include <glm/glm.hpp>
#include <vector>

#include "engine/core/component.h"
#include "engine/physics/wheel_collider.h"
#include "engine/render/particles.h"
#include "kits/vehicles/car_driver.h"

namespace Robot {

class ControllerSwitchManager;
class MachineGunFx;

class CarWheels : public iron::Component, public vehicles::CarWheelSource {
  IRON_COMPONENT(CarWheels)

 public:
  std::vector<iron::Ref<iron::WheelCollider>> WheelColliders;  // required: front L/R, rear L/R
  std::vector<iron::Ref<iron::Transform>> tireMeshes;          // required: one per wheel, same order
  bool useCustomCenterOfMass = false;
  glm::vec3 centerOfMassOffset{0.0f};                   // [m] body-local; replaces, not adds
  iron::Ref<iron::Transform> gun;                       // required: the part that turns to aim
  iron::Ref<iron::Transform> rayorgin;                  // required: the muzzle point on the gun
  iron::Ref<ControllerSwitchManager> controllerSwitch;  // found at the start step
  iron::Ref<iron::Transform> activePlayer;              // the body the player controls
  float nextfire = 0.25f;                               // [s game] earliest next shot
  float radius = 25.0f;                                 // [m] range and ray length
  float fireRate = 0.25f;                               // [s] between two shots
  iron::Ref<iron::ParticleSystem> firing;               // optional muzzle flash

  void CheckCenterOfMass();
  void ControllerSwitch_OnChangePlayer();
  void UpdateMeshesPositions();
  bool isPlayerInRange() const;
  void shooting();

  // The wheels the car driver drives: WheelColliders as they stand.
  const std::vector<iron::Ref<iron::WheelCollider>>& DriverWheels() const override {
    return WheelColliders;
  }

  void OnStart() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  iron::Ref<MachineGunFx> fx_;
};

}  // namespace Robot
