// engine/render/debug_lines.h — world-space line segments drawn over the scene when enabled
// (physics shapes, rays, navigation paths). Any module may add lines; the renderer draws them
// after the opaque scene, with depth test, and drops each once its duration is over (a duration
// of 0 lasts one drawn frame). Nothing is kept while disabled. No GL here.
#pragma once

#include <cstddef>
#include <glm/glm.hpp>
#include <vector>

namespace iron {

struct DebugLine {
  glm::vec3 from;   // [m] world
  glm::vec3 to;     // [m] world
  glm::vec4 color;  // [0..1]
  float expiresAt;  // [s] game time after which it is dropped
};

class DebugLines {
 public:
  // The one list the renderer draws.
  static DebugLines& Current();

  void SetEnabled(bool on);
  bool enabled() const { return enabled_; }
  // Ignored when disabled. `duration` [s] of game time; 0 = the next drawn frame only.
  void Add(const glm::vec3& from, const glm::vec3& to, const glm::vec4& color = {0, 1, 0, 1},
           float duration = 0.0f);
  // The twelve edges of a box (centre, half sizes, rotation as a matrix).
  void AddBox(const glm::vec3& center, const glm::vec3& halfSize, const glm::mat3& rotation,
              const glm::vec4& color = {0, 1, 0, 1}, float duration = 0.0f);
  void Clear() { lines_.clear(); }
  const std::vector<DebugLine>& lines() const { return lines_; }
  // Called by the renderer after drawing: drops lines whose time is over at `now` [s].
  void DropExpired(double now);

  static constexpr size_t kMaxLines = 65536;  // more are ignored until some are dropped

 private:
  bool enabled_ = false;
  std::vector<DebugLine> lines_;
};

}  // namespace iron
