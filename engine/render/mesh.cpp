/*
 * Turns a shape description into triangles and hands out one shared copy per distinct shape.
 * BuildPrimitive works out half extents and a segment count, then lets one shape function fill a
 * MeshBuilder. Flat polygons go through AddConvexFace, which sorts out the winding, while smooth
 * sides and round bands go through AddTriangle with corners already in order. Build moves the
 * arrays into a Mesh and calls Finish, so bounds are current when the mesh leaves.
 * GetPrimitiveMesh puts a mutex-guarded map in front of this, and AddPrimitive draws on that map
 * to merge shapes.
 */
#include "engine/render/mesh.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <glm/gtc/constants.hpp>
#include <map>
#include <mutex>

namespace iron {
namespace {

// Round shapes look low-poly but not broken at these counts.
constexpr int kDefaultRoundSegments = 12;
constexpr int kMaxSegments = 64;
// In metres. Points closer than this count as one corner, and a bevel no larger than this is
// treated as none.
constexpr float kWeldEpsilon = 1e-5f;

// Atomic because meshes may be constructed on several threads at once; ids start at 1.
std::atomic<uint64_t> g_nextMeshId{1};

// Zero and negative counts both mean the default. Others are clamped: 1 gives 3, the fewest sides
// that enclose a volume, and 100 gives 64.
int SegmentsOf(const MeshDesc& d) {
  const int s = d.segments > 0 ? d.segments : kDefaultRoundSegments;
  return std::clamp(s, 3, kMaxSegments);
}

Vertex MakeVertex(const glm::vec3& p, const glm::vec3& n,
                  glm::u8vec4 color = {255, 255, 255, 255}) {
  return Vertex{p, n, PlanarUV(p, n), color};
}

// `h` holds half extents. Each side gets its own four vertices, 24 in all, because corners shared
// between sides could not carry three different flat normals.
void BuildBox(MeshBuilder& b, const glm::vec3& h) {
  for (int axis = 0; axis < 3; ++axis) {
    for (float s : {-1.0f, 1.0f}) {
      glm::vec3 n(0.0f);
      n[axis] = s;
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      std::vector<glm::vec3> pts;
      // These loops yield the corners in zigzag order (--, -+, +-, ++), not around the edge;
      // AddConvexFace sorts them before making triangles.
      for (float su : {-1.0f, 1.0f})
        for (float sv : {-1.0f, 1.0f}) {
          glm::vec3 p(0.0f);
          p[axis] = s * h[axis];
          p[u] = su * h[u];
          p[v] = sv * h[v];
          pts.push_back(p);
        }
      b.AddConvexFace(pts, n);
    }
  }
}

// Each corner of the inner box (half sizes h - bevel) sends out three points, one along each
// axis; faces, edge chamfers and corner triangles are the groups of those points that share
// signs.
void BuildBevelBox(MeshBuilder& b, const glm::vec3& h, float bevel) {
  // A bevel beyond the smallest half size would turn the inner box inside out. At exactly that
  // limit on a cube the inner box shrinks to a point, faces and chamfers lose their distinct
  // corners and are dropped, and the eight corner triangles remain as an octahedron.
  bevel = std::clamp(bevel, 0.0f, std::min({h.x, h.y, h.z}));
  if (bevel <= kWeldEpsilon) return BuildBox(b, h);
  const glm::vec3 inner = h - glm::vec3(bevel);
  // Moves an inner corner out along one axis. With h = 0.5 and bevel = 0.08 the inner half size is
  // 0.42, so the (+,+,+) corner on axis 0 gives (0.5, 0.42, 0.42).
  auto point = [&](const glm::vec3& sign, int axis) {
    glm::vec3 p = sign * inner;
    p[axis] += sign[axis] * bevel;
    return p;
  };
  const float signs[2] = {-1.0f, 1.0f};
  // Faces: the axis-points of the four corners on that side.
  for (int axis = 0; axis < 3; ++axis)
    for (float s : signs) {
      std::vector<glm::vec3> pts;
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      for (float su : signs)
        for (float sv : signs) {
          glm::vec3 sign(0.0f);
          sign[axis] = s;
          sign[u] = su;
          sign[v] = sv;
          pts.push_back(point(sign, axis));
        }
      glm::vec3 n(0.0f);
      n[axis] = s;
      b.AddConvexFace(pts, n);
    }
  // Edges: for the pair of axes (a1, a2) and their signs, two corners along the third axis.
  for (int a3 = 0; a3 < 3; ++a3) {
    const int a1 = (a3 + 1) % 3, a2 = (a3 + 2) % 3;
    for (float s1 : signs)
      for (float s2 : signs) {
        std::vector<glm::vec3> pts;
        for (float s3 : signs) {
          glm::vec3 sign;
          sign[a1] = s1;
          sign[a2] = s2;
          sign[a3] = s3;
          pts.push_back(point(sign, a1));
          pts.push_back(point(sign, a2));
        }
        // The cut is equally deep on both axes, so the chamfer lies at 45 degrees and the sum of
        // the two side directions is its normal; AddConvexFace brings it to unit length.
        glm::vec3 n(0.0f);
        n[a1] = s1;
        n[a2] = s2;
        b.AddConvexFace(pts, n);
      }
  }
  // Corners.
  for (float sx : signs)
    for (float sy : signs)
      for (float sz : signs) {
        const glm::vec3 sign(sx, sy, sz);
        b.AddConvexFace({point(sign, 0), point(sign, 1), point(sign, 2)}, sign);
      }
}

// A ring of `n` points at height y on an ellipse with radii (rx, rz).
std::vector<glm::vec3> Ring(int n, float rx, float rz, float y) {
  std::vector<glm::vec3> pts(n);
  for (int i = 0; i < n; ++i) {
    const float a = glm::two_pi<float>() * float(i) / float(n);
    pts[i] = {std::sin(a) * rx, y, std::cos(a) * rz};
  }
  return pts;
}

// `taper` shrinks the top ring: 0 keeps a straight cylinder, 1 collapses it to a single point.
// Facets then lose their repeated corner in AddConvexFace, while the smooth path has to leave out
// the empty triangle itself.
void BuildCylinder(MeshBuilder& b, const glm::vec3& h, int n, float taper, bool smooth) {
  taper = std::clamp(taper, 0.0f, 1.0f);
  const float top = 1.0f - taper;
  const auto bottomRing = Ring(n, h.x, h.z, -h.y);
  const auto topRing = Ring(n, h.x * top, h.z * top, h.y);
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const glm::vec3 mid = (bottomRing[i] + bottomRing[j]) * 0.5f;
    const glm::vec3 outward(mid.x, 0.0f, mid.z);
    if (!smooth) {
      b.AddConvexFace({bottomRing[i], bottomRing[j], topRing[j], topRing[i]}, outward);
      continue;
    }
    // Smooth side normal: radial, tilted up by the slope of the taper.
    auto normalAt = [&](const glm::vec3& p) {
      // Dividing by the squared radii gives the true normal direction of an ellipse; the plain
      // position would be right only for a circle.
      const glm::vec3 radial =
          glm::normalize(glm::vec3(p.x / (h.x * h.x), 0.0f, p.z / (h.z * h.z)));
      // The radius lost per metre of height. A cone of radius 0.5 and height 1 gives 1 * 0.5 / 1 =
      // 0.5.
      const float slope = taper * std::max(h.x, h.z) / (2.0f * h.y);
      return glm::normalize(radial + glm::vec3(0.0f, slope, 0.0f));
    };
    // Side UV: around the axis in metres of the mean circumference, up in metres.
    const float perimeter = glm::two_pi<float>() * 0.5f * (h.x + h.z);
    // u1 uses i + 1 rather than the wrapped j, so the last side runs on to the full perimeter
    // instead of squeezing the whole texture backwards to u = 0.
    const float u0 = perimeter * float(i) / float(n), u1 = perimeter * float(i + 1) / float(n);
    const float height = 2.0f * h.y;
    const Vertex b0{bottomRing[i], normalAt(bottomRing[i]), {u0, 0.0f}, {255, 255, 255, 255}};
    const Vertex b1{bottomRing[j], normalAt(bottomRing[j]), {u1, 0.0f}, {255, 255, 255, 255}};
    // The top corners borrow the normal of the bottom corner below them. At the tip of a cone the
    // radial direction is zero and could not be normalized.
    const Vertex t0{topRing[i], normalAt(bottomRing[i]), {u0, height}, {255, 255, 255, 255}};
    const Vertex t1{topRing[j], normalAt(bottomRing[j]), {u1, height}, {255, 255, 255, 255}};
    b.AddTriangle(b0, b1, t0);
    if (top > 0.0f) b.AddTriangle(b1, t1, t0);
  }
  b.AddConvexFace(bottomRing, {0, -1, 0});
  if (top > 0.0f) b.AddConvexFace(topRing, {0, 1, 0});
}

// An ellipsoid band by band from the bottom pole up; `stretch` pushes the upper half up and the
// lower half down by that much (a capsule).
void BuildRound(MeshBuilder& b, const glm::vec3& r, int around, int rings, float stretch,
                bool smooth) {
  // The ring index is compared as an integer against the middle, so rounding in the angle cannot
  // put a ring in the wrong half. The equator gets no shift here; `bands` supplies it.
  auto at = [&](int ring, int seg, glm::vec3* normal) {
    const float phi = glm::pi<float>() * float(ring) / float(rings);  // 0 at the bottom pole
    const float theta = glm::two_pi<float>() * float(seg) / float(around);
    const glm::vec3 unit(std::sin(phi) * std::sin(theta), -std::cos(phi),
                         std::sin(phi) * std::cos(theta));
    glm::vec3 p = unit * r;
    *normal = glm::normalize(unit / r);
    if (stretch > 0.0f) p.y += (ring * 2 < rings) ? -stretch : (ring * 2 > rings ? stretch : 0.0f);
    return p;
  };
  // A capsule needs its equator twice (one ring per half) with the cylinder between.
  std::vector<std::pair<int, float>> bands;  // (ring index, extra y)
  // With 6 rings a sphere has 7 bands, while a capsule has 8: ring 3 appears once at -stretch and
  // once at +stretch, and the strip between them is the straight tube. This needs an even ring
  // count, or no ring falls on the equator.
  for (int i = 0; i <= rings; ++i) {
    if (stretch > 0.0f && i * 2 == rings) {
      bands.push_back({i, -stretch});
      bands.push_back({i, stretch});
    } else {
      bands.push_back({i, 0.0f});
    }
  }
  auto vertex = [&](size_t band, int seg) {
    glm::vec3 n;
    glm::vec3 p = at(bands[band].first, seg, &n);
    p.y += bands[band].second;
    return MakeVertex(p, n);
  };
  for (size_t k = 0; k + 1 < bands.size(); ++k)
    for (int s = 0; s < around; ++s) {
      const Vertex a = vertex(k, s), c = vertex(k, s + 1), d = vertex(k + 1, s),
                   e = vertex(k + 1, s + 1);
      // At a pole the whole band is one point, so one triangle of each quad has no area and is
      // skipped. A sphere with 12 segments and 6 rings ends up with 12 * 6 * 2 - 24 = 120
      // triangles.
      if (bands[k].first != 0) b.AddTriangle(a, c, d);  // not a pole
      if (bands[k + 1].first != rings) b.AddTriangle(c, e, d);
    }
  if (!smooth) b.MakeFlat();
}

// Lies at y = 0, faces up and ignores h.y. The n by n cells share no vertices, so n = 64 makes
// 4096 quads and 16384 vertices.
void BuildPlane(MeshBuilder& b, const glm::vec3& h, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const float x0 = -h.x + 2.0f * h.x * float(i) / float(n),
                  x1 = -h.x + 2.0f * h.x * float(i + 1) / float(n);
      const float z0 = -h.z + 2.0f * h.z * float(j) / float(n),
                  z1 = -h.z + 2.0f * h.z * float(j + 1) / float(n);
      b.AddConvexFace({{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}}, {0, 1, 0});
    }
}

