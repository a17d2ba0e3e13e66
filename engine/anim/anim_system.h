// engine/anim/anim_system.h — evaluates every enabled Animator of a World once per frame, in the
// World's Animate phase (after the frame steps, routines and delayed calls; before the late
// frame steps), on game time: a time scale of 0 holds every animation.
//
// The app adds one per World: `AnimSystem anim(world);` (it adds and removes itself).
// Cost: about 1-2 us per animator with a dozen animated parts (bench/anim).
#pragma once

#include <vector>

#include "engine/core/world.h"

namespace iron {

class Animator;

class AnimSystem final : public System {
 public:
  explicit AnimSystem(World& world, int order = 0);
  ~AnimSystem() override;
  AnimSystem(const AnimSystem&) = delete;  // registered with its world by address
  AnimSystem& operator=(const AnimSystem&) = delete;

  // Evaluates the animators enabled at the start of the phase, in the order they were enabled.
  // One switched off by another's event during the phase is skipped; one switched on waits for
  // the next frame.
  void Animate(float dt) override;

 private:
  World& world_;
  std::vector<Animator*> batch_;  // reused every frame
};

}  // namespace iron
