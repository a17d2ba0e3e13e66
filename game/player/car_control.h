// game/player/car_control.h — CarControl, the car forms' input binder: the touch-input layer's
// virtual axes drive the car driver on the same object.
//
// At creation `m_Car` := the CarDriver of its object. Every physics step it reads "Horizontal"
// (steering) and "Vertical" (throttle), each -1..1 (the on-screen stick, WASD and the arrow keys,
// a gamepad's left stick, whichever is pushed furthest), and calls
// m_Car->Move(steering = Horizontal, accel = Vertical, footbrake = Vertical, handbrake = 0):
// up drives forward, down brakes and then reverses. A car without a driver does nothing.
// Depends on engine/input and kits/vehicles.
#pragma once

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "kits/vehicles/car_driver.h"

namespace Robot {

class CarControl : public iron::Component {
  IRON_COMPONENT(CarControl)

 public:
  iron::Ref<vehicles::CarDriver> m_Car;  // found at creation on the same object

  void OnCreate() override;
  void OnFixedUpdate() override;
};

}  // namespace Robot
