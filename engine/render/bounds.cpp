#include "engine/render/bounds.h"

#include <algorithm>
#include <cmath>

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

Bounds ShadowSweep(const Bounds& b, const glm::vec3& lightDir, float floorY, float maxReach) {
  if (b.empty()) return b;
  float reach = std::max(0.0f, maxReach);
  if (lightDir.y < -1e-4f) reach = std::clamp((b.max.y - floorY) / -lightDir.y, 0.0f, reach);
  Bounds swept = b;
  swept.Encapsulate(Bounds{b.min + lightDir * reach, b.max + lightDir * reach});
  return swept;
}

bool CastsIntoView(const Bounds& b, const ShadowReceivers& r) {
  if (b.empty()) return false;
  const glm::vec3 size = b.max - b.min;
  if (std::max({size.x, size.y, size.z}) < r.minSize) return false;
  return r.view.Intersects(ShadowSweep(b, r.lightDir, r.floorY, r.maxReach));
}

glm::ivec4 TexelRect(const Bounds& uv, int size, int margin) {
  if (uv.empty() || size <= 0) return glm::ivec4(0);
  const glm::vec2 lo = glm::floor(glm::vec2(uv.min) * float(size)) - float(margin);
  const glm::vec2 hi = glm::ceil(glm::vec2(uv.max) * float(size)) + float(margin);
  if (!std::isfinite(lo.x + lo.y + hi.x + hi.y)) return glm::ivec4(0);
  // Clamped as floats first: a box far off the map must not overflow the conversion.
  const glm::ivec2 a(glm::clamp(lo, glm::vec2(0.0f), glm::vec2(float(size))));
  const glm::ivec2 b(glm::clamp(hi, glm::vec2(0.0f), glm::vec2(float(size))));
  return {a.x, a.y, std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace iron