// A ramp: full footprint, rising from the front (-z) edge to the top of the back (+z) face.
void BuildWedge(MeshBuilder& b, const glm::vec3& h) {
  const glm::vec3 fl{-h.x, -h.y, -h.z}, fr{h.x, -h.y, -h.z}, bl{-h.x, -h.y, h.z},
      br{h.x, -h.y, h.z};
  const glm::vec3 tl{-h.x, h.y, h.z}, tr{h.x, h.y, h.z};
  b.AddConvexFace({fl, fr, br, bl}, {0, -1, 0});
  b.AddConvexFace({bl, br, tr, tl}, {0, 0, 1});
  // The slope rises along (0, 2h.y, 2h.z), and its dot product with (0, h.z, -h.y) is zero, so
  // this is the slope's normal for any proportions.
  b.AddConvexFace({fl, fr, tr, tl}, glm::vec3(0.0f, h.z, -h.y));
  b.AddConvexFace({fl, bl, tl}, {-1, 0, 0});
  b.AddConvexFace({fr, br, tr}, {1, 0, 0});
}

}  // namespace

Mesh::Mesh() : id_(g_nextMeshId++) {}

// Bounds are rebuilt from nothing, so they can shrink as well as grow.
void Mesh::Finish() {
  bounds_ = Bounds{};
  for (const Vertex& v : vertices) bounds_.Encapsulate(v.position);
  ++version_;
}

