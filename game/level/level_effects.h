// game/level/level_effects.h — small components a level scene may carry besides the level
// controller; none keeps progress or talks to the level controller:
//   Collection        a pickup volume: the player touches it, the pickup sound plays, it vanishes;
//   SlowMotionEffect  a slow-motion shot: an object launched forward that the main camera watches;
//                     on the space key the camera jumps to a viewpoint, game time drops to a slow
//                     rate and climbs back to normal speed;
//   Waypoint          a path marker that hides its own mesh when play starts;
//   PickupLayout      places the played level's pickups along the street ahead of its start.
// Main thread only.
#pragma once

#include "engine/core/world.h"

namespace Robot {

// Needs a trigger collider on its object; the pickup's visuals are the object and its children.
class Collection : public iron::Component {
  IRON_COMPONENT(Collection)

 public:
  static constexpr const char* kPlayerTag = "Player";
  void OnTriggerEnter(iron::Component& other) override;
};

// Needs a Rigidbody on its object.
class SlowMotionEffect : public iron::Component {
  IRON_COMPONENT(SlowMotionEffect)

 public:
  static constexpr float kLaunchSpeed = 20;     // [m/s] along world +Z, whatever the object faces
  static constexpr float kStepPerScale = 0.2f;  // fixed physics step := time scale x this
  static constexpr const char* kKey = "Space";

  float slowValue = 0.1f;         // [0..1] time scale set when slow motion starts
  float slowMotionlength = 2;     // [s real] to climb by 1 (from 0 to normal speed); <= 0: at once
  iron::Ref<iron::Transform> campos;  // viewpoint the main camera jumps to
  bool isslow = false;

  void OnStart() override;
  void OnUpdate() override;
  void DoSlowMotion();
};

class Waypoint : public iron::Component {
  IRON_COMPONENT(Waypoint)

 public:
  void OnStart() override;
};

// Copies `pickup` `perLevel` times along the forward line of the played level's start pose
// (`levels`/"Level N"/PlayerPos, N = the selected level), under this object.
class PickupLayout : public iron::Component {
  IRON_COMPONENT(PickupLayout)

 public:
  iron::Ref<iron::GameObject> levels;  // holder of "Level 1" ... "Level 20"
  iron::Template pickup;
  int32_t perLevel = 4;       // [0..16]
  float firstDistance = 10;   // [m] ahead of the start
  float spacing = 7;          // [m] between pickups
  float height = 1.2f;        // [m] above the start

  void OnStart() override;
};

}  // namespace Robot
