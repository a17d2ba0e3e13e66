/*
 * Stores timed line segments in one shared list. AddBox breaks a box into edges and passes them to
 * Add, which stamps each with an expiry in game time for DropExpired to compare.
 */
#include "engine/render/debug_lines.h"

#include <algorithm>

#include "engine/core/world.h"

namespace iron {

DebugLines& DebugLines::Current() {
  static DebugLines lines;
  return lines;
}

void DebugLines::SetEnabled(bool on) {
  enabled_ = on;
  if (!on) lines_.clear();
}

void DebugLines::Add(const glm::vec3& from, const glm::vec3& to, const glm::vec4& color,
                     float duration) {
  if (!enabled_ || lines_.size() >= kMaxLines) return;
  // Without a current world, time counts as 0.
  const double now = World::HasCurrent() ? World::Current().clock().time : 0.0;
  lines_.push_back({from, to, color, float(now) + std::max(0.0f, duration)});
}

void DebugLines::AddBox(const glm::vec3& c, const glm::vec3& h, const glm::mat3& r,
                        const glm::vec4& color, float duration) {
  if (!enabled_) return;
  glm::vec3 corner[8];
  // Bits 0, 1 and 2 of i choose the sign of x, y and z: corner 5 is (+, -, +).
  for (int i = 0; i < 8; ++i)
    corner[i] = c + r * (h * glm::vec3((i & 1) ? 1 : -1, (i & 2) ? 1 : -1, (i & 4) ? 1 : -1));
  // An edge joins two corners that differ in one bit. Starting only where that bit is clear adds
  // each edge once.
  for (int i = 0; i < 8; ++i)
    for (int bit : {1, 2, 4})
      if (!(i & bit)) Add(corner[i], corner[i | bit], color, duration);
}

void DebugLines::DropExpired(double now) {
  lines_.erase(std::remove_if(lines_.begin(), lines_.end(),
                              [now](const DebugLine& l) { return double(l.expiresAt) <= now; }),
               lines_.end());
}

}  // namespace iron
