// kits/creature/orbit_camera.cpp — see orbit_camera.h.
#include "kits/creature/orbit_camera.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"

namespace creature {
namespace {

// Depth first: one child's whole subtree is searched before its next sibling. The starting object
// itself is not tested.
iron::Transform* FirstCameraBelow(iron::Transform& t) {
  for (iron::Transform* c : t.children()) {
    if (c->gameObject().GetComponent<iron::Camera>()) return c;
    if (iron::Transform* deeper = FirstCameraBelow(*c)) return deeper;
  }
  return nullptr;
}

}  // namespace

IRON_REGISTER(OrbitCamera) {
  t.Field<&OrbitCamera::m_Target>("m_Target");
  t.Field<&OrbitCamera::m_MoveSpeed>("m_MoveSpeed");
  t.Field<&OrbitCamera::m_TurnSpeed>("m_TurnSpeed");
  t.Field<&OrbitCamera::m_TurnSmoothing>("m_TurnSmoothing");
  t.Field<&OrbitCamera::m_TiltMax>("m_TiltMax");
  t.Field<&OrbitCamera::m_TiltMin>("m_TiltMin");
  t.Field<&OrbitCamera::wallMargin>("wallMargin");
  t.Field<&OrbitCamera::x>("x");
  t.Field<&OrbitCamera::y>("y");
  t.Field<&OrbitCamera::m_LookAngle>("m_LookAngle");
  t.Field<&OrbitCamera::m_TiltAngle>("m_TiltAngle");
  t.Field<&OrbitCamera::autoFollow>("autoFollow");
  t.Field<&OrbitCamera::followDelay>("followDelay");
  t.Field<&OrbitCamera::followRate>("followRate");
  t.Field<&OrbitCamera::followMinSpeed>("followMinSpeed");
  t.Op<&OrbitCamera::Snap>("Snap");
}

void OrbitCamera::OnCreate() {
  camera_ = FirstCameraBelow(transform());
  pivot_ = camera_ ? camera_->parent() : nullptr;
  if (pivot_ == &transform()) pivot_ = nullptr;  // a camera straight under the rig: no tilt
  // Taken once as the full-length position; KeepOutOfWalls shortens from it and never changes it.
  if (camera_) cameraRest_ = camera_->localPosition();
  if (pivot_) pivotEulers_ = pivot_->localEulerAngles();
}

// The rig may come on before its target is placed (a form switch shows the rig first): the
// first late step takes the target up.
void OrbitCamera::OnEnable() {
  snap_ = true;
  sinceTurn_ = 0;
}

// Yaw is measured from +z toward +x: a target facing +x gives atan2(1, 0) = 90 degrees. One facing
// straight up or down has no heading, so the old angle stays. The rig itself moves in the next
// late step.
void OrbitCamera::Snap() {
  if (m_Target) {
    const glm::vec3 f = m_Target->forward();
    if (std::abs(f.x) + std::abs(f.z) > 1e-4f) m_LookAngle = glm::degrees(std::atan2(f.x, f.z));
  }
  snap_ = true;
}

void OrbitCamera::OnLateUpdate() {
  const float dt = iron::Time::deltaTime();
  if (snap_) Snap();
  Turn();
  AutoFollow(dt);
  Follow(dt, snap_);
  KeepOutOfWalls();
  // Cleared last because AutoFollow and Follow both still read it in this step.
  snap_ = false;
}

void OrbitCamera::Turn() {
  if (iron::Time::timeScale() < std::numeric_limits<float>::min()) return;  // paused
  // Wraps into -180..180: 178 + 5 = 183 becomes -177. The input is added per frame, not scaled by
  // the frame time.
  m_LookAngle = std::remainder(m_LookAngle + x * m_TurnSpeed, 360.0f);
  // m_TiltMin is a positive size negated here, so the defaults allow -45..75. From tilt 0, y = 10
  // at speed 5 asks for -50 and gets -45.
  m_TiltAngle = std::clamp(m_TiltAngle - y * m_TurnSpeed, -m_TiltMin, m_TiltMax);
}

void OrbitCamera::AutoFollow(float dt) {
  if (!m_Target) return;
  const glm::vec3 p = m_Target->position();
  glm::vec3 moved = p - lastTarget_;
  // Stored before the early returns, so the distance covered during a snap or a pause is not taken
  // for movement in the next step.
  lastTarget_ = p;
  if (snap_ || dt <= 0 || iron::Time::timeScale() < std::numeric_limits<float>::min()) return;
  sinceTurn_ = turning() ? 0.0f : sinceTurn_ + dt;
  moved.y = 0;
  // Compares distance with distance: at 1 m/s and a 0.02 s frame the target must have moved 0.02
  // m. Height was zeroed, so climbing straight up counts as standing.
  if (!autoFollow || sinceTurn_ < followDelay || glm::length(moved) < followMinSpeed * dt) return;
  const glm::vec3 f = m_Target->forward();
  if (std::abs(f.x) + std::abs(f.z) <= 1e-4f) return;
  // The remainder picks the shorter way round: heading -170 and look angle 170 differ by -340,
  // which becomes +20.
  const float gap = std::remainder(glm::degrees(std::atan2(f.x, f.z)) - m_LookAngle, 360.0f);
  // The exponential share makes the easing independent of frame rate and unable to overshoot. At
  // rate 1.5 and 0.02 s it closes about 3% of the gap.
  m_LookAngle = std::remainder(m_LookAngle + gap * (1.0f - std::exp(-followRate * dt)), 360.0f);
}

void OrbitCamera::Follow(float dt, bool snap) {
  iron::Transform& rig = transform();
  const glm::quat yawRot = iron::EulerToQuat({0.0f, m_LookAngle, 0.0f});
  const glm::quat tiltRot = iron::EulerToQuat({m_TiltAngle, pivotEulers_.y, pivotEulers_.z});
  const bool now = snap || m_TurnSmoothing <= 0;
  // Capped at 1 so a long frame lands on the wanted angle instead of passing it: 5 × 0.02 s gives
  // 0.1, while 0.2 s or more gives 1.
  const float turn = now ? 1.0f : std::min(1.0f, m_TurnSmoothing * dt);
  rig.SetLocalRotation(glm::slerp(rig.localRotation(), yawRot, turn));
  if (pivot_) pivot_->SetLocalRotation(glm::slerp(pivot_->localRotation(), tiltRot, turn));
  if (!m_Target) return;
  const float follow = snap ? 1.0f : std::min(1.0f, dt * m_MoveSpeed);
  rig.SetPosition(glm::mix(rig.position(), m_Target->position(), follow));
}

void OrbitCamera::KeepOutOfWalls() {
  if (!camera_ || !pivot_) return;
  // Back to full length before measuring; otherwise the ray would end at last frame's shortened
  // position and the camera could not move out again once the wall is gone.
  camera_->SetLocalPosition(cameraRest_);
  const glm::vec3 from = pivot_->position();
  const glm::vec3 to = camera_->position();
  const float len = glm::distance(from, to);
  if (len < 1e-3f) return;
  iron::RaycastHit hit;
  if (!iron::Physics::Raycast(from, to - from, &hit, len, iron::kDefaultRaycastLayers, iron::QueryTriggers::Ignore))
    return;
  if (m_Target && hit.gameObject->transform().IsChildOf(*m_Target)) return;
  // Fraction of the rest offset to keep: with length 6, a hit at 4 and margin 0.4, it is 3.6 / 6 =
  // 0.6. The 0.5 m floor stops a very near hit from pulling the camera into the pivot.
  const float keep = std::max(hit.distance - wallMargin, 0.5f) / len;
  camera_->SetLocalPosition(cameraRest_ * keep);
}

}  // namespace creature
