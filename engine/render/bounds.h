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

// Where shadows are looked at this frame, for choosing which moving casters to draw: the slice of
// the camera's view that gets shadows, and how far a caster's shadow can fall along the light.
struct ShadowReceivers {
  Frustum view;                         // the camera's view out to the shadow distance
  glm::vec3 lightDir{0.0f, -1.0f, 0.0f};  // unit, the way the light travels
  float floorY = 0.0f;                  // [m] nothing below this receives a shadow
  float maxReach = 120.0f;              // [m] longest shadow followed along lightDir
  float minSize = 0.0f;                 // [m] casters smaller than this on every axis are left out
};

// The box `b`'s shadow can fall in: `b` swept along `lightDir` until its top reaches `floorY`
// (a light from below or along the horizon sweeps the whole `maxReach`).
Bounds ShadowSweep(const Bounds& b, const glm::vec3& lightDir, float floorY, float maxReach);
// Whether a caster in box `b` can put a visible shadow into `r`'s view: at least `minSize` along
// some axis, and its sweep meets the view.
bool CastsIntoView(const Bounds& b, const ShadowReceivers& r);

// The texels [x0, y0, x1, y1) of a square map of `size` texels a side that cover `uv`'s x and y
// (map coordinates, 0..1) with `margin` texels around, clamped to the map; all zero when empty.
glm::ivec4 TexelRect(const Bounds& uv, int size, int margin);

}  // namespace iron
