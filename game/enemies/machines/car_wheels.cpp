// game/enemies/machines/car_wheels.cpp — see car_wheels.h.
#include "game/enemies/machines/car_wheels.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/rigidbody.h"
#include "game/enemies/machines/machine_gun.h"
#include "game/player/controller_switch_manager.h"

namespace Robot {

// Poses the visible tyres on their physics wheels and aims and fires an armed vehicle's gun. Start
// binds the machine to the form manager, looks up the muzzle effects and applies the optional
// centre of mass. Each update moves the tyres first, then stops unless the target is in range; the
// gun turns before the shared fire step casts its ray, so a shot follows the current aim.
IRON_REGISTER(CarWheels) {
  t.Field<&CarWheels::WheelColliders>("WheelColliders").Required();
  t.Field<&CarWheels::tireMeshes>("tireMeshes").Required();
  t.Field<&CarWheels::useCustomCenterOfMass>("useCustomCenterOfMass");
  t.Field<&CarWheels::centerOfMassOffset>("centerOfMassOffset");
  t.Field<&CarWheels::gun>("gun").Required();
  t.Field<&CarWheels::rayorgin>("rayorgin").Required();
  t.Field<&CarWheels::controllerSwitch>("controllerSwitch");
  t.Field<&CarWheels::activePlayer>("activePlayer");
  t.Field<&CarWheels::nextfire>("nextfire");
  t.Field<&CarWheels::radius>("radius");
  t.Field<&CarWheels::fireRate>("fireRate");
  t.Field<&CarWheels::firing>("firing");
  t.Op<&CarWheels::ControllerSwitch_OnChangePlayer>("ControllerSwitch_OnChangePlayer");
  t.Op<&CarWheels::CheckCenterOfMass>("CheckCenterOfMass");
}

void CarWheels::OnStart() {
  machines::FollowFormManager(*this);
  // Stays null when the muzzle object carries no such component; FireStep then leaves the shot
  // effects out.
  if (rayorgin) fx_ = rayorgin->gameObject().GetComponent<MachineGunFx>();
  CheckCenterOfMass();
}

void CarWheels::OnDestroy() {
  // Pairs with the subscription made in OnStart, so the manager does not keep a handler bound to a
  // destroyed machine.
  machines::LetGoOfFormManager(*this);
}

void CarWheels::CheckCenterOfMass() {
  if (!useCustomCenterOfMass) return;
  if (auto* body = gameObject().GetComponent<iron::Rigidbody>()) body->SetCenterOfMass(centerOfMassOffset);
}

void CarWheels::ControllerSwitch_OnChangePlayer() {
  if (controllerSwitch) activePlayer = controllerSwitch->activePlayer;
}

void CarWheels::UpdateMeshesPositions() {
  // The shorter list sets the bound: four wheels and three tyres pose indices 0 to 2 and leave the
  // last wheel without a mesh.
  const size_t n = std::min(WheelColliders.size(), tireMeshes.size());
  for (size_t i = 0; i < n; ++i) {
    if (!WheelColliders[i] || !tireMeshes[i]) continue;
    glm::vec3 position;
    glm::quat rotation;
    WheelColliders[i]->GetWorldPose(position, rotation);
    tireMeshes[i]->SetPositionAndRotation(position, rotation);
  }
}

bool CarWheels::isPlayerInRange() const {
  return activePlayer &&
         machines::InRange(transform().position(), activePlayer->position(), radius);
}

void CarWheels::OnUpdate() {
  UpdateMeshesPositions();
  // This return also guards the dereference of activePlayer below, because the range test is false
  // when there is no target.
  if (!isPlayerInRange()) return;
  if (gun) {
    // The gun elevates as it must, onto the middle of the body.
    const glm::vec3 target = machines::AimPoint(*activePlayer);
    const glm::vec3 to = target - gun->position();
    // The limit is on squared length, so a target within about 0.1 mm of the pivot gives no usable
    // direction and the gun keeps its last rotation.
    if (glm::dot(to, to) > 1e-8f) gun->SetRotation(iron::LookRotation(to));
  }
  shooting();
}

void CarWheels::shooting() {
  if (rayorgin)
    machines::FireStep(*rayorgin, radius, fireRate, nextfire, controllerSwitch, firing.get(), fx_.get());
}

}  // namespace Robot
