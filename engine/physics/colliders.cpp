/*
 * Takes edits to box, sphere, capsule and mesh colliders to the physics world, and describes each
 * shape to it as a plain value. A setter checks its value where a check applies, stores it, then
 * calls ShapeChanged, which passes the collider on only while it holds a slot. Describe copies the
 * current fields into a ShapeDesc that can be compared with an earlier one. Enabling and disabling
 * add the collider to the physics world and remove it.
 */
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_internal.h"

namespace iron {

// ---- Collider --------------------------------------------------------------------------------

Collider::~Collider() = default;

void Collider::OnEnable() {
  if (auto* w = detail::WorldOf(*this)) w->AddCollider(*this);
}

void Collider::OnDisable() {
  if (auto* w = detail::WorldOf(*this)) w->RemoveCollider(*this);
}

// Queues the collider instead of rebuilding at once as the setters do, so several direct writes
// can come before one call. Without a slot there is nothing to update.
void Collider::OnFieldsWritten() {
  if (slot_)
    if (auto* w = detail::WorldOf(*this)) w->QueueCollider(*this);
}

// Without a slot this does nothing: the setter's value just stays in the field, where a later
// Describe reads it.
void Collider::ShapeChanged() {
  if (slot_)
    if (auto* w = detail::WorldOf(*this)) w->ColliderChanged(*this);
}

void Collider::SetTrigger(bool on) {
  isTrigger = on;
  ShapeChanged();
}

void Collider::SetCenter(const glm::vec3& c) {
  center = c;
  ShapeChanged();
}

Rigidbody* Collider::attachedRigidbody() const {
  return slot_ && slot_->proxy ? slot_->proxy->rigidbody() : nullptr;
}

bool Collider::GetWorldBounds(glm::vec3& min, glm::vec3& max) const {
  auto* w = detail::WorldOf(*this);
  // The slot and world are tested first, so when either is missing min and max keep the caller's
  // values.
  return slot_ && w && w->ColliderBounds(*slot_, min, max);
}

IRON_REGISTER(Collider) {
  t.Field<&Collider::isTrigger>("isTrigger");
  t.Field<&Collider::center>("center");
}

// ---- shapes ----------------------------------------------------------------------------------

namespace {
// Fields a kind does not use keep their defaults, so they never make two descriptions of the same
// kind differ.
ShapeDesc BaseDesc(const Collider& c, ShapeDesc::Kind kind) {
  ShapeDesc d;
  d.kind = kind;
  d.center = c.center;
  d.trigger = c.isTrigger;
  return d;
}

// One place for the message a setter gives when refusing a value.
bool CheckSize(const Component& c, const char* field, float v) {
  // Zero passes; NaN fails the comparison and is refused like a negative.
  if (v >= 0) return true;
  Log::Warning("'", c.gameObject().Path(), "': ", c.Type().name, ".", field, " of ", v,
               " refused: it must be 0 or more");
  return false;
}
}  // namespace

void BoxCollider::SetSize(const glm::vec3& s) {
  // The smallest edge decides for all three: (2, -1, 3) gives -1, so the whole size is refused and
  // the old one stays.
  if (!CheckSize(*this, "size", std::min(s.x, std::min(s.y, s.z)))) return;
  size = s;
  ShapeChanged();
}

ShapeDesc BoxCollider::Describe() const {
  ShapeDesc d = BaseDesc(*this, ShapeDesc::Kind::Box);
  d.size = size;
  return d;
}

IRON_REGISTER(BoxCollider) {
  t.Base<Collider>();
  t.Field<&BoxCollider::size>("size");
}

void SphereCollider::SetRadius(float r) {
  if (!CheckSize(*this, "radius", r)) return;
  radius = r;
  ShapeChanged();
}

ShapeDesc SphereCollider::Describe() const {
  ShapeDesc d = BaseDesc(*this, ShapeDesc::Kind::Sphere);
  d.radius = radius;
  return d;
}

IRON_REGISTER(SphereCollider) {
  t.Base<Collider>();
  t.Field<&SphereCollider::radius>("radius");
}

void CapsuleCollider::SetRadius(float r) {
  if (!CheckSize(*this, "radius", r)) return;
  radius = r;
  ShapeChanged();
}

void CapsuleCollider::SetHeight(float h) {
  if (!CheckSize(*this, "height", h)) return;
  height = h;
  ShapeChanged();
}

void CapsuleCollider::SetDirection(int axis) {
  if (axis < 0 || axis > 2) {
    Log::Warning("'", gameObject().Path(), "': CapsuleCollider.direction of ", axis,
                 " refused: use 0 (X), 1 (Y) or 2 (Z)");
    return;
  }
  direction = axis;
  ShapeChanged();
}

ShapeDesc CapsuleCollider::Describe() const {
  ShapeDesc d = BaseDesc(*this, ShapeDesc::Kind::Capsule);
  d.radius = radius;
  d.height = height;
  d.axis = direction;
  return d;
}

IRON_REGISTER(CapsuleCollider) {
  t.Base<Collider>();
  t.Field<&CapsuleCollider::radius>("radius");
  t.Field<&CapsuleCollider::height>("height");
  t.Field<&CapsuleCollider::direction>("direction");
}

void MeshCollider::SetMesh(std::vector<glm::vec3> verts, std::vector<int32_t> tris) {
  vertices = std::move(verts);
  triangles = std::move(tris);
  // ShapeDesc carries no vertices, so without a new version number a replaced mesh would compare
  // equal to the old one.
  ++meshVersion_;
  ShapeChanged();
}

ShapeDesc MeshCollider::Describe() const {
  ShapeDesc d = BaseDesc(*this, ShapeDesc::Kind::Mesh);
  d.meshVersion = meshVersion_;
  return d;
}

IRON_REGISTER(MeshCollider) {
  t.Base<Collider>();
  t.Field<&MeshCollider::vertices>("vertices");
  t.Field<&MeshCollider::triangles>("triangles");
}

}  // namespace iron
