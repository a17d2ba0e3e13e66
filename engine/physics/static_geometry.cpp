// engine/physics/static_geometry.cpp — the triangles of a scene's static colliders, for the
// navigation bake. Reads components and transforms only; no physics world is needed.
#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"

namespace iron {

namespace {
constexpr float kPi = 3.14159265358979323846f;
constexpr int kRoundSegments = 8;  // around a sphere or capsule
constexpr int kCapRings = 2;       // latitude rings per hemisphere, pole excluded

// Appends to the caller's two arrays, held by reference. Add returns a position in the whole
// array, so indices stay right when earlier colliders' vertices are already there.
class TriangleSink {
 public:
  TriangleSink(std::vector<glm::vec3>& verts, std::vector<int>& tris)
      : verts_(verts), tris_(tris) {}
  int Add(const glm::vec3& v) {
    verts_.push_back(v);
    return static_cast<int>(verts_.size()) - 1;
  }
  // Adds (a, b, c), turned if needed so that its normal points away from `inside`.
  void Outward(int a, int b, int c, const glm::vec3& inside) {
    // Compares the normal with the direction from `inside` to the triangle's centroid, which holds
    // for convex shapes with `inside` in their interior. Working on placed vertices, it copes with
    // mirroring scales too.
    const glm::vec3 n = glm::cross(verts_[b] - verts_[a], verts_[c] - verts_[a]);
    if (glm::dot(n, (verts_[a] + verts_[b] + verts_[c]) / 3.0f - inside) < 0) std::swap(b, c);
    tris_.insert(tris_.end(), {a, b, c});
  }
  // Keeps the caller's winding: a mesh has no single inside point to test against.
  void Raw(int a, int b, int c) { tris_.insert(tris_.end(), {a, b, c}); }

