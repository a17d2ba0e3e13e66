// game/player/free_look_cam.cpp — see free_look_cam.h.
#include "game/player/free_look_cam.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/ui/controls.h"
#include "game/progress/utils.h"

namespace Robot {

// Runs an orbit rig whose yaw sits on this object and whose tilt sits on the camera's parent.
// Creation derives the starting yaw and the robot's yaw offset from the level's start point, and
// OnStart picks the target. After that OnDrag turns movement into x and y, HandleRotationMovement
// turns those into rotations, and RotatePlayer copies the resulting yaw to the robot. Outside a
// drag, OnUpdate zeroes the input and still runs the rotation step. Following the target is
// separate and changes only the rig's position.
iron::Transform* FreeLookCam::LevelStartPoint() const {
  if (!playerPosition) return nullptr;
  iron::Transform* s = playerPosition->GetChild(Utils::selectedlevel - 1);
  if (!s) return nullptr;
  if (iron::Transform* pose = s->Find("PlayerPos")) return pose;
  return s;
}

void FreeLookCam::OnCreate() {
  // 1.-2. Facing from the level's start point, and the robot's offset from the view.
  if (iron::Transform* s = LevelStartPoint()) {
    transform().SetRotation(iron::LookRotation(-s->forward()));
    // The robot faces where the view looks, whatever way the start point faces: no offset, and
    // the first view looks along the start point's yaw, from behind the robot. (Subtracting the
    // start yaw from the default offset agreed only at start yaws 0 and 180; at 90 and 270 the
    // robot stood and shot a quarter turn away from the view after every drag.)
    offestRotation = 0;
    m_LookAngle = std::remainder(s->eulerAngles().y, 360.0f);
  }
  // 3.
  if (auto* cam = gameObject().GetComponentInChildren<iron::Camera>(true)) {
    m_Cam = &cam->transform();
    m_Pivot = cam->transform().parent();
  }
  // 5. (4., the cursor, has nothing to lock on a touch screen.)
  if (m_Pivot) {
    m_PivotEulers = m_Pivot->localEulerAngles();
    m_PivotTargetRot = m_Pivot->localRotation();
  }
  m_TransformTargetRot = transform().localRotation();
}

void FreeLookCam::OnEnable() {
  sensitivity = Utils::GetCameraSensitivity();
  autoFollow = Utils::GetCameraFollow();
  sinceDrag_ = 0;
  placed_ = false;  // the robot comes back where the last form was: be there at once
}

void FreeLookCam::OnStart() {
  if (m_AutoTargetPlayer) FindAndTargetPlayer();
  moveYaw = m_LookAngle;
}

void FreeLookCam::FindAndTargetPlayer() {
  const int k = Utils::SelectedRobotModel();
  // Without a matching entry the target stays as it was, possibly unset, and FollowTarget and
  // RotatePlayer then do nothing.
  if (k < int(Robots.size()) && Robots[k]) m_Target = &Robots[k]->transform();
}

void FreeLookCam::FollowTarget(float deltaTime) {
  if (!m_Target) return;
  // The first frame shows the robot, not the rig's place in the scene file (inside a building
  // at some levels) easing toward it.
  if (!placed_) {
    placed_ = true;
    transform().SetPosition(m_Target->position());
    lastTargetPosition_ = m_Target->position();
    return;
  }
  const float t = std::clamp(deltaTime * m_MoveSpeed, 0.0f, 1.0f);
  transform().SetPosition(glm::mix(transform().position(), m_Target->position(), t));
}

bool FreeLookCam::StickHeld() const {
  return fixedJoystick && glm::length(fixedJoystick->Direction()) > 0;
}

void FreeLookCam::AutoFollow(float dt) {
  if (!m_Target || dt <= 0) return;
  const glm::vec3 p = m_Target->position();
  glm::vec3 moved = p - lastTargetPosition_;
  lastTargetPosition_ = p;
  moved.y = 0;
  sinceDrag_ += dt;
  if (!autoFollow || isDragging || sinceDrag_ < followDelay) return;
  // Running, driven by the stick (also into a wall: the robot faces where it is pushed).
  if (!StickHeld() && glm::length(moved) < followMinSpeed * dt) return;
  // Behind the body: its heading over the ground, less the offset the robot keeps from the view.
  glm::vec3 f = m_Target->forward();
  f.y = 0;
  if (glm::length(f) < 1e-3f) return;
  const float heading = glm::degrees(std::atan2(f.x, f.z)) - offestRotation;
  const float gap = std::remainder(heading - m_LookAngle, 360.0f);
  m_LookAngle = std::remainder(m_LookAngle + gap * (1.0f - std::exp(-followRate * dt)), 360.0f);
  x = 0;
  y = 0;
  HandleRotationMovement();
}

void FreeLookCam::OnFixedUpdate() {
  // With ManualUpdate neither this step nor OnLateUpdate moves the rig, so FollowTarget has to be
  // called explicitly.
  if (m_UpdateType == UpdateType::FixedUpdate) FollowTarget(iron::Time::deltaTime());
}

void FreeLookCam::OnLateUpdate() {
  if (m_UpdateType == UpdateType::LateUpdate) FollowTarget(iron::Time::deltaTime());
  if (iron::Time::timeScale() >= std::numeric_limits<float>::min()) AutoFollow(iron::Time::deltaTime());
  // A drag re-aims the stick at once; the view's own swing does not while a thumb steers.
  if (draggedThisFrame_ || !StickHeld()) moveYaw = m_LookAngle;
  draggedThisFrame_ = false;
}

void FreeLookCam::OnUpdate() {
  // During a drag the view is turned by OnDrag alone. Otherwise the zero input leaves the yaw
  // target unchanged, while the call below still lets smoothing finish and auto-return bring the
  // tilt back to 0.
  if (isDragging) return;
  x = 0;
  y = 0;
  HandleRotationMovement();
}

void FreeLookCam::OnDrag(glm::vec2 delta) {
  // A paused game turns neither the view nor the robot.
  if (iron::Time::timeScale() < std::numeric_limits<float>::min()) return;
  if (!std::isfinite(delta.x) || !std::isfinite(delta.y)) return;
  delta = glm::clamp(delta, glm::vec2(-maxDragDelta), glm::vec2(maxDragDelta));
  const int width = iron::Input::screenSize().x;
  if (width > 0 && referenceWidth > 0) delta *= referenceWidth / float(width);
  delta *= sensitivity;
  sinceDrag_ = 0;
  draggedThisFrame_ = true;
  x = delta.x * orbitXSpeed / kDragDivisor;
  y = orbitXSpeed * delta.y / kDragDivisor;
  HandleRotationMovement();
  const glm::vec2 stick = fixedJoystick ? fixedJoystick->Direction() : glm::vec2(0);
  if (glm::length(stick) == 0) RotatePlayer();
}

// Builds the yaw and tilt targets first, then applies them at once or eased. Yaw accumulates and
// wraps, so 179 plus 3 becomes -178. Tilt normally accumulates too, with a positive y tilting
// upward, but under m_VerticalAutoReturn it is computed from the current y alone.
void FreeLookCam::HandleRotationMovement() {
  if (iron::Time::timeScale() < std::numeric_limits<float>::min()) return;  // paused
  // 2. Yaw, kept within one turn.
  m_LookAngle = std::remainder(m_LookAngle + x * m_TurnSpeed, 360.0f);
  m_TransformTargetRot = glm::angleAxis(glm::radians(m_LookAngle), glm::vec3(0, 1, 0));
  // 3. Tilt: + looks down.
  if (m_VerticalAutoReturn)
    m_TiltAngle = y > 0 ? glm::mix(0.0f, -m_TiltMin, y) : glm::mix(0.0f, m_TiltMax, -y);
  else
    m_TiltAngle = std::clamp(m_TiltAngle - y * m_TurnSpeed, -m_TiltMin, m_TiltMax);
  // 4.
  m_PivotTargetRot = iron::EulerToQuat({m_TiltAngle, m_PivotEulers.y, m_PivotEulers.z});
  // 5.
  if (m_TurnSmoothing > 0) {
    // Limited to 1 so that a long frame lands on the target instead of overshooting it.
    const float t = std::clamp(m_TurnSmoothing * iron::Time::deltaTime(), 0.0f, 1.0f);
    if (m_Pivot) m_Pivot->SetLocalRotation(glm::slerp(m_Pivot->localRotation(), m_PivotTargetRot, t));
    transform().SetLocalRotation(glm::slerp(transform().localRotation(), m_TransformTargetRot, t));
  } else {
    if (m_Pivot) m_Pivot->SetLocalRotation(m_PivotTargetRot);
    transform().SetLocalRotation(m_TransformTargetRot);
  }
}

void FreeLookCam::RotatePlayer() {
  if (!m_Target) return;
  const glm::vec3 e = m_Target->eulerAngles();
  // Reads the target rotation rather than the eased one, so the robot does not lag behind when
  // smoothing is on. A view yaw of 30 with an offset of 90 turns it to 120; its other two angles
  // are kept.
  const float viewYaw = iron::QuatToEuler(m_TransformTargetRot).y;
  m_Target->SetRotation(iron::EulerToQuat({e.x, viewYaw + offestRotation, e.z}));
}

IRON_REGISTER(FreeLookCam) {
  t.Field<&FreeLookCam::m_Target>("m_Target");
  t.Field<&FreeLookCam::m_AutoTargetPlayer>("m_AutoTargetPlayer");
  t.Field<&FreeLookCam::m_UpdateType>("m_UpdateType");
  t.Field<&FreeLookCam::Robots>("Robots");
  t.Field<&FreeLookCam::m_Cam>("m_Cam");
  t.Field<&FreeLookCam::m_Pivot>("m_Pivot");
  t.Field<&FreeLookCam::m_MoveSpeed>("m_MoveSpeed");
  t.Field<&FreeLookCam::m_TurnSpeed>("m_TurnSpeed");
  t.Field<&FreeLookCam::m_TurnSmoothing>("m_TurnSmoothing");
  t.Field<&FreeLookCam::m_TiltMax>("m_TiltMax");
  t.Field<&FreeLookCam::m_TiltMin>("m_TiltMin");
  t.Field<&FreeLookCam::m_LockCursor>("m_LockCursor");
  t.Field<&FreeLookCam::m_VerticalAutoReturn>("m_VerticalAutoReturn");
  t.Field<&FreeLookCam::m_LookAngle>("m_LookAngle");
  t.Field<&FreeLookCam::m_TiltAngle>("m_TiltAngle");
  t.Field<&FreeLookCam::m_PivotEulers>("m_PivotEulers");
  t.Field<&FreeLookCam::m_PivotTargetRot>("m_PivotTargetRot");
  t.Field<&FreeLookCam::m_TransformTargetRot>("m_TransformTargetRot");
  t.Field<&FreeLookCam::isDragging>("isDragging");
  t.Field<&FreeLookCam::x>("x");
  t.Field<&FreeLookCam::y>("y");
  t.Field<&FreeLookCam::orbitXSpeed>("orbitXSpeed");
  t.Field<&FreeLookCam::fixedJoystick>("fixedJoystick");
  t.Field<&FreeLookCam::offestRotation>("offestRotation");
  t.Field<&FreeLookCam::playerPosition>("playerPosition");
  t.Field<&FreeLookCam::maxDragDelta>("maxDragDelta");
  t.Field<&FreeLookCam::referenceWidth>("referenceWidth");
  t.Field<&FreeLookCam::sensitivity>("sensitivity");
  t.Field<&FreeLookCam::autoFollow>("autoFollow");
  t.Field<&FreeLookCam::followDelay>("followDelay");
  t.Field<&FreeLookCam::followRate>("followRate");
  t.Field<&FreeLookCam::followMinSpeed>("followMinSpeed");
  t.Field<&FreeLookCam::moveYaw>("moveYaw");
  t.Op<&FreeLookCam::RotatePlayer>("RotatePlayer");
  t.Op<&FreeLookCam::FindAndTargetPlayer>("FindAndTargetPlayer");
}

}  // namespace Robot
