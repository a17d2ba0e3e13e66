#include "engine/render/bounds.h"

namespace iron {

Bounds Bounds::Transformed(const glm::mat4& m) const {
  if (empty()) return *this;
  // Centre and half sizes: the new half size along each axis is |M| times the old one.
  const glm::vec3 c = glm::vec3(m * glm::vec4(center(), 1.0f));
  const glm::vec3 e = extents();
  glm::vec3 ne(0.0f);
  for (int col = 0; col < 3; ++col) ne += glm::abs(glm::vec3(m[col])) * e[col];
  return Bounds{c - ne, c + ne};
}

Frustum Frustum::FromMatrix(const glm::mat4& vp) {
  // Gribb & Hartmann: each plane is the fourth row plus or minus another row.
  const glm::vec4 r0{vp[0][0], vp[1][0], vp[2][0], vp[3][0]};
  const glm::vec4 r1{vp[0][1], vp[1][1], vp[2][1], vp[3][1]};
  const glm::vec4 r2{vp[0][2], vp[1][2], vp[2][2], vp[3][2]};
  const glm::vec4 r3{vp[0][3], vp[1][3], vp[2][3], vp[3][3]};
  Frustum f;
  f.planes = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
  for (auto& p : f.planes) p /= glm::length(glm::vec3(p));
  return f;
}

bool Frustum::Intersects(const Bounds& b) const {
  const glm::vec3 c = b.center();
  const glm::vec3 e = b.extents();
  for (const auto& p : planes) {
    const glm::vec3 n(p);
    const float r = glm::dot(e, glm::abs(n));
    if (glm::dot(n, c) + p.w < -r) return false;
  }
  return true;
}

}  // namespace iron
