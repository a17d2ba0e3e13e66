// engine/render/mesh.h — triangle meshes made in code: the primitives a low-poly world is built
// from (box, bevelled box, cylinder, cone, sphere, capsule, plane, wedge), a builder for merged
// meshes, and a cache so that equal primitives share one mesh (and so one instanced draw).
// CPU data only; the renderer uploads a mesh the first time it draws it. Depends on glm.
//
// Winding: seen from outside, cross(b - a, c - a) of every triangle points along the outward
// normal (in this left-handed world that is clockwise on screen; the renderer culls accordingly).
// UVs are planar and in metres, so a texture tiles at the same density on any size of box; a
// material's `tiling` scales them.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/bounds.h"

namespace iron {

struct Vertex {
  glm::vec3 position;  // [m] mesh space
  glm::vec3 normal;    // unit length
  glm::vec2 uv;        // [m] (planar), see above
  glm::u8vec4 color;   // vertex colour, multiplied with the renderer's colour and the material
};

class Mesh {
 public:
  Mesh();
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;  // three per triangle
  std::string name;

  // Recomputes `bounds` and bumps `version` (call after editing the arrays).
  void Finish();
  const Bounds& bounds() const { return bounds_; }
  size_t triangleCount() const { return indices.size() / 3; }
  uint64_t id() const { return id_; }            // unique for the process, never reused
  uint32_t version() const { return version_; }  // the renderer re-uploads when it changes

 private:
  Bounds bounds_;
  uint64_t id_;
  uint32_t version_ = 0;
};

enum class Primitive : int32_t {
  None = 0,  // no mesh (an empty part node)
  Box,
  BevelBox,
  Cylinder,
  Cone,
  Sphere,
  Capsule,
  Plane,
  Wedge,
};

// What a primitive mesh is made of. Equal descriptions give the same cached mesh.
struct MeshDesc {
  Primitive primitive = Primitive::Box;
  glm::vec3 size{1.0f};  // [m] full extents along x, y, z (plane: x and z; y ignored)
  glm::vec3 center{
      0.0f};            // [m] where the shape's centre sits in mesh space (a part's pivot offset)
  int segments = 0;     // round shapes: around the axis [Limit: 3..64]; 0 = the shape's default
  float bevel = 0.08f;  // bevelled box: edge cut [m], at most half the smallest size
  float taper = 0.0f;   // cylinder: how much the top narrows [0..1], 1 = a point; cone ignores
  bool smooth = false;  // round shapes: smooth normals instead of facets
};

// Builds a primitive mesh anew (not cached).
std::shared_ptr<Mesh> BuildPrimitive(const MeshDesc& desc);
// The shared mesh for `desc`, built once. Never null (Primitive::None gives an empty mesh).
std::shared_ptr<const Mesh> GetPrimitiveMesh(const MeshDesc& desc);
// Number of distinct primitive meshes built so far (for tests and stats).
size_t PrimitiveCacheSize();

// Parses "box", "bevelbox" / "bevelledbox", "cylinder", "cone", "sphere", "capsule", "plane",
// "wedge", "none" (any case). False when unknown.
bool ParsePrimitive(std::string_view name, Primitive* out);
const char* PrimitiveName(Primitive p);

// Collects triangles, for primitives and for merging several shapes into one mesh (a building
// made of a body, a roof and window bands is one draw).
class MeshBuilder {
 public:
  // A flat convex polygon (any order of points); wound and given one normal facing `outward`.
  void AddConvexFace(std::vector<glm::vec3> points, const glm::vec3& outward,
                     glm::u8vec4 color = {255, 255, 255, 255});
  // A raw triangle with per-corner normals (smooth shapes).
  void AddTriangle(const Vertex& a, const Vertex& b, const Vertex& c);
  // Appends `mesh` transformed by `m`, its vertex colours multiplied by `tint`.
  void Append(const Mesh& mesh, const glm::mat4& m, const glm::vec4& tint = glm::vec4(1.0f));
  // Appends a primitive placed by `m`.
  void AddPrimitive(const MeshDesc& desc, const glm::mat4& m,
                    const glm::vec4& tint = glm::vec4(1.0f));
  // Replaces shared corners with one normal per triangle (faceted look).
  void MakeFlat();
  std::shared_ptr<Mesh> Build(std::string name = {});

  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
};

// Planar UV of a point on a face with normal `n` [m].
glm::vec2 PlanarUV(const glm::vec3& p, const glm::vec3& n);
glm::u8vec4 ToColor8(const glm::vec4& c);

}  // namespace iron
