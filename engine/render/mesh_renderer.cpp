/*
 * Resolves a renderer's fields into a mesh, a material and a matrix when asked, so field edits
 * need no notification. mesh() also decides whether size and centre are baked into the geometry or
 * left to drawMatrix(), and the two must agree. Enabled renderers sit in one shared list, each
 * remembering its own slot.
 */
#include "engine/render/mesh_renderer.h"

#include "engine/core/game_object.h"
#include "engine/core/transform.h"

namespace iron {
namespace {
std::vector<MeshRenderer*>& Live() {
  static std::vector<MeshRenderer*> live;
  return live;
}

bool SameDesc(const MeshDesc& a, const MeshDesc& b) {
  return a.primitive == b.primitive && a.size == b.size && a.center == b.center &&
         a.segments == b.segments && a.bevel == b.bevel && a.taper == b.taper &&
         a.smooth == b.smooth;
}
// Shapes whose look survives any scaling (their normals are corrected in the shader).
bool ScalesCleanly(Primitive p) {
  switch (p) {
    case Primitive::Box:
    case Primitive::Plane:
    case Primitive::Wedge:
    case Primitive::Sphere:
    case Primitive::Cylinder:
    case Primitive::Cone:
      return true;
    default:
      return false;
  }
}

}  // namespace

IRON_REGISTER(MeshRenderer) {
  t.Field<&MeshRenderer::primitive>("primitive");
  t.Field<&MeshRenderer::size>("size");
  t.Field<&MeshRenderer::center>("center");
  t.Field<&MeshRenderer::segments>("segments");
  t.Field<&MeshRenderer::bevel>("bevel");
  t.Field<&MeshRenderer::taper>("taper");
  t.Field<&MeshRenderer::smooth>("smooth");
  t.Field<&MeshRenderer::color>("color");
  t.Field<&MeshRenderer::material>("material");
  t.Field<&MeshRenderer::castShadows>("castShadows");
}

MeshRenderer::~MeshRenderer() {
  Unregister();
}

const std::shared_ptr<const Mesh>& MeshRenderer::mesh() {
  if (custom_) {
    unitMesh_ = false;
    return mesh_;
  }
  MeshDesc want{primitive, size, center, segments, bevel, taper, smooth};
  unitMesh_ = ScalesCleanly(primitive);
  if (unitMesh_) {
    // Neutral values make all sizes map to one cache entry. Segments, taper and smooth stay, since
    // scaling cannot reproduce them.
    want.size = glm::vec3(1.0f);
    want.center = glm::vec3(0.0f);
    want.bevel = 0.0f;
  }
  if (!mesh_ || !SameDesc(want, desc_)) {
    desc_ = want;
    mesh_ = GetPrimitiveMesh(desc_);
  }
  return mesh_;
}

glm::mat4 MeshRenderer::drawMatrix() {
  const glm::mat4& world = transform().localToWorld();
  // Called for its side effect: it refreshes unitMesh_, which may be stale after a field edit.
  mesh();
  if (!unitMesh_) return world;
  // A plane is flat already: its y scale stays 1 so the matrix keeps an inverse.
  const glm::vec3 s = glm::max(
      glm::vec3(size.x, primitive == Primitive::Plane ? 1.0f : size.y, size.z), glm::vec3(1e-4f));
  glm::mat4 m = world;
  // The centre is in object metres, so it goes through the unscaled matrix. With size.x = 2 and
  // center.x = 0.5 the box spans -0.5 to 1.5.
  m[3] = world * glm::vec4(center, 1.0f);
  m[0] *= s.x;
  m[1] *= s.y;
  m[2] *= s.z;
  return m;
}

// Passing null also empties mesh_, which forces mesh() to fetch the primitive again even if the
// fields never changed.
void MeshRenderer::SetMesh(std::shared_ptr<const Mesh> m) {
  custom_ = m != nullptr;
  mesh_ = std::move(m);
}

Material* MeshRenderer::sharedMaterial() {
  if (!material_ || materialName_ != material) {
    material_ = Materials::Get(material);
    materialName_ = material;
  }
  return material_;
}

Bounds MeshRenderer::worldBounds() {
  return mesh()->bounds().Transformed(drawMatrix());
}

// This is the live list itself; enabling or disabling a renderer while walking it changes it.
const std::vector<MeshRenderer*>& MeshRenderer::All() {
  return Live();
}

void MeshRenderer::OnEnable() {
  if (liveIndex_ >= 0) return;
  liveIndex_ = int(Live().size());
  Live().push_back(this);
}

void MeshRenderer::OnDisable() {
  Unregister();
}

// Constant-time removal: taking A from [A, B, C] moves C into slot 0 and leaves [C, B]. The index
// is reset last because `last` may be this object.
void MeshRenderer::Unregister() {
  if (liveIndex_ < 0) return;
  auto& live = Live();
  MeshRenderer* last = live.back();
  live[size_t(liveIndex_)] = last;
  last->liveIndex_ = liveIndex_;
  live.pop_back();
  liveIndex_ = -1;
}

}  // namespace iron
