// game/enemies/machines/drone_controller.cpp — see drone_controller.h.
#include "game/enemies/machines/drone_controller.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "game/enemies/machines/machine_gun.h"
#include "game/player/controller_switch_manager.h"
#include "game/progress/utils.h"

namespace Robot {

// Aims and fires a drone's gun at one flying car picked at the start step. The saved car index
// selects the target from the list, and no form change is subscribed to, so the form manager
// serves only as the receiver of hits. Each update needs the target in range before it turns the
// gun and then runs the shared fire step, which keeps the cooldown in nextfire.
IRON_REGISTER(DroneController_) {
  t.Field<&DroneController_::ShootingGun>("ShootingGun").Required();
  t.Field<&DroneController_::activePlayer>("activePlayer");
  t.Field<&DroneController_::radius>("radius");
  t.Field<&DroneController_::rayorgin>("rayorgin").Required();
  t.Field<&DroneController_::nextfire>("nextfire");
  t.Field<&DroneController_::controllerSwitch>("controllerSwitch");
  t.Field<&DroneController_::fireRate>("fireRate");
  t.Field<&DroneController_::firing>("firing").Required();
  t.Field<&DroneController_::flyingCars>("flyingCars").Required();
}

void DroneController_::OnStart() {
  controllerSwitch = world().FindObjectOfType<ControllerSwitchManager>();
  // With an empty list the target already in activePlayer stays; if that is null too, the range
  // test fails and the drone stays idle.
  if (!flyingCars.empty()) {
    // The selected car comes from the save, which is outside input: an index the list does not
    // hold falls back to the first flying car instead of reading past the list.
    int32_t i = Utils::GetSelectedCar();
    // The sign is tested before the cast to unsigned. With three cars, indices 0 to 2 pass, while
    // -1 and 3 both become 0.
    if (i < 0 || size_t(i) >= flyingCars.size()) {
      iron::Log::Warning("Drone '", gameObject().Path(), "': selected car ", i, " is not one of the ",
                         flyingCars.size(), " flying cars; targeting flying car 0");
      i = 0;
    }
    activePlayer = flyingCars[size_t(i)];
  }
  if (rayorgin) fx_ = rayorgin->gameObject().GetComponent<MachineGunFx>();
}

bool DroneController_::isPlayerInRange() const {
  return activePlayer &&
         machines::InRange(transform().position(), activePlayer->position(), radius);
}

void DroneController_::OnUpdate() {
  // Out of range, the gun holds its last rotation and no ray is cast. Past this line activePlayer
  // is known to be set.
  if (!isPlayerInRange()) return;
  if (ShootingGun) {
    const glm::vec3 to = machines::AimPoint(*activePlayer) - ShootingGun->position();
    if (glm::dot(to, to) > 1e-8f) ShootingGun->SetRotation(iron::LookRotation(to));
  }
  rayCastTarget();
}

void DroneController_::rayCastTarget() {
  // The same radius limits both engagement, measured from the drone's own position, and the ray,
  // measured from the muzzle.
  if (rayorgin)
    machines::FireStep(*rayorgin, radius, fireRate, nextfire, controllerSwitch, firing.get(), fx_.get());
}

}  // namespace Robot
