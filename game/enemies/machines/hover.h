// game/enemies/machines/hover.h — Hover, the idle motion of a machine that flies: it holds
// station near its post, bobbing up and down, drifting a little round the post and swaying.
//
// The post is where the object stands when it starts (it does not jump there from its start). The motion is a sum of slow sines, each
// with its own phase drawn from the object's name, so that a group of drones never bobs in step.
// It writes the object's own pose (a kinematic body follows it) and nothing else: targeting turns
// a gun or, for the flying robot, the heading, which Hover leaves alone.
#pragma once

#include <glm/glm.hpp>

#include "engine/core/component.h"

namespace Robot {

class Hover : public iron::Component {
  IRON_COMPONENT(Hover)

 public:
  float bobHeight = 0.35f;   // [m] up and down about the post
  float bobPeriod = 2.2f;    // [s] one bob [Limit: > 0]
  float driftRadius = 1.5f;  // [m] how far it wanders from the post sideways
  float driftPeriod = 9.0f;  // [s] one wander round the post [Limit: > 0]
  float swayDegrees = 4.0f;  // [deg] roll and pitch of the sway
  bool keepHeading = true;   // leave the yaw to whatever turns the body (the flying robot's aim)

  const glm::vec3& post() const { return post_; }
  // Operation "HoldHere": takes station where the object stands now (a level script moving it).
  void HoldHere();

  void OnStart() override;
  void OnUpdate() override;

 private:
  glm::vec3 Offset(float t) const;  // [m] from the post at `t` seconds into the motion
  glm::vec3 post_{0.0f};
  float phase_ = 0.0f;  // [rad]
  double t0_ = 0.0;     // [s game] when it started
};

}  // namespace Robot
