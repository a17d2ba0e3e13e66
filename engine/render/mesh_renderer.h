// engine/render/mesh_renderer.h — the component that shows a mesh with a material.
//
// Scene data sets the shape by fields (primitive, size, centre, segments, bevel, taper, smooth);
// code may give any mesh with SetMesh. Equal shapes share one cached mesh, and renderers that
// share a mesh and a material are drawn together in one instanced call; `color` is per object, so
// colouring does not break that. Boxes, planes, wedges, spheres, cylinders and cones of every size
// share one unit mesh each (the size goes into the draw matrix), so a city of differently sized
// boxes is still a handful of draws; bevelled boxes and capsules are built at their size, since
// their bevels and caps must not stretch. Works headless: the mesh is built on the CPU when first
// asked for, and nothing here touches GL.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/render/bounds.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

IRON_ENUM(iron::Primitive, {"None", 0}, {"Box", 1}, {"BevelBox", 2}, {"Cylinder", 3}, {"Cone", 4},
          {"Sphere", 5}, {"Capsule", 6}, {"Plane", 7}, {"Wedge", 8});

namespace iron {

class MeshRenderer : public Component {
  IRON_COMPONENT(MeshRenderer)

 public:
  ~MeshRenderer() override;

  // ---- reflected fields ----
  Primitive primitive = Primitive::Box;  // ignored once SetMesh gave a mesh of its own
  glm::vec3 size{1.0f};                  // [m] full extents
  glm::vec3 center{0.0f};                // [m] shape centre relative to the object (pivot offset)
  int32_t segments = 0;                  // round shapes [Limit: 3..64], 0 = default
  float bevel = 0.08f;                   // [m] bevelled box edge
  float taper = 0.0f;                    // [0..1] cylinder top narrowing
  bool smooth = false;                   // smooth normals on round shapes
  Color color{1, 1, 1, 1};               // per-object tint, times the material colour
  std::string material = "default";      // name in the material registry
  bool castShadows = true;

  // The mesh drawn: the custom one, or the cached primitive for the fields (rebuilt on change).
  const std::shared_ptr<const Mesh>& mesh();
  // Gives a mesh of its own (null: back to the primitive fields).
  void SetMesh(std::shared_ptr<const Mesh> mesh);
  // The shared material named by `material` (created with defaults if the name is new).
  Material* sharedMaterial();
  void SetMaterial(std::string name) { material = std::move(name); }
  // Mesh space to world: the object's matrix, times centre and size for unit-mesh primitives.
  glm::mat4 drawMatrix();
  // World-space box around the mesh as the object stands now.
  Bounds worldBounds();

  // Renderers that are active and enabled, in no particular order (the renderer walks these).
  static const std::vector<MeshRenderer*>& All();

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class RenderSystem;  // keeps how long the renderer has stood still
  void Unregister();
  uint32_t seenVersion_ = 0;  // transform version at the last frame drawn
  uint32_t stillFrames_ = 0;  // frames drawn since it last moved
  bool unitMesh_ = false;  // the mesh is the unit shape; centre and size are in drawMatrix()
  MeshDesc desc_;
  std::shared_ptr<const Mesh> mesh_;
  bool custom_ = false;
  Material* material_ = nullptr;
  std::string materialName_;
  int liveIndex_ = -1;
};

}  // namespace iron