 private:
  std::vector<glm::vec3>& verts_;
  std::vector<int>& tris_;
};

void EmitBox(const BoxCollider& box, const glm::mat4& m, TriangleSink& out) {
  const glm::vec3 h = glm::abs(box.size) * 0.5f;
  const glm::vec3 c = box.center;
  const glm::vec3 inside = glm::vec3(m * glm::vec4(c, 1.0f));
  for (int axis = 0; axis < 3; ++axis)
    for (float side : {-1.0f, 1.0f}) {
      glm::vec3 n(0.0f), u(0.0f), v(0.0f);
      // For size (2, 4, 6), axis 0 and side 1 give n = (1, 0, 0), u = (0, 2, 0) and v = (0, 0, 3),
      // so the corners run round the face from (1, -2, -3) to (1, -2, 3).
      n[axis] = side * h[axis];
      u[(axis + 1) % 3] = h[(axis + 1) % 3];
      v[(axis + 2) % 3] = h[(axis + 2) % 3];
      int q[4];
      const glm::vec3 corners[4] = {n - u - v, n + u - v, n + u + v, n - u + v};
      for (int i = 0; i < 4; ++i) q[i] = out.Add(glm::vec3(m * glm::vec4(c + corners[i], 1.0f)));
      out.Outward(q[0], q[1], q[2], inside);
      out.Outward(q[0], q[2], q[3], inside);
    }
}

// A capsule of radius r whose cap centres lie ±halfLength along `axis` from `center` (a sphere
// when halfLength is 0), placed by a position and rotation (the scale is already in r and center).
void EmitRound(const glm::vec3& center, float r, float halfLength, int axis,
               const glm::vec3& position, const glm::quat& rotation, TriangleSink& out) {
  glm::vec3 up(0.0f), a(0.0f), b(0.0f);
  up[axis] = 1;
  a[(axis + 1) % 3] = 1;
  b[(axis + 2) % 3] = 1;
  auto place = [&](const glm::vec3& local) { return position + rotation * (center + local); };
  const glm::vec3 inside = place(glm::vec3(0.0f));
  // Latitude rings from bottom to top (latitude [rad], axial offset of their cap centre).
  std::vector<std::pair<float, float>> latitudes;
  const float step = 0.5f * kPi / (kCapRings + 1);
  for (int k = 1; k <= kCapRings + 1; ++k)
    latitudes.push_back({-0.5f * kPi + k * step, -halfLength});
  // A capsule repeats the equator at its upper cap centre, and the band between the two equators
  // is its straight side. A sphere skips it, since the two would coincide and give triangles
  // without area. With steps of 30 degrees a sphere has rings at -60, -30, 0, 30 and 60.
  for (int k = halfLength > 0 ? 0 : 1; k <= kCapRings; ++k)
    latitudes.push_back({k * step, halfLength});
  const int bottom = out.Add(place(-up * (halfLength + r)));
  std::vector<std::vector<int>> rings;
  for (auto [lat, offset] : latitudes) {
    const float y = std::sin(lat) * r + offset, across = std::cos(lat) * r;
    std::vector<int> ring;
    for (int s = 0; s < kRoundSegments; ++s) {
      const float angle = 2.0f * kPi * s / kRoundSegments;
      ring.push_back(out.Add(place(up * y + (a * std::cos(angle) + b * std::sin(angle)) * across)));
    }
    rings.push_back(std::move(ring));
  }
  const int top = out.Add(place(up * (halfLength + r)));
  // Relies on the rings being stored bottom to top: front joins the bottom pole, back the top one,
  // and neighbours in the list form the bands between.
  for (int s = 0; s < kRoundSegments; ++s) {
    const int n = (s + 1) % kRoundSegments;
    out.Outward(bottom, rings.front()[s], rings.front()[n], inside);
    out.Outward(top, rings.back()[s], rings.back()[n], inside);
    for (size_t k = 0; k + 1 < rings.size(); ++k) {
      out.Outward(rings[k][s], rings[k][n], rings[k + 1][n], inside);
      out.Outward(rings[k][s], rings[k + 1][n], rings[k + 1][s], inside);
    }
  }
}

void EmitMesh(const MeshCollider& mesh, const glm::mat4& m, TriangleSink& out) {
  const int n = static_cast<int>(mesh.vertices.size());
  std::vector<int> index(n);
  for (int i = 0; i < n; ++i)
    index[i] = out.Add(glm::vec3(m * glm::vec4(mesh.vertices[i] + mesh.center, 1.0f)));
  // A mirroring scale turns every triangle over; turn them back.
  const bool mirrored = glm::determinant(glm::mat3(m)) < 0;
  // An incomplete triple at the end is ignored, and one naming a vertex the mesh lacks is skipped
  // whole.
  for (size_t i = 0; i + 2 < mesh.triangles.size(); i += 3) {
    const int a = mesh.triangles[i], b = mesh.triangles[i + 1], c = mesh.triangles[i + 2];
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
    if (mirrored)
      out.Raw(index[a], index[c], index[b]);
    else
      out.Raw(index[a], index[b], index[c]);
  }
}

// Climbs from the collider's own object to the root. Kinematic bodies count too, since only
// enabled() is asked, and a disabled body does not stop the climb.
bool UnderEnabledBody(const Collider& c) {
  for (const Transform* t = &c.transform(); t; t = t->parent())
    if (const Rigidbody* rb = t->gameObject().GetComponent<Rigidbody>(); rb && rb->enabled())
      return true;
  return false;
}
}  // namespace

void Physics::CollectStaticGeometry(const World& world, std::vector<glm::vec3>& verts,
                                    std::vector<int>& tris, LayerMask mask,
                                    const std::function<bool(const Collider&)>& include) {
  std::vector<Collider*> colliders;
  world.FindObjectsOfType(colliders);
  TriangleSink out(verts, tris);
  for (const Collider* c : colliders) {
    if (c->isTrigger || !mask.Contains(c->gameObject().layer()) || UnderEnabledBody(*c)) continue;
    // Asked last, so `include` sees only non-trigger colliders on a wanted layer with no enabled
    // body; an empty function accepts them all.
    if (include && !include(*c)) continue;
    const Transform& t = c->transform();
    const glm::vec3 scale = glm::abs(t.lossyScale());
    if (const auto* box = dynamic_cast<const BoxCollider*>(c)) {
      EmitBox(*box, t.localToWorld(), out);
    } else if (const auto* sphere = dynamic_cast<const SphereCollider*>(c)) {
      // The largest factor keeps the sphere round under uneven scale: radius 0.5 with scale (1, 2,
      // 3) gives 1.5. The centre takes the signed scale, so mirroring moves it to the right side.
      const float r = std::abs(sphere->radius) * std::max(scale.x, std::max(scale.y, scale.z));
      EmitRound(sphere->center * t.lossyScale(), r, 0, 1, t.position(), t.rotation(), out);
    } else if (const auto* cap = dynamic_cast<const CapsuleCollider*>(c)) {
      const int axis = std::clamp(static_cast<int>(cap->direction), 0, 2);
      const float r =
          std::abs(cap->radius) * std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
      // Height includes both caps, so r comes off each half: height 2 and radius 0.5 at scale 1
      // leave 0.5. A capsule shorter than its diameter clamps to 0 and becomes a sphere.
      const float half = std::max(std::abs(cap->height) * scale[axis] * 0.5f - r, 0.0f);
      EmitRound(cap->center * t.lossyScale(), r, half, axis, t.position(), t.rotation(), out);
    } else if (const auto* mesh = dynamic_cast<const MeshCollider*>(c)) {
      EmitMesh(*mesh, t.localToWorld(), out);
    }
  }
}

}  // namespace iron
