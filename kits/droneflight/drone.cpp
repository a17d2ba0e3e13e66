// kits/droneflight/drone.cpp — see drone.h.
#include "kits/droneflight/drone.h"

#include <algorithm>
#include <cmath>

#include "engine/core/approach.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/rigidbody.h"

namespace droneflight {

IRON_REGISTER(Drone) {
  t.Field<&Drone::forwardSpeed>("forwardSpeed");
  t.Field<&Drone::reverseSpeed>("reverseSpeed");
  t.Field<&Drone::strafeSpeed>("strafeSpeed");
  t.Field<&Drone::acceleration>("acceleration");
  t.Field<&Drone::climbSpeed>("climbSpeed");
  t.Field<&Drone::verticalAcceleration>("verticalAcceleration");
  t.Field<&Drone::holdRate>("holdRate");
  t.Field<&Drone::yawRate>("yawRate");
  t.Field<&Drone::yawResponse>("yawResponse");
  t.Field<&Drone::maxTilt>("maxTilt");
  t.Field<&Drone::bankPerTurn>("bankPerTurn");
  t.Field<&Drone::tiltResponse>("tiltResponse");
  t.Field<&Drone::minAltitude>("minAltitude");
  t.Field<&Drone::maxAltitude>("maxAltitude");
  t.Field<&Drone::boundsMin>("boundsMin");
  t.Field<&Drone::boundsMax>("boundsMax");
  t.Field<&Drone::returnRate>("returnRate");
  t.Field<&Drone::yaw>("yaw");
  t.Field<&Drone::holdAltitude>("holdAltitude");
  t.Field<&Drone::velocity>("velocity");
}

void Drone::SetInput(float forward, float strafe, float yawInput, float lift) {
  input_ = glm::clamp(glm::vec4(forward, strafe, yawInput, lift), glm::vec4(-1), glm::vec4(1));
}

glm::vec3 Drone::headingForward() const {
  const float r = glm::radians(yaw);
  return {std::sin(r), 0.0f, std::cos(r)};
}

void Drone::OnEnable() {
  iron::Transform& t = transform();
  const glm::vec3 f = t.forward();
  yaw = (std::abs(f.x) + std::abs(f.z) > 1e-5f) ? glm::degrees(std::atan2(f.x, f.z)) : 0.0f;
  holdAltitude = std::clamp(t.position().y, minAltitude, std::max(minAltitude, maxAltitude));
  velocity = glm::vec3(0.0f);
  input_ = glm::vec4(0.0f);
  turnRate_ = 0.0f;
  tilt_ = glm::vec2(0.0f);
  body_ = gameObject().GetComponent<iron::Rigidbody>();
  if (body_) {
    body_->SetUseGravity(false);
    body_->SetFreezeRotation(true, true, true);
    body_->SetVelocity(glm::vec3(0.0f));
    body_->SetAngularVelocity(glm::vec3(0.0f));
  }
}

// The step reads as: turn, work out the velocity wanted from the input and the height hold, ease
// toward it, keep inside the limits, hand it to the body, tilt the craft.
void Drone::OnFixedUpdate() {
  const float dt = iron::Time::deltaTime();
  if (dt <= 0) return;
  Turn(dt);
  // The body's velocity after last step's contacts: a wall it ran into has already stopped it.
  glm::vec3 v = body_ ? body_->velocity() : velocity;
  const glm::vec3 wanted = WantedVelocity();
  const glm::vec3 p = transform().position();
  glm::vec3 horizontal = iron::MoveTowards(glm::vec3(v.x, 0, v.z), glm::vec3(wanted.x, 0, wanted.z), acceleration * dt);
  v = glm::vec3(horizontal.x, iron::MoveTowards(v.y, wanted.y, verticalAcceleration * dt), horizontal.z);
  KeepInside(v, p);
  velocity = v;
  if (body_) {
    body_->SetVelocity(v);
  } else {
    transform().SetPosition(p + v * dt);
  }
  Tilt(dt);
}

void Drone::Turn(float dt) {
  turnRate_ += (input_.z * yawRate - turnRate_) * iron::ApproachShare(yawResponse, dt);
  yaw = std::remainder(yaw + turnRate_ * dt, 360.0f);
}

glm::vec3 Drone::WantedVelocity() const {
  const glm::vec3 f = headingForward();
  const glm::vec3 right(f.z, 0.0f, -f.x);  // +Z forward, +X right
  const float along = input_.x * (input_.x >= 0 ? forwardSpeed : reverseSpeed);
  glm::vec3 v = f * along + right * (input_.y * strafeSpeed);
  const float y = transform().position().y;
  if (std::abs(input_.w) > 1e-3f) {
    v.y = input_.w * climbSpeed;
  } else {
    v.y = std::clamp((holdAltitude - y) * holdRate, -climbSpeed, climbSpeed);
  }
  return v;
}

void Drone::KeepInside(glm::vec3& v, const glm::vec3& p) {
  const float top = std::max(minAltitude, maxAltitude);
  // While climbing or descending, the height to hold is where the craft will come to rest once
  // the lift is let go, so it stops there instead of bouncing back.
  if (std::abs(input_.w) > 1e-3f) {
    const float brake = std::max(verticalAcceleration, 1e-3f);
    holdAltitude = std::clamp(p.y + v.y * std::abs(v.y) / (2 * brake), minAltitude, top);
  }
  // Outside a limit: nothing further out, and steered back in, no faster than it flies.
  auto limit = [this](float& speed, float at, float lo, float hi, float cap) {
    if (at <= lo) speed = std::max(speed, std::min((lo - at) * returnRate, cap));
    if (at >= hi) speed = std::min(speed, std::max((hi - at) * returnRate, -cap));
  };
  limit(v.y, p.y, minAltitude, top, climbSpeed);
  if (boundsMax.x <= boundsMin.x || boundsMax.y <= boundsMin.y) return;
  limit(v.x, p.x, boundsMin.x, boundsMax.x, strafeSpeed);
  limit(v.z, p.z, boundsMin.y, boundsMax.y, strafeSpeed);
}

void Drone::Tilt(float dt) {
  const glm::vec3 f = headingForward();
  const glm::vec3 right(f.z, 0.0f, -f.x);
  const float along = glm::dot(velocity, f) / std::max(forwardSpeed, 1e-3f);
  const float side = glm::dot(velocity, right) / std::max(strafeSpeed, 1e-3f);
  const float turn = yawRate > 0 ? turnRate_ / yawRate : 0.0f;
  // Nose down into forward motion; the side it moves or turns toward goes down.
  const glm::vec2 target(std::clamp(along, -1.0f, 1.0f) * maxTilt,
                         -std::clamp(side, -1.0f, 1.0f) * maxTilt - turn * bankPerTurn);
  tilt_ += (target - tilt_) * iron::ApproachShare(tiltResponse, dt);
  const glm::quat q = iron::EulerToQuat({tilt_.x, yaw, tilt_.y});
  if (body_) body_->MoveRotation(q);
  else transform().SetRotation(q);
}

}  // namespace droneflight