// Projects along the largest component of the normal; y wins ties, then x. On the x and z sides u
// changes sign with the normal, so opposite sides show a texture the same way round: (0.5, 0.2,
// 0.3) facing +x maps to (-0.3, 0.2).
glm::vec2 PlanarUV(const glm::vec3& p, const glm::vec3& n) {
  const glm::vec3 a = glm::abs(n);
  if (a.y >= a.x && a.y >= a.z) return {p.x, p.z};
  if (a.x >= a.z) return {n.x > 0 ? -p.z : p.z, p.y};
  return {n.z > 0 ? p.x : -p.x, p.y};
}

glm::u8vec4 ToColor8(const glm::vec4& c) {
  // The cast truncates, so adding 0.5 rounds to nearest: 0.5 becomes 128, and 1 becomes 255.5 and
  // then 255. Clamping first keeps values within a byte.
  const glm::vec4 k = glm::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f;
  return glm::u8vec4(k);
}

// `outward` may have any length except zero, and is used as the normal of every corner. Fewer than
// three distinct points add nothing.
void MeshBuilder::AddConvexFace(std::vector<glm::vec3> pts, const glm::vec3& outward,
                                glm::u8vec4 color) {
  // Drop repeated points (a tapered side whose top collapsed).
  std::vector<glm::vec3> unique;
  for (const auto& p : pts) {
    bool dup = false;
    for (const auto& q : unique) dup = dup || glm::length(p - q) < kWeldEpsilon;
    if (!dup) unique.push_back(p);
  }
  if (unique.size() < 3) return;
  const glm::vec3 n = glm::normalize(outward);
  glm::vec3 centre(0.0f);
  for (const auto& p : unique) centre += p;
  centre /= float(unique.size());
  // Sort around the centre so that the fan is wound with cross(b - a, c - a) along n.
  const glm::vec3 t = glm::normalize(unique[0] - centre);
  // t and bt span the face plane, with bt a quarter turn from t about n. Sorting by rising angle
  // therefore walks the corners in the direction the winding rule asks for.
  const glm::vec3 bt = glm::cross(n, t);
  std::sort(unique.begin(), unique.end(), [&](const glm::vec3& a, const glm::vec3& b) {
    const glm::vec3 da = a - centre, db = b - centre;
    return std::atan2(glm::dot(da, bt), glm::dot(da, t)) <
           std::atan2(glm::dot(db, bt), glm::dot(db, t));
  });
  const auto base = static_cast<uint32_t>(vertices.size());
  for (const auto& p : unique) vertices.push_back(Vertex{p, n, PlanarUV(p, n), color});
  // A fan from the first corner: a quad gives (0,1,2) and (0,2,3), valid because the polygon is
  // convex.
  for (uint32_t i = 1; i + 1 < unique.size(); ++i) {
    indices.push_back(base);
    indices.push_back(base + i);
    indices.push_back(base + i + 1);
  }
}

