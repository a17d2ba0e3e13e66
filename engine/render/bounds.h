// engine/render/bounds.h — boxes and view volumes for culling. Pure maths on glm; no GL.
#pragma once

#include <array>
#include <glm/glm.hpp>

namespace iron {

// An axis-aligned box [m]. Empty when min > max.
struct Bounds {
  glm::vec3 min{1e30f};
  glm::vec3 max{-1e30f};

  bool empty() const { return min.x > max.x; }
  glm::vec3 center() const { return (min + max) * 0.5f; }
  glm::vec3 extents() const { return (max - min) * 0.5f; }  // half sizes
  void Encapsulate(const glm::vec3& p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
  }
  void Encapsulate(const Bounds& b) {
    if (b.empty()) return;
    Encapsulate(b.min);
    Encapsulate(b.max);
  }
  // The box around this one after `m` (an affine matrix).
  Bounds Transformed(const glm::mat4& m) const;
};

// Six inward-facing planes (xyz normal, w distance) of a view volume, from a view-projection
// matrix in OpenGL clip conventions.
struct Frustum {
  std::array<glm::vec4, 6> planes{};

  static Frustum FromMatrix(const glm::mat4& viewProjection);
  // False only when the box lies wholly outside one plane (conservative: may keep a few extra).
  bool Intersects(const Bounds& b) const;
};

}  // namespace iron
