// game/enemies/machines/wreck.h — Wreck, what a destroyed vehicle leaves on the road: a burnt-out
// body that burns for a while, blocks the lane (traffic drives round it) and then goes.
//
// For `burnSeconds` of game time its fires and smoke play and its colliders stand; then the fires
// stop emitting, the colliders go, and after `fadeSeconds` more (the last flames and smoke die
// away) the object is destroyed.
#pragma once

#include "engine/core/component.h"

namespace Robot {

class Wreck : public iron::Component {
  IRON_COMPONENT(Wreck)

 public:
  float burnSeconds = 8.0f;  // [s game] burning, blocking the road
  float fadeSeconds = 2.5f;  // [s game] flames dying away before it goes

  bool burning() const { return !out_; }

  void OnStart() override;
  void OnUpdate() override;

 private:
  void PutOut();
  double startedAt_ = 0;  // [s game]
  bool out_ = false;
};

}  // namespace Robot