void MeshBuilder::AddTriangle(const Vertex& a, const Vertex& b, const Vertex& c) {
  const auto base = static_cast<uint32_t>(vertices.size());
  vertices.push_back(a);
  vertices.push_back(b);
  vertices.push_back(c);
  indices.push_back(base);
  indices.push_back(base + 1);
  indices.push_back(base + 2);
}

void MeshBuilder::Append(const Mesh& mesh, const glm::mat4& m, const glm::vec4& tint) {
  // The inverse transpose keeps normals perpendicular under uneven scaling. `m` must be
  // invertible, so flattening an axis to zero is not allowed.
  const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
  // A mirroring matrix turns the winding inside out; swap two corners to keep it.
  const bool mirrored = glm::determinant(glm::mat3(m)) < 0.0f;
  const auto base = static_cast<uint32_t>(vertices.size());
  for (Vertex v : mesh.vertices) {
    v.position = glm::vec3(m * glm::vec4(v.position, 1.0f));
    v.normal = glm::normalize(nm * v.normal);
    v.color = ToColor8(glm::vec4(v.color) / 255.0f * tint);
    vertices.push_back(v);
  }
  for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    indices.push_back(base + mesh.indices[i]);
    indices.push_back(base + mesh.indices[i + (mirrored ? 2 : 1)]);
    indices.push_back(base + mesh.indices[i + (mirrored ? 1 : 2)]);
  }
}

