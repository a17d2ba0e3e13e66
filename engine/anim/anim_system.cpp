#include "engine/anim/anim_system.h"

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>

#include "engine/anim/animator.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"

namespace iron {

namespace {
constexpr int kCameraRetryFrames = 30;  // how often to look again for a missing main camera
}

AnimSystem::AnimSystem(World& world, int order) : world_(world) {
  world.AddSystem(this, order);
}

AnimSystem::~AnimSystem() {
  world_.RemoveSystem(this);
}

void AnimSystem::FindCamera() {
  GameObject* cam = camera_.get();
  if (cam && (!cam->activeInHierarchy() || !cam->CompareTag("MainCamera") ||
              cam->destroyRequested()))
    cam = nullptr;
  if (!cam && --cameraRetry_ <= 0) {
    cam = world_.FindWithTag("MainCamera");
    cameraRetry_ = cam ? 0 : kCameraRetryFrames;
  }
  camera_ = cam;
}

int AnimSystem::IntervalOf(const Animator& a) {
  const GameObject* cam = camera_.get();
  if (!lod.enabled || !cam) return 1;
  const Transform& view = cam->transform();
  const glm::vec3 to = a.transform().position() - view.position();
  const float ahead = glm::dot(to, view.forward());
  const float d2 = glm::dot(to, to);
  if (ahead < -lod.behindMargin) return std::max(lod.outOfViewInterval, 1);
  // Beside the view, past the distance at which a body that close could still reach into it.
  if (d2 > lod.sideDistance * lod.sideDistance && ahead < viewCos_ * std::sqrt(d2))
    return std::max(lod.outOfViewInterval, 1);
  if (d2 <= lod.nearDistance * lod.nearDistance) return 1;
  if (d2 <= lod.farDistance * lod.farDistance) return std::max(lod.midInterval, 1);
  return std::max(lod.farInterval, 1);
}

void AnimSystem::Animate(float dt) {
  // A stable copy: events may switch animators on and off while the batch runs. Destruction is
  // deferred to the end of the frame, so every pointer in the batch stays valid.
  batch_.clear();
  for (Animator* a : Animator::Enabled())
    if (&a->world() == &world_) batch_.push_back(a);
  FindCamera();
  viewCos_ = std::cos(glm::radians(std::clamp(lod.viewAngle, 0.0f, 90.0f)));
  ++frame_;
  for (size_t i = 0; i < batch_.size(); ++i) {
    Animator* a = batch_[i];
    if (!a->isActiveAndEnabled()) continue;
    // Animators at the same rate take turns (by their place in the batch), so the cost of the
    // far ones spreads over the frames instead of arriving all at once.
    const int interval = IntervalOf(*a);
    if (interval > 1 && (frame_ + i) % uint32_t(interval) != 0) {
      a->heldTime_ += dt;
      continue;
    }
    const float step = dt + a->heldTime_;
    a->heldTime_ = 0;
    a->Evaluate(step);
  }
}

}  // namespace iron
