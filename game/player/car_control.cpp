// game/player/car_control.cpp — see car_control.h.
#include "game/player/car_control.h"

#include "engine/core/game_object.h"
#include "engine/input/input.h"

namespace Robot {

IRON_REGISTER(CarControl) { t.Field<&CarControl::m_Car>("m_Car"); }

// Overwrites whatever m_Car held, even with null when the object has no driver.
void CarControl::OnCreate() { m_Car = gameObject().GetComponent<vehicles::CarDriver>(); }

void CarControl::OnFixedUpdate() {
  if (!m_Car) return;
  const float h = iron::Input::GetAxis("Horizontal");
  const float v = iron::Input::GetAxis("Vertical");
  // With v = -0.5, accel and footbrake both receive -0.5; h only steers.
  m_Car->Move(h, v, v, 0.0f);
}

}  // namespace Robot
