// kits/droneflight/drone_input.h — DroneStickInput: feeds the Drone on its object from the
// touch-input layer every frame.
//
//   stick "Vertical"   forward (+) / back
//   stick "Horizontal" yaw when `stickTurns`, else strafe
//   buttons            `ascendButton` / `descendButton` (held virtual buttons, e.g. on-screen
//                      UP / DOWN controls), keys R / F for lift
//   strafe             `strafeLeftButton` / `strafeRightButton` (held virtual buttons, e.g.
//                      on-screen arrows), keys Q / E (always)
// Depends on engine/input and the Drone.
#pragma once

#include <string>

#include "engine/core/component.h"

namespace droneflight {

class DroneStickInput : public iron::Component {
  IRON_COMPONENT(DroneStickInput)

 public:
  bool stickTurns = true;                  // stick's x yaws (true) or strafes (false)
  std::string horizontalAxis = "Horizontal";
  std::string verticalAxis = "Vertical";
  std::string ascendButton = "Ascend";     // virtual button held to climb
  std::string descendButton = "Descend";   // virtual button held to descend
  std::string strafeLeftButton = "StrafeLeft";    // virtual button held to slide left
  std::string strafeRightButton = "StrafeRight";  // virtual button held to slide right

  void OnUpdate() override;
  void OnDisable() override;  // a drone left behind stops asking for motion
};

}  // namespace droneflight
