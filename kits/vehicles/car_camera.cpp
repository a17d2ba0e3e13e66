// kits/vehicles/car_camera.cpp — see car_camera.h.
#include "kits/vehicles/car_camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/camera.h"

namespace vehicles {
namespace {

// Share of the way to go this frame for an easing rate [1/s]; rate 0 is rigid.
float Ease(float sharpness, float dt) { return sharpness <= 0 ? 1.0f : 1.0f - std::exp(-sharpness * dt); }

// Degrees on the ground plane, 0 along +Z and 90 along +X; YawDirection is the inverse.
float YawOf(const glm::vec3& v) { return glm::degrees(std::atan2(v.x, v.z)); }
glm::vec3 YawDirection(float yaw) {
  const float r = glm::radians(yaw);
  return {std::sin(r), 0.0f, std::cos(r)};
}
// Difference b - a folded into (-180, 180].
float YawDelta(float a, float b) {
  // fmod leaves a value between -360 and 360, so one correction is enough. From 350 to 10 the
  // difference is -340, which folds to +20, the short way round.
  float d = std::fmod(b - a, 360.0f);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

}  // namespace

IRON_REGISTER(CarCamera) {
  t.Field<&CarCamera::target>("target");
  t.Field<&CarCamera::targets>("targets");
  t.Field<&CarCamera::distance>("distance");
  t.Field<&CarCamera::height>("height");
  t.Field<&CarCamera::pivotHeight>("pivotHeight");
  t.Field<&CarCamera::lookHeight>("lookHeight");
  t.Field<&CarCamera::lookAhead>("lookAhead");
  t.Field<&CarCamera::followSharpness>("followSharpness");
  t.Field<&CarCamera::yawSharpness>("yawSharpness");
  t.Field<&CarCamera::travelSpeed>("travelSpeed");
  t.Field<&CarCamera::wallMargin>("wallMargin");
  t.Field<&CarCamera::minDistance>("minDistance");
  t.Field<&CarCamera::wallLayers>("wallLayers");
  t.Field<&CarCamera::baseFieldOfView>("baseFieldOfView");
  t.Field<&CarCamera::maxFieldOfView>("maxFieldOfView");
  t.Field<&CarCamera::fullFovSpeed>("fullFovSpeed");
  t.Field<&CarCamera::fovSharpness>("fovSharpness");
  t.Field<&CarCamera::followedSpeed>("followedSpeed");
  t.Field<&CarCamera::wallBlocked>("wallBlocked");
  t.Op<&CarCamera::Snap>("Snap");
}

// An active target wins over the list; otherwise the first active entry is taken. With none active
// the result is null and Place leaves the camera where it is.
iron::Transform* CarCamera::Followed() const {
  if (target && target->gameObject().activeInHierarchy()) return target.get();
  for (const auto& t : targets)
    if (t && t->gameObject().activeInHierarchy()) return t.get();
  return nullptr;
}

void CarCamera::OnEnable() { Snap(); }

void CarCamera::Snap() { Place(0, true); }

void CarCamera::OnLateUpdate() {
  const float dt = iron::Time::deltaTime();
  // A change of car, also from none to one, cuts straight to the new view. It also keeps Place
  // from deriving a speed from the positions of two different cars.
  Place(dt, Followed() != last_);
}

// The steps build on each other: speed decides the heading, the heading gives the position, and
// the aim follows the wall correction because it depends on where the camera ended up. last_ is
// stored even when there is no car, so the next one to appear counts as a change and snaps.
void CarCamera::Place(float dt, bool snap) {
  iron::Transform* car = Followed();
  last_ = car;
  if (!car) return;
  const glm::vec3 origin = car->position();

  // Speed: the body's when it has one, else from the frame's motion.
  glm::vec3 velocity(0.0f);
  if (auto* rb = car->gameObject().GetComponent<iron::Rigidbody>())
    velocity = rb->velocity();
  else if (!snap && dt > 0)
    velocity = (origin - lastPosition_) / dt;
  lastPosition_ = origin;
  glm::vec3 flat(velocity.x, 0, velocity.z);
  followedSpeed = glm::length(flat);

  // 1. heading
  glm::vec3 nose = car->forward();
  nose.y = 0;
  // A car pointing straight up or down has no ground heading, so the last yaw stands in. This also
  // keeps the normalize in the aim step away from a zero vector.
  if (glm::length(nose) < 1e-4f) nose = YawDirection(yaw_);
  // Above travelSpeed the camera lines up with the motion, so a sliding car is seen along its
  // path. When slow or reversing it stays behind the nose; following the motion in reverse would
  // swing it round to the front.
  const bool forwardTravel = followedSpeed > travelSpeed && glm::dot(flat, nose) > 0;
  const float wantedYaw = YawOf(forwardTravel ? flat : nose);
  // Eased along the shorter arc: from 350 to 10 with a share of 0.25 gives 355. yaw_ may drift
  // outside 0..360, which YawDelta folds away.
  yaw_ = snap ? wantedYaw : yaw_ + YawDelta(yaw_, wantedYaw) * Ease(yawSharpness, dt);
  const glm::vec3 back = -YawDirection(yaw_);

  // 2. position, 3. walls
  iron::Transform& self = transform();
  const glm::vec3 pivot = origin + glm::vec3(0, pivotHeight, 0);
  const glm::vec3 wanted = origin + back * distance + glm::vec3(0, height, 0);
  // Starts from the position left by the last wall correction, so once a wall is passed the camera
  // glides back out.
  const glm::vec3 eased = snap ? wanted : glm::mix(self.position(), wanted, Ease(followSharpness, dt));
  self.SetPosition(KeepOutOfWalls(pivot, eased));

  // 4. aim
  self.LookAt(origin + glm::vec3(0, lookHeight, 0) + glm::normalize(nose) * lookAhead);

  // 5. view
  if (auto* cam = gameObject().GetComponent<iron::Camera>()) {
    // With a base of 60, a maximum of 75 and full speed at 30, a speed of 10 gives k = 1/3 and a
    // view of 65 degrees. A fullFovSpeed of 0 or less keeps the base view.
    const float k = fullFovSpeed > 0 ? std::clamp(followedSpeed / fullFovSpeed, 0.0f, 1.0f) : 0.0f;
    const float fov = baseFieldOfView + (maxFieldOfView - baseFieldOfView) * k;
    cam->fieldOfView = std::clamp(snap ? fov : cam->fieldOfView + (fov - cam->fieldOfView) * Ease(fovSharpness, dt),
                                  1.0f, 179.0f);
  }
}

// Looks from the pivot above the car towards the wanted position and shortens that line when
// something stands in it. Hits that carry a rigidbody are passed over, so the car's own body does
// not block its camera.
glm::vec3 CarCamera::KeepOutOfWalls(const glm::vec3& pivot, const glm::vec3& wanted) {
  wallBlocked = false;
  const glm::vec3 to = wanted - pivot;
  const float length = glm::length(to);
  if (length < 1e-3f) return wanted;
  const glm::vec3 dir = to / length;
  // The ray runs wallMargin past the camera, so a wall close behind it counts too.
  iron::Physics::RaycastAll(pivot, dir, hits_, length + wallMargin, wallLayers, iron::QueryTriggers::Ignore);
  float nearest = length + wallMargin;
  for (const iron::RaycastHit& h : hits_)
    if (!h.rigidbody && h.distance < nearest) nearest = h.distance;
  if (nearest >= length + wallMargin) return wanted;
  wallBlocked = true;
  // With length 8, margin 0.5 and minDistance 2, a wall at 5 gives 4.5, while one at 2.2 gives 2
  // because the minimum outweighs the margin. The inner min stops that minimum from pushing the
  // camera beyond the wanted position when length is shorter.
  const float keep = std::max(nearest - wallMargin, std::min(minDistance, length));
  return pivot + dir * keep;
}

}  // namespace vehicles
