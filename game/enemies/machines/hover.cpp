// game/enemies/machines/hover.cpp — see hover.h.
#include "game/enemies/machines/hover.h"

#include <cmath>
#include <functional>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"

namespace Robot {

IRON_REGISTER(Hover) {
  t.Field<&Hover::bobHeight>("bobHeight");
  t.Field<&Hover::bobPeriod>("bobPeriod");
  t.Field<&Hover::driftRadius>("driftRadius");
  t.Field<&Hover::driftPeriod>("driftPeriod");
  t.Field<&Hover::swayDegrees>("swayDegrees");
  t.Field<&Hover::keepHeading>("keepHeading");
  t.Op<&Hover::HoldHere>("HoldHere");
}

namespace {
constexpr float kTau = 6.2831853f;
}

// The modulo and division give a phase from 0 to 6.282 rad, just under one full turn. It has to be
// set before post_, because Offset reads it.
void Hover::OnStart() {
  // A stable phase per object: the same machine hovers the same way in every run.
  phase_ = float(std::hash<std::string>{}(gameObject().Path()) % 6283u) / 1000.0f;
  t0_ = iron::Time::time();
  // Offset(0) is usually not zero because of the phase, so it is taken off here; the first update
  // adds it back.
  post_ = transform().position() - Offset(0.0f);
}

glm::vec3 Hover::Offset(float t) const {
  const float bob = bobPeriod > 0 ? std::sin(kTau * t / bobPeriod + phase_) : 0.0f;
  // A period of zero or less pins this angle at 0, which makes both drift terms zero. The z term
  // runs at twice the rate and half the width of x, tracing a figure of eight: 1.5 m gives 1.5 m
  // in x and 0.75 m in z.
  const float a = driftPeriod > 0 ? kTau * t / driftPeriod + phase_ : 0.0f;
  return {driftRadius * std::sin(a), bobHeight * bob, driftRadius * std::sin(2.0f * a) * 0.5f};
}

void Hover::HoldHere() {
  // Keep the motion's phase: the post moves, the object does not jump.
  post_ = transform().position() - Offset(float(iron::Time::time() - t0_));
}

void Hover::OnUpdate() {
  const float t = float(iron::Time::time() - t0_);
  transform().SetPosition(post_ + Offset(t));
  const float a = driftPeriod > 0 ? kTau * t / driftPeriod + phase_ : 0.0f;
  const glm::vec3 e = transform().eulerAngles();
  // Reading the yaw back each frame is what lets another component's turn survive the write below.
  const float yaw = keepHeading ? e.y : 0.0f;
  transform().SetEulerAngles(
      {swayDegrees * std::cos(a * 2.0f), yaw, swayDegrees * std::sin(a + 1.3f)});
}

}  // namespace Robot
