// game/enemies/machines/machine_gun.h — the targeting and firing rule the three enemy machines
// share (AIAirRobot, CarWheels, DroneController_), and what a shot looks and sounds like.
//
// The rule, per frame: a machine engages while the distance from its own position to its target
// is at most `radius` (a target exactly at `radius` counts). While engaged it casts one ray from
// its muzzle along the muzzle's own forward axis, `radius` long, against the default ray layers.
// A shot goes only when the first collider met is tagged "Player" and the game clock is strictly
// past `nextfire`; it sends "Onhit" to the form manager's object and sets `nextfire` to the clock
// plus `fireRate`. The ray follows the muzzle, not a line to the target, so walls and vehicles in
// front of the muzzle block it, and a cooling gun still casts (the cast is what aiming costs).
//
// Every gun points at the middle of its target's collider (AimPoint): the armed vehicle's and the
// drone's with heading and elevation, the flying robot's only in elevation (its whole body turns
// to the player's heading).
//
// The flying robot and the armed vehicle also follow the player's changes of form the same way:
// FollowFormManager at the start step, LetGoOfFormManager at destruction.
//
// Goes in: the muzzle pose, the clock. Comes out: "Onhit" on the form manager, the shot feedback.
// Depends on engine/core, engine/physics, engine/render, engine/audio, game/player.
#pragma once

#include <glm/glm.hpp>
#include <string>

#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/render/particles.h"
#include "game/player/controller_switch_manager.h"

namespace iron {
class GameObject;
}

namespace Robot {

namespace machines {

// Finds the scene's form manager into `machine.controllerSwitch`, takes its activePlayer and
// subscribes the machine's ControllerSwitch_OnChangePlayer to its OnChangePlayer. No manager in
// the scene: nothing (the machine keeps whatever target it was given).
template <class Machine>
void FollowFormManager(Machine& machine) {
  machine.controllerSwitch = machine.world().template FindObjectOfType<ControllerSwitchManager>();
  if (!machine.controllerSwitch) return;
  machine.activePlayer = machine.controllerSwitch->activePlayer;
  machine.controllerSwitch->OnChangePlayer.Add(&machine, &Machine::ControllerSwitch_OnChangePlayer);
}
// Unsubscribes; a manager already gone (the scene is unloading) is skipped.
template <class Machine>
void LetGoOfFormManager(Machine& machine) {
  if (machine.controllerSwitch)
    machine.controllerSwitch->OnChangePlayer.Remove(&machine, &Machine::ControllerSwitch_OnChangePlayer);
}

// Where the target stands, seen from the machine: within `radius` [m] (inclusive).
bool InRange(const glm::vec3& self, const glm::vec3& target, float radius);

// Where a machine aims its gun on a body: the middle of the body's solid collider (its own, else
// the first below it), in world terms. A body's origin is at its feet or wheels, and the flying
// car's lies below its box altogether, so a gun aimed there shoots under the car. A body with no
// collider: its origin.
glm::vec3 AimPoint(const iron::Transform& body);

// What one fire test found.
struct FireTest {
  bool rayHitPlayer = false;   // the first collider on the muzzle ray is tagged "Player"
  bool fired = false;          // a shot went: "Onhit" was sent and nextfire moved on
  glm::vec3 end{0.0f};         // [m] where the ray stopped (the hit point, or its far end)
  iron::GameObject* hit = nullptr;  // what the ray met first, or null
};

// One fire test of the shared rule from `muzzle` (position and forward axis). `nextfire` [s game]
// is read and, on a shot, advanced to clock + fireRate. `receiver` (the form manager's object)
// gets "Onhit"; with no receiver no shot is fired, since nothing could take the hit.
FireTest Shoot(const iron::Transform& muzzle, float radius, float fireRate, float& nextfire,
               double clock, iron::GameObject* receiver);
// The form manager's object, the receiver of "Onhit"; null when there is no manager.
iron::GameObject* HitReceiver(const iron::Ref<ControllerSwitchManager>& manager);

}  // namespace machines

class MachineGunFx;

namespace machines {

// A machine's whole fire step: Shoot by the shared rule with the clock of the game and the form
// manager as receiver, then on a shot the `firing` flash (when set) and the shot's feedback
// (`fx`, when the muzzle has one). Returns whether a shot went.
bool FireStep(const iron::Transform& muzzle, float radius, float fireRate, float& nextfire,
              const iron::Ref<ControllerSwitchManager>& manager, iron::ParticleSystem* firing,
              MachineGunFx* fx);

}  // namespace machines

// What a machine's shot looks and sounds like, on its muzzle object: a tracer from the muzzle to
// where the shot landed (shown `tracerSeconds`), sparks there, and the gunfire heard at the gun.
// Everything lives on the machine and is reused shot after shot: a shot allocates nothing.
class MachineGunFx : public iron::Component {
  IRON_COMPONENT(MachineGunFx)

 public:
  iron::Ref<iron::Transform> tracer;          // a stretched glowing mesh, hidden between shots
  iron::Ref<iron::ParticleSystem> impact;     // world-space sparks, emitted where a shot lands
  iron::Ref<iron::AudioSource> gunfire;       // 3D source at the gun
  std::string gunfireClip = "gunfire";        // clip of one shot
  float tracerSeconds = 0.06f;                // [s game] how long a tracer stays
  int impactSparks = 10;                      // sparks per hit

  // One shot from `from` to `to` (world, metres).
  void Play(const glm::vec3& from, const glm::vec3& to);
  void OnUpdate() override;

 private:
  double hideAt_ = -1;  // [s game] when the tracer goes; < 0 hidden
};

}  // namespace Robot
