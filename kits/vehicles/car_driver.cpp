// kits/vehicles/car_driver.cpp — see car_driver.h.
#include "kits/vehicles/car_driver.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"

namespace vehicles {
namespace {

// Turns held driver inputs into wheel torques, steering angles and body forces, and keeps the
// visible wheels in step with the physics ones. Move stores clamped inputs, and OnFixedUpdate
// reads the body first, because steering, drive and downforce all use the speed and ground contact
// it has just stored. FindWheels must succeed before anything drives: ready_ guards the fixed
// step, the contact handler and the late step, which use wheels_ and body_ unchecked. The velocity
// saved at the start of a step is later compared in OnCollisionEnter to work out a rebound.
float Clamp(float v, float lo, float hi) { return std::isnan(v) ? 0.0f : std::clamp(v, lo, hi); }

// Depth-first search: a child's whole subtree is tried before its next sibling, so with duplicate
// names the first in that order wins. The root's own name is not tested, and no match gives null.
iron::Transform* FindDescendant(iron::Transform& root, const std::string& name) {
  for (iron::Transform* child : root.children()) {
    if (child->gameObject().name() == name) return child;
    if (iron::Transform* t = FindDescendant(*child, name)) return t;
  }
  return nullptr;
}

}  // namespace

IRON_REGISTER(CarDriver) {
  t.Field<&CarDriver::wheels>("wheels");
  t.Field<&CarDriver::wheelModels>("wheelModels");
  t.Field<&CarDriver::wheelModelNames>("wheelModelNames");
  t.Field<&CarDriver::motorTorque>("motorTorque");
  t.Field<&CarDriver::topSpeed>("topSpeed");
  t.Field<&CarDriver::torqueFadeStart>("torqueFadeStart");
  t.Field<&CarDriver::torqueAtTopSpeed>("torqueAtTopSpeed");
  t.Field<&CarDriver::reverseTorque>("reverseTorque");
  t.Field<&CarDriver::reverseTopSpeed>("reverseTopSpeed");
  t.Field<&CarDriver::brakeTorque>("brakeTorque");
  t.Field<&CarDriver::handbrakeTorque>("handbrakeTorque");
  t.Field<&CarDriver::standstillSpeed>("standstillSpeed");
  t.Field<&CarDriver::coastBrakeTorque>("coastBrakeTorque");
  t.Field<&CarDriver::driveFront>("driveFront");
  t.Field<&CarDriver::driveRear>("driveRear");
  t.Field<&CarDriver::maxSteerAngle>("maxSteerAngle");
  t.Field<&CarDriver::highSpeedSteerAngle>("highSpeedSteerAngle");
  t.Field<&CarDriver::steerRate>("steerRate");
  t.Field<&CarDriver::antiRoll>("antiRoll");
  t.Field<&CarDriver::downforce>("downforce");
  t.Field<&CarDriver::bounce>("bounce");
  t.Field<&CarDriver::minBounceSpeed>("minBounceSpeed");
  t.Field<&CarDriver::uprightAngle>("uprightAngle");
  t.Field<&CarDriver::rightingDelay>("rightingDelay");
  t.Field<&CarDriver::rightingSpeed>("rightingSpeed");
  t.Field<&CarDriver::rightingLift>("rightingLift");
  t.Field<&CarDriver::speed>("speed");
  t.Field<&CarDriver::steerAngle>("steerAngle");
  t.Field<&CarDriver::reversing>("reversing");
  t.Field<&CarDriver::grounded>("grounded");
  t.Field<&CarDriver::tippedTime>("tippedTime");
  t.Field<&CarDriver::rightings>("rightings");
  t.Field<&CarDriver::bounces>("bounces");
  t.Op<&CarDriver::Release>("Release");
}

// ---- inputs ---------------------------------------------------------------------------------

void CarDriver::Move(float steering, float accel, float footbrake, float handbrake) {
  // Clamp turns NaN into 0 first, since std::clamp would pass NaN through and it would then spread
  // into the steering angle and torques.
  steerIn_ = Clamp(steering, -1, 1);
  throttleIn_ = Clamp(accel, 0, 1);
  // The brake is stored as a positive amount: a footbrake of -0.6 becomes 0.6, and a positive
  // value becomes zero.
  brakeIn_ = -Clamp(footbrake, -1, 0);
  handbrakeIn_ = Clamp(handbrake, 0, 1);
}

void CarDriver::Release() { Move(0, 0, 0, 0); }

// Linear blend over speed, the same forward and backward. With the defaults, 14 m/s is half of
// topSpeed, so the limit is 34 + (9 - 34) * 0.5 = 21.5 degrees. The narrow angle is capped by the
// wide one, so the limit cannot grow with speed, and the floor on topSpeed avoids a division by
// zero.
float CarDriver::SteerLimit(float forwardSpeed) const {
  const float top = std::max(topSpeed, 0.1f);
  const float k = std::clamp(std::abs(forwardSpeed) / top, 0.0f, 1.0f);
  const float wide = std::clamp(maxSteerAngle, 0.0f, 60.0f);
  const float narrow = std::clamp(highSpeedSteerAngle, 0.0f, wide);
  return wide + (narrow - wide) * k;
}

// With the defaults, 21 m/s gives k = 0.75 and a share of 1 - 0.75 * 0.25 / 0.5 = 0.625. Rolling
// backward counts as speed 0, so it gets the full share. The fade start is held at 0.99 or less to
// keep the last divisor above zero.
float CarDriver::TorqueShare(float forwardSpeed) const {
  const float top = std::max(topSpeed, 0.1f);
  const float k = std::max(forwardSpeed, 0.0f) / top;
  if (k >= 1.0f) return 0.0f;
  const float fade = std::clamp(torqueFadeStart, 0.0f, 0.99f);
  if (k <= fade) return 1.0f;
  const float end = std::clamp(torqueAtTopSpeed, 0.0f, 1.0f);
  return 1.0f + (end - 1.0f) * (k - fade) / (1.0f - fade);
}

// ---- set-up ---------------------------------------------------------------------------------

void CarDriver::FindWheels() {
  std::vector<iron::WheelCollider*> found;
  for (const auto& w : wheels)
    if (w) found.push_back(w.get());
  // The later sources are tried only when nothing at all was found. A `wheels` list with three
  // valid entries and one empty one therefore ends as not ready instead of falling back.
  if (found.empty()) {
    for (const auto& c : gameObject().components())
      if (auto* source = dynamic_cast<const CarWheelSource*>(c.get())) {
        for (const auto& w : source->DriverWheels())
          if (w) found.push_back(w.get());
        break;
      }
  }
  if (found.empty()) gameObject().GetComponentsInChildren(found, true);
  // The exact count is also what makes the copy into the fixed-size wheels_ array fit.
  ready_ = found.size() == kWheelCount;
  if (!ready_) return;
  std::copy(found.begin(), found.end(), wheels_.begin());
  body_ = gameObject().GetComponent<iron::Rigidbody>();
  if (!body_) body_ = gameObject().GetComponentInParent<iron::Rigidbody>();
  ready_ = body_ != nullptr;
}

void CarDriver::FindModels() {
  // Set even when some models turn out to be missing, so OnLateUpdate does not repeat the name
  // search each frame.
  modelsFound_ = true;
  for (int i = 0; i < kWheelCount; ++i) {
    models_[i] = nullptr;
    // The choice is made per wheel: an empty or absent wheelModels entry falls back to the name at
    // the same index.
    if (i < static_cast<int>(wheelModels.size()) && wheelModels[i])
      models_[i] = wheelModels[i].get();
    else if (i < static_cast<int>(wheelModelNames.size()) && !wheelModelNames[i].empty())
      models_[i] = FindDescendant(transform(), wheelModelNames[i]);
  }
}

void CarDriver::OnCreate() { FindWheels(); }

void CarDriver::OnStart() {
  // A second attempt, for wheels or a body that were not there yet at creation. The warning comes
  // only if this one fails too.
  if (!ready_) FindWheels();
  if (!ready_)
    iron::Log::Warning("CarDriver on '", gameObject().name(),
                       "': needs a Rigidbody and exactly four WheelColliders (front-left, "
                       "front-right, rear-left, rear-right); the car will not drive");
  FindModels();
}

// A car switched on again (a form change, a recycled traffic car) starts without old inputs.
void CarDriver::OnEnable() {
  Release();
  tippedTime = 0;
}

void CarDriver::PlaceAt(const glm::vec3& position, const glm::quat& rotation) {
  transform().SetPositionAndRotation(position, rotation);
  // The body may be missing, since this can be called on a car that never became ready.
  if (body_) {
    body_->SetVelocity(glm::vec3(0));
    body_->SetAngularVelocity(glm::vec3(0));
  }
  // Without this reset the front wheels would start from their old angle and turn back only at
  // steerRate.
  steerAngle = 0;
  tippedTime = 0;
  Release();
}

// ---- the fixed step -------------------------------------------------------------------------

void CarDriver::OnFixedUpdate() {
  if (!ready_) return;
  const float dt = iron::Time::deltaTime();
  if (dt <= 0) return;
  const iron::Transform& t = transform();
  // Taken before this step's forces and contacts, so that OnCollisionEnter can see what a wall
  // removed.
  velocityBeforeStep_ = body_->velocity();
  speed = glm::dot(velocityBeforeStep_, t.forward());
  grounded = false;
  for (iron::WheelCollider* w : wheels_) grounded = grounded || w->isGrounded();
  Steer(dt);
  Drive();
  AntiRoll();
  Downforce();
  // Runs last because it may move the car and clear its velocity, while the steps before it rely
  // on the pose and speed read above.
  Righting(dt, t.up().y);
}

void CarDriver::Steer(float dt) {
  const float wanted = steerIn_ * SteerLimit(speed);
  // The largest change in one step: at 160 deg/s and a step of 0.02 s it is 3.2 degrees, so going
  // from straight to 34 takes 11 steps. A negative rate becomes 0, which keeps the clamp's bounds
  // in order and holds the angle.
  const float step = std::max(steerRate, 0.0f) * dt;
  steerAngle += std::clamp(wanted - steerAngle, -step, step);
  wheels_[0]->steerAngle = steerAngle;
  wheels_[1]->steerAngle = steerAngle;
  wheels_[2]->steerAngle = 0;
  wheels_[3]->steerAngle = 0;
}

void CarDriver::Drive() {
  float motor = 0;  // [N·m] all driven wheels together
  float brake = 0;  // [N·m] per wheel
  reversing = false;
  // The brake input takes precedence: throttle is ignored while any brake is applied.
  if (brakeIn_ > 0) {
    if (speed > standstillSpeed) {
      brake = std::max(brakeTorque, 0.0f) * brakeIn_;
    } else {
      reversing = true;
      // At reverseTopSpeed the motor is cut but no brake is applied, so the car rolls on.
      if (-speed < reverseTopSpeed) motor = -std::max(reverseTorque, 0.0f) * brakeIn_;
    }
  } else if (throttleIn_ > 0) {
    if (speed < -standstillSpeed)
      brake = std::max(brakeTorque, 0.0f) * throttleIn_;  // rolling backward: stop first
    else
      motor = std::max(motorTorque, 0.0f) * TorqueShare(speed) * throttleIn_;
  } else {
    brake = std::max(coastBrakeTorque, 0.0f);
  }
  const int driven = (driveFront ? 2 : 0) + (driveRear ? 2 : 0);
  // The total is shared, so the default 2600 N·m gives 650 per wheel with four driven and 1300
  // with two.
  const float perWheel = driven > 0 ? motor / driven : 0.0f;
  const float hand = std::max(handbrakeTorque, 0.0f) * handbrakeIn_;
  for (int i = 0; i < kWheelCount; ++i) {
    const bool front = i < 2;
    // Any hand brake torque cuts the motor on the rear wheels. Their share is not passed to the
    // front, so a rear-driven car gets no drive meanwhile.
    const bool rearLocked = !front && hand > 0;
    const bool powered = (front ? driveFront : driveRear) && !rearLocked;
    wheels_[i]->motorTorque = powered ? perWheel : 0.0f;
    // The stronger brake wins and the two are not added: 1100 from the pedal and 800 from the hand
    // brake give 1100.
    wheels_[i]->brakeTorque = rearLocked ? std::max(brake, hand) : brake;
  }
}

void CarDriver::AntiRoll() {
  if (antiRoll <= 0) return;
  const glm::vec3 up = transform().up();
  for (int axle = 0; axle < 2; ++axle) {
    iron::WheelCollider* left = wheels_[axle * 2];
    iron::WheelCollider* right = wheels_[axle * 2 + 1];
    const bool onL = left->isGrounded(), onR = right->isGrounded();
    // With both wheels in the air there is no ground to push against, so the axle is skipped.
    if (!onL && !onR) continue;
    // The side pushed in further is lifted, the other pressed down.
    const float force = (right->compression() - left->compression()) * antiRoll;
    // With compressions of 0.4 left and 0.6 right, the force is 0.2 * 9000 = 1800 N, down on the
    // left and up on the right. When both wheels touch, the two cancel out and only a rolling
    // moment remains.
    if (onL) body_->AddForceAtPosition(-up * force, left->transform().position());
    if (onR) body_->AddForceAtPosition(up * force, right->transform().position());
  }
}

void CarDriver::Downforce() {
  if (!grounded || downforce <= 0) return;
  // At 20 m/s the default gives 2.5 * 400 = 1000 N. Squaring makes reverse count the same as
  // forward.
  body_->AddForce(-transform().up() * (downforce * speed * speed));
}

void CarDriver::Righting(float dt, float upDot) {
  // The up axis's y is the cosine of the tilt, so 60 degrees gives a limit of 0.5, and smaller
  // values mean tipped further.
  const float limit = std::cos(glm::radians(std::clamp(uprightAngle, 1.0f, 179.0f)));
  if (upDot >= limit) {
    tippedTime = 0;
    return;
  }
  tippedTime += dt;
  // The timer keeps running while the car still slides, so it may right itself as soon as it slows
  // down. One upright step sets the timer back to zero.
  if (tippedTime < rightingDelay || glm::length(body_->velocity()) > rightingSpeed) return;
  const iron::Transform& t = transform();
  glm::vec3 heading = t.forward();
  heading.y = 0;
  // With the nose pointing straight up or down, the flattened forward axis has almost no length
  // and could not be normalized, so the up axis supplies the direction.
  if (glm::length(heading) < 1e-3f) heading = glm::vec3(t.up().x, 0, t.up().z);  // on its nose
  if (glm::length(heading) < 1e-3f) heading = glm::vec3(0, 0, 1);
  // PlaceAt also drops the inputs and clears tippedTime, so the driver must call Move again and
  // another righting needs the full delay.
  PlaceAt(t.position() + glm::vec3(0, std::max(rightingLift, 0.0f), 0),
          iron::LookRotation(glm::normalize(heading)));
  ++rightings;
}

// ---- contacts and wheel models --------------------------------------------------------------

void CarDriver::OnCollisionEnter(iron::Component& other) {
  if (!ready_ || bounce <= 0) return;
  auto* collider = dynamic_cast<iron::Collider*>(&other);
  if (!collider || collider->attachedRigidbody()) return;  // walls and kerbs only
  // What the wall took off the speed in the step that hit it; give a share of it back.
  glm::vec3 lost = velocityBeforeStep_ - body_->velocity();
  // Vertical loss is ignored, so a hard landing does not throw the car up. Running at 10 m/s into
  // a wall that stops it dead gives back 3 m/s at the default bounce.
  lost.y = 0;
  if (glm::length(lost) < minBounceSpeed) return;
  body_->AddForce(-lost * std::clamp(bounce, 0.0f, 1.0f), iron::ForceMode::VelocityChange);
  ++bounces;
}

void CarDriver::OnLateUpdate() {
  if (!ready_) return;
  if (!modelsFound_) FindModels();
  glm::vec3 p;
  glm::quat q;
  // A wheel that reports no pose leaves its model where it was.
  for (int i = 0; i < kWheelCount; ++i)
    if (models_[i] && wheels_[i]->GetWorldPose(p, q)) models_[i]->SetPositionAndRotation(p, q);
}

}  // namespace vehicles
