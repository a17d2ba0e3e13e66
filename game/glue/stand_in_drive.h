// game/glue/stand_in_drive.h — StandInDrive: the on-screen stick moves the active form until the
// real locomotion, car driving, drone flight and creature control arrive.
//
// Pushing the stick up moves the form away from the camera and turns it toward where it goes.
// Ground forms follow the ground (they fall to it, so a robot formed at flying height comes
// down); flying forms keep their height.
#pragma once

#include <vector>

#include "engine/core/world.h"
#include "engine/physics/physics.h"

namespace Robot {

class StandInDrive : public iron::Component {
  IRON_COMPONENT(StandInDrive)

 public:
  float speed = 9.0f;        // [m/s] at full stick
  float turnSpeed = 360.0f;  // [deg/s] toward the direction of travel
  bool grounded = true;      // follows the ground (robot, car) or keeps its height (flying)
  float fallSpeed = 25.0f;   // [m/s] grounded forms above the ground come down this fast
  float probeHeight = 2.0f;  // [m] the ground and wall probes start this far above the origin
  float bodyRadius = 1.2f;   // [m] how close the form comes to a wall

  void OnUpdate() override;

 private:
  bool Blocked(const glm::vec3& direction, float step);
  void FollowGround(float dt);
  std::vector<iron::RaycastHit> hits_;  // kept between frames: no allocation per frame
};

}  // namespace Robot
