// kits/droneflight/drone_input.cpp — see drone_input.h.
#include "kits/droneflight/drone_input.h"

#include "engine/core/game_object.h"
#include "engine/input/input.h"
#include "kits/droneflight/drone.h"

namespace droneflight {

IRON_REGISTER(DroneStickInput) {
  t.Field<&DroneStickInput::stickTurns>("stickTurns");
  t.Field<&DroneStickInput::horizontalAxis>("horizontalAxis");
  t.Field<&DroneStickInput::verticalAxis>("verticalAxis");
  t.Field<&DroneStickInput::ascendButton>("ascendButton");
  t.Field<&DroneStickInput::descendButton>("descendButton");
  t.Field<&DroneStickInput::strafeLeftButton>("strafeLeftButton");
  t.Field<&DroneStickInput::strafeRightButton>("strafeRightButton");
}

void DroneStickInput::OnUpdate() {
  // Looked up anew each frame, so no pointer is kept here that could outlive the Drone.
  Drone* drone = gameObject().GetComponent<Drone>();
  if (!drone) return;
  using iron::Input;
  const float x = Input::GetAxis(horizontalAxis);
  const float forward = Input::GetAxis(verticalAxis);
  const bool right = Input::GetButton(strafeRightButton) || Input::GetKey("E");
  const bool left = Input::GetButton(strafeLeftButton) || Input::GetKey("Q");
  // Opposite buttons held together cancel to 0.
  float strafe = (right ? 1.0f : 0.0f) - (left ? 1.0f : 0.0f);
  float yaw = 0.0f;
  // When the stick strafes instead, it adds to the buttons: right held with x = 0.5 gives 1.5,
  // which SetInput clamps to 1.
  if (stickTurns) yaw = x;
  else strafe += x;
  const bool up = Input::GetButton(ascendButton) || Input::GetKey("R");
  const bool down = Input::GetButton(descendButton) || Input::GetKey("F");
  // Sent even when all zero, because the drone keeps its last input; zero lift is what switches it
  // to holding height.
  drone->SetInput(forward, strafe, yaw, (up ? 1.0f : 0.0f) - (down ? 1.0f : 0.0f));
}

void DroneStickInput::OnDisable() {
  // Without this the drone's fixed step would go on flying the last stick values; zeros make it
  // brake and hover.
  if (Drone* drone = gameObject().GetComponent<Drone>()) drone->SetInput(0, 0, 0, 0);
}

}  // namespace droneflight
