/*
 * Moves a form from the two stick axes, relative to where the main camera faces. Each frame
 * OnUpdate turns the stick into a horizontal move, asks Blocked whether a wall is in the way, then
 * shifts and turns the transform and passes the stick amount to the animator. Grounded forms
 * finish with FollowGround, which works from the position the move has just set. Both probes share
 * the hits_ buffer, so one must be done with it before the other starts.
 */
#include "game/glue/stand_in_drive.h"

#include <cmath>

#include "engine/anim/animator.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"

namespace Robot {
namespace {
constexpr float kProbeLength = 500.0f;  // [m] far enough to find the street from flying height
constexpr float kStickDeadZone = 0.05f;
}  // namespace

void StandInDrive::OnUpdate() {
  const float dt = iron::Time::deltaTime();
  if (dt <= 0) return;
  glm::vec2 stick(iron::Input::GetAxis("Horizontal"), iron::Input::GetAxis("Vertical"));
  // Keeps diagonals from being faster: (1, 1) has length 1.41 and becomes (0.71, 0.71), while a
  // half-pushed stick keeps its 0.5.
  if (glm::length(stick) > 1) stick = glm::normalize(stick);
  glm::vec3 ahead(0, 0, 1);
  if (iron::Camera* cam = iron::Camera::main()) ahead = cam->transform().forward();
  ahead.y = 0;
  // A camera looking straight down has no horizontal forward, and normalizing that would divide by
  // zero, so world +Z is used.
  ahead = glm::length(ahead) > 1e-4f ? glm::normalize(ahead) : glm::vec3(0, 0, 1);
  const glm::vec3 right(ahead.z, 0, -ahead.x);  // +Z forward, +X right: right = (z, 0, -x)
  const glm::vec3 move = right * stick.x + ahead * stick.y;

  iron::Transform& t = transform();
  const float amount = glm::length(move);
  if (amount > kStickDeadZone) {
    // At full stick and dt 0.02 the step is 0.18 m, so a wall within 1.38 m stops it; the form
    // still turns.
    if (!Blocked(move / amount, speed * amount * dt)) t.SetPosition(t.position() + move * (speed * dt));
    const glm::quat facing = iron::LookRotation(move / amount);
    t.SetRotation(iron::RotateTowards(t.rotation(), facing, turnSpeed * dt));
  }
  if (auto* animator = gameObject().GetComponent<iron::Animator>()) animator->SetFloat("Forward", amount, 0.1f, dt);
  if (grounded) FollowGround(dt);
}

bool StandInDrive::Blocked(const glm::vec3& direction, float step) {
  // Walls stop the form; its own colliders and what it stands on do not.
  const glm::vec3 from = transform().position() + glm::vec3(0, probeHeight, 0);
  iron::Physics::RaycastAll(from, direction, hits_, step + bodyRadius, iron::kDefaultRaycastLayers,
                            iron::QueryTriggers::Ignore);
  for (const iron::RaycastHit& h : hits_)
    if (!h.gameObject->transform().IsChildOf(transform())) return true;
  return false;
}

void StandInDrive::FollowGround(float dt) {
  iron::Transform& t = transform();
  const glm::vec3 p = t.position();
  // The nearest surface below that is not part of the form itself.
  iron::Physics::RaycastAll(p + glm::vec3(0, probeHeight, 0), glm::vec3(0, -1, 0), hits_, kProbeLength);
  float ground = -1e9f;
  for (const iron::RaycastHit& h : hits_)
    if (!h.gameObject->transform().IsChildOf(t) && h.point.y > ground) ground = h.point.y;
  // No surface found: the height stays as it is.
  if (ground < -1e8f) return;
  float y = p.y;
  // At 25 m/s and dt 0.02 a form 0.3 m up would drop 0.5 m; max stops it on the ground.
  if (y > ground) y = std::max(ground, y - fallSpeed * dt);  // falls
  else y = ground;                                             // steps up kerbs at once
  if (y != p.y) t.SetPosition({p.x, y, p.z});
}

IRON_REGISTER(StandInDrive) {
  t.Field<&StandInDrive::speed>("speed");
  t.Field<&StandInDrive::turnSpeed>("turnSpeed");
  t.Field<&StandInDrive::grounded>("grounded");
  t.Field<&StandInDrive::fallSpeed>("fallSpeed");
  t.Field<&StandInDrive::probeHeight>("probeHeight");
  t.Field<&StandInDrive::bodyRadius>("bodyRadius");
}

}  // namespace Robot
