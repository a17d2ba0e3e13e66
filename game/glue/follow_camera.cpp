// game/glue/follow_camera.cpp — see follow_camera.h.
#include "game/glue/follow_camera.h"

#include <cmath>

#include "engine/core/transform.h"
#include "game/player/controller_switch_manager.h"

namespace Robot {

IRON_REGISTER(FollowCamera) {
  t.Field<&FollowCamera::target>("target");
  t.Field<&FollowCamera::manager>("manager");
  t.Field<&FollowCamera::distance>("distance");
  t.Field<&FollowCamera::height>("height");
  t.Field<&FollowCamera::lookHeight>("lookHeight");
  t.Field<&FollowCamera::sharpness>("sharpness");
  t.Field<&FollowCamera::playerChanges>("playerChanges");
  t.Op<&FollowCamera::Snap>("Snap");
}

// Looked up on every placement, so a new activePlayer is picked up without being stored here.
// Falls back to target while the manager has no active player, and may return null.
iron::Transform* FollowCamera::Target() const {
  if (manager && manager->activePlayer) return manager->activePlayer.get();
  return target.get();
}

void FollowCamera::OnStart() {
  if (manager) {
    subscribed_ = manager.get();
    subscribed_->OnChangePlayer.Add(this, &FollowCamera::ControllerSwitchManager_OnChangePlayer);
  }
  Snap();
}

// A rig switched on mid-level starts where its form is, not where it was left.
void FollowCamera::OnEnable() { Snap(); }

void FollowCamera::OnDestroy() {
  // The manager may already be gone when the whole scene is torn down.
  if (subscribed_ && manager) subscribed_->OnChangePlayer.Remove(this, &FollowCamera::ControllerSwitchManager_OnChangePlayer);
  subscribed_ = nullptr;
}

void FollowCamera::ControllerSwitchManager_OnChangePlayer() {
  ++playerChanges;
  Snap();
}

void FollowCamera::Snap() { Place(1.0f); }

void FollowCamera::OnLateUpdate() {
  const float dt = world().clock().deltaTime;
  // The blend depends on elapsed time, so easing is the same at any frame rate. Sharpness 6 at
  // 1/60 s gives 1 - e^-0.1, about 0.095 of the remaining gap; a zero delta moves nothing.
  Place(sharpness <= 0 ? 1.0f : 1.0f - std::exp(-sharpness * dt));
}

void FollowCamera::Place(float blend) {
  iron::Transform* t = Target();
  if (!t) return;
  const glm::vec3 origin = t->position();
  glm::vec3 back = t->forward();
  back.y = 0;
  // A target facing straight up or down has no level direction, and normalizing a zero vector
  // would give invalid numbers, so +Z stands in.
  back = glm::length(back) > 1e-4f ? glm::normalize(back) : glm::vec3(0, 0, 1);
  // At the origin facing +Z, the defaults give (0, 4, -9).
  const glm::vec3 wanted = origin - back * distance + glm::vec3(0, height, 0);
  iron::Transform& self = transform();
  const glm::vec3 p = glm::mix(self.position(), wanted, blend);
  self.SetPosition(p);
  // Aimed from the new position and not eased.
  self.LookAt(origin + glm::vec3(0, lookHeight, 0));
}

}  // namespace Robot
