// engine/anim/anim_system.h — evaluates every enabled Animator of a World once per frame, in the
// World's Animate phase (after the frame steps, routines and delayed calls; before the late
// frame steps), on game time: a time scale of 0 holds every animation.
//
// The app adds one per World: `AnimSystem anim(world);` (it adds and removes itself).
// Cost: about 1-2 us per animator with a dozen animated parts (bench/anim).
//
// Level of detail: seen from the object tagged "MainCamera", an animator far away, behind the
// camera or well outside its view is evaluated only every few frames, with the time it skipped
// added to its next step, so its states, events and root motion keep game time (only coarser).
// Without a main camera (tools, tests without one) every animator runs every frame.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/ref.h"
#include "engine/core/world.h"

namespace iron {

class Animator;
class GameObject;

// When animators far from the main camera, or out of its view, run at a lower rate.
struct AnimLod {
  bool enabled = true;
  float nearDistance = 35;     // [m] closer than this (and in view): every frame
  float farDistance = 90;      // [m] beyond this: every farInterval frames
  int midInterval = 2;         // [frames] between nearDistance and farDistance
  int farInterval = 4;         // [frames]
  int outOfViewInterval = 8;   // [frames] behind the camera, or outside its view cone
  float behindMargin = 6;      // [m] an object this far behind the camera plane is out of view
  // [deg] 0..90: half-angle of the cone around the camera's forward that counts as in view,
  // wider than the corners of the game's widest camera (60° high at 21:9 reaches about 56°).
  float viewAngle = 60;
  float sideDistance = 15;     // [m] only objects farther than this are out of view by the cone
};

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

  AnimLod lod;

 private:
  // Frames between evaluations of `a` this frame (1: every frame).
  int IntervalOf(const Animator& a);
  void FindCamera();

  World& world_;
  std::vector<Animator*> batch_;  // reused every frame
  Ref<GameObject> camera_;
  int cameraRetry_ = 0;
  uint32_t frame_ = 0;
  float viewCos_ = 0;  // cosine of lod.viewAngle, this frame
};

}  // namespace iron