// The temporary pointer keeps the shared mesh alive until Append has copied it.
void MeshBuilder::AddPrimitive(const MeshDesc& desc, const glm::mat4& m, const glm::vec4& tint) {
  Append(*GetPrimitiveMesh(desc), m, tint);
}

// Gives each triangle three vertices of its own, keeping their UVs and colours. Vertices that no
// index uses disappear.
void MeshBuilder::MakeFlat() {
  std::vector<Vertex> out;
  std::vector<uint32_t> idx;
  out.reserve(indices.size());
  idx.reserve(indices.size());
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    Vertex a = vertices[indices[i]], b = vertices[indices[i + 1]], c = vertices[indices[i + 2]];
    const glm::vec3 cr = glm::cross(b.position - a.position, c.position - a.position);
    const float len = glm::length(cr);
    // The cross product's length is twice the area; a triangle with almost none has no usable
    // direction and would divide by zero.
    if (len < kWeldEpsilon * kWeldEpsilon) continue;
    const glm::vec3 n = cr / len;
    for (Vertex* v : {&a, &b, &c}) {
      v->normal = n;
      idx.push_back(static_cast<uint32_t>(out.size()));
      out.push_back(*v);
    }
  }
  vertices = std::move(out);
  indices = std::move(idx);
}

std::shared_ptr<Mesh> MeshBuilder::Build(std::string name) {
  auto mesh = std::make_shared<Mesh>();
  mesh->vertices = std::move(vertices);
  mesh->indices = std::move(indices);
  mesh->name = std::move(name);
  mesh->Finish();
  // A moved-from vector has no guaranteed contents, so clearing makes the builder ready for
  // another mesh.
  vertices.clear();
  indices.clear();
  return mesh;
}

