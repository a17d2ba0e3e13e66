#include "engine/anim/anim_system.h"

#include "engine/anim/animator.h"

namespace iron {

AnimSystem::AnimSystem(World& world, int order) : world_(world) {
  world.AddSystem(this, order);
}

AnimSystem::~AnimSystem() {
  world_.RemoveSystem(this);
}

void AnimSystem::Animate(float dt) {
  // A stable copy: events may switch animators on and off while the batch runs. Destruction is
  // deferred to the end of the frame, so every pointer in the batch stays valid.
  batch_.clear();
  for (Animator* a : Animator::Enabled())
    if (&a->world() == &world_) batch_.push_back(a);
  for (Animator* a : batch_)
    if (a->isActiveAndEnabled()) a->Evaluate(dt);
}

}  // namespace iron
