// engine/core/approach.h — stepping a value toward a target: by at most a fixed step (a speed or
// an acceleration times the step's time), or by a share of the way that depends only on a rate
// and the time, so that easing looks the same at any frame or physics rate. Header only; glm.
#pragma once

#include <cmath>

#include <glm/glm.hpp>

namespace iron {

// `from` moved toward `to` by at most `step` (>= 0); `to` itself once within reach.
inline float MoveTowards(float from, float to, float step) {
  return std::abs(to - from) <= step ? to : from + std::copysign(step, to - from);
}
inline glm::vec3 MoveTowards(const glm::vec3& from, const glm::vec3& to, float step) {
  const glm::vec3 d = to - from;
  const float len = glm::length(d);
  return len <= step || len < 1e-6f ? to : from + d * (step / len);
}

// The share [0..1] of the remaining way to close in `dt` seconds when closing at `rate` [1/s]
// (1 - e^(-rate·dt)); a rate of 0 or less closes it at once.
inline float ApproachShare(float rate, float dt) { return rate <= 0 ? 1.0f : 1.0f - std::exp(-rate * dt); }

}  // namespace iron