std::shared_ptr<Mesh> BuildPrimitive(const MeshDesc& d) {
  MeshBuilder b;
  // A zero or negative size becomes 0.1 mm, which keeps the divisions by radius and height finite
  // and box corners farther apart than the weld distance.
  const glm::vec3 h = glm::max(d.size, glm::vec3(1e-4f)) * 0.5f;
  const int n = SegmentsOf(d);
  switch (d.primitive) {
    case Primitive::None:
      break;
    case Primitive::Box:
      BuildBox(b, h);
      break;
    case Primitive::BevelBox:
      BuildBevelBox(b, h, d.bevel);
      break;
    case Primitive::Cylinder:
      BuildCylinder(b, h, n, d.taper, d.smooth);
      break;
    case Primitive::Cone:
      BuildCylinder(b, h, n, 1.0f, d.smooth);
      break;
    case Primitive::Sphere:
      BuildRound(b, h, n, std::max(2, n / 2), 0.0f, d.smooth);
      break;
    case Primitive::Capsule: {
      const float r = std::min(h.x, h.z);
      const float stretch = std::max(0.0f, h.y - r);
      // Clearing the lowest bit makes the ring count even, as the split equator requires: 7
      // segments give 3, then 2. For size (1, 2, 1), r and stretch are both 0.5, leaving a 1 m
      // tube between the caps.
      BuildRound(b, {h.x, r, h.z}, n, std::max(2, n / 2) & ~1, stretch, d.smooth);
      break;
    }
    case Primitive::Plane:
      BuildPlane(b, h, std::clamp(d.segments, 1, kMaxSegments));
      break;
    case Primitive::Wedge:
      BuildWedge(b, h);
      break;
  }
  // Moved after UVs were assigned, so the texture stays fixed to the shape whatever its pivot, and
  // before Build, so the bounds include the offset.
  if (d.center != glm::vec3(0.0f))
    for (Vertex& v : b.vertices) v.position += d.center;
  return b.Build(PrimitiveName(d.primitive));
}

namespace {
std::mutex g_cacheMutex;
std::map<std::string, std::shared_ptr<const Mesh>>& Cache() {
  static std::map<std::string, std::shared_ptr<const Mesh>> cache;
  return cache;
}
}  // namespace

size_t PrimitiveCacheSize() {
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  return Cache().size();
}

std::shared_ptr<const Mesh> GetPrimitiveMesh(const MeshDesc& d) {
  // Millimetre keys: two descriptions that differ by less are the same mesh.
  auto mm = [](float v) { return long(std::lround(v * 1000.0f)); };
  // Every field is part of the key, even those a shape ignores, so spheres that differ only in
  // bevel are cached separately. Among descriptions that round alike, the first one asked for sets
  // the exact geometry.
  char key[256];
  std::snprintf(key, sizeof key, "%d|%ld,%ld,%ld|%ld,%ld,%ld|%d|%ld|%ld|%d", int(d.primitive),
                mm(d.size.x), mm(d.size.y), mm(d.size.z), mm(d.center.x), mm(d.center.y),
                mm(d.center.z), d.segments, mm(d.bevel), mm(d.taper), d.smooth ? 1 : 0);
  // Held while building, so two threads never build the same shape twice. The mutex is not
  // recursive: BuildPrimitive must not call this function or AddPrimitive, or it would deadlock.
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  auto& slot = Cache()[key];
  if (!slot) slot = BuildPrimitive(d);
  return slot;
}

// Case, spaces, hyphens and underscores are ignored, so "Bevel-Box" matches "bevelbox". `out` must
// not be null and is left untouched on failure.
bool ParsePrimitive(std::string_view name, Primitive* out) {
  std::string s;
  for (char c : name)
    if (c != '_' && c != '-' && c != ' ') s += char(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<const char*, Primitive> table[] = {
      {"none", Primitive::None},         {"box", Primitive::Box},
      {"bevelbox", Primitive::BevelBox}, {"bevelledbox", Primitive::BevelBox},
      {"cylinder", Primitive::Cylinder}, {"cone", Primitive::Cone},
      {"sphere", Primitive::Sphere},     {"capsule", Primitive::Capsule},
      {"plane", Primitive::Plane},       {"wedge", Primitive::Wedge},
  };
  for (const auto& [n, p] : table)
    if (s == n) {
      *out = p;
      return true;
    }
  return false;
}

const char* PrimitiveName(Primitive p) {
  switch (p) {
    case Primitive::None:
      return "none";
    case Primitive::Box:
      return "box";
    case Primitive::BevelBox:
      return "bevelbox";
    case Primitive::Cylinder:
      return "cylinder";
    case Primitive::Cone:
      return "cone";
    case Primitive::Sphere:
      return "sphere";
    case Primitive::Capsule:
      return "capsule";
    case Primitive::Plane:
      return "plane";
    case Primitive::Wedge:
      return "wedge";
  }
  return "?";
}

}  // namespace iron
