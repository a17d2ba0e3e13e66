// game/enemies/machines/ai_air_robot.cpp — see ai_air_robot.h.
#include "game/enemies/machines/ai_air_robot.h"

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "game/enemies/machines/machine_gun.h"
#include "game/player/controller_switch_manager.h"

namespace Robot {

IRON_REGISTER(AIAirRobot) {
  t.Field<&AIAirRobot::rayorgin>("rayorgin").Required();
  t.Field<&AIAirRobot::controllerSwitch>("controllerSwitch");
  t.Field<&AIAirRobot::activePlayer>("activePlayer");
  t.Field<&AIAirRobot::nextfire>("nextfire");
  t.Field<&AIAirRobot::radius>("radius");
  t.Field<&AIAirRobot::fireRate>("fireRate");
  t.Field<&AIAirRobot::firing>("firing").Required();
  t.Field<&AIAirRobot::gun>("gun");
  t.Op<&AIAirRobot::ControllerSwitch_OnChangePlayer>("ControllerSwitch_OnChangePlayer");
}

// The effects component is looked up once, on the object of `rayorgin`; giving `rayorgin` another
// object later leaves `fx_` as it was.
void AIAirRobot::OnStart() {
  machines::FollowFormManager(*this);
  if (rayorgin) fx_ = rayorgin->gameObject().GetComponent<MachineGunFx>();
}

void AIAirRobot::OnDestroy() {
  machines::LetGoOfFormManager(*this);
}

// With no `controllerSwitch`, `activePlayer` keeps the value it had.
void AIAirRobot::ControllerSwitch_OnChangePlayer() {
  if (controllerSwitch) activePlayer = controllerSwitch->activePlayer;
}

// No active player counts as out of range, so OnUpdate may dereference `activePlayer` once this
// returns true.
bool AIAirRobot::isPlayerInRange() const {
  return activePlayer &&
         machines::InRange(transform().position(), activePlayer->position(), radius);
}

void AIAirRobot::OnUpdate() {
  if (!isPlayerInRange()) return;
  // Face the player about the vertical axis only: the heading snaps, pitch and roll stay.
  const glm::vec3 to = activePlayer->position() - transform().position();
  // A player straight overhead or below, such as `to` = (0, -12, 0), gives no heading, so the old
  // one stays.
  if (to.x != 0.0f || to.z != 0.0f) {
    const glm::vec3 look = iron::QuatToEuler(iron::LookRotation(to));
    const glm::vec3 own = transform().eulerAngles();
    // With own angles (5, 10, 0) and look (40, 90, 0) the result is (5, 90, 0).
    transform().SetEulerAngles({own.x, look.y, own.z});
  }
  // `gun` is aimed when set, else `rayorgin`. This comes after the body's turn, which would swing
  // an aimed child off target.
  if (iron::Transform* aims = gun ? gun.get() : rayorgin.get()) {
    const glm::vec3 at = machines::AimPoint(*activePlayer) - aims->position();
    // Within 0.0001 of the aim point (1e-8 squared) there is no usable direction, so the last
    // rotation stays.
    if (glm::dot(at, at) > 1e-8f) aims->SetRotation(iron::LookRotation(at));
  }
  shooting();
}

// Without `rayorgin` nothing fires, even when `gun` is set and aimed.
void AIAirRobot::shooting() {
  if (rayorgin)
    machines::FireStep(*rayorgin, radius, fireRate, nextfire, controllerSwitch, firing.get(), fx_.get());
}

}  // namespace Robot
