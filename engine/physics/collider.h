// engine/physics/collider.h — collision volumes as components: box, sphere, capsule, and static
// triangle mesh.
//
// A collider with a Rigidbody on its object or on an object above it moves with that body (the
// nearest one); one with none is static: it stays where its transform puts it, and moving the
// transform by code moves it at the next fixed step. A trigger collider (isTrigger) blocks
// nothing and reports entries: OnTriggerEnter(other collider) to every component of its object
// and of the entering collider's object (and of that collider's body's object), once per entry.
// A body that stays inside reports nothing more. Solid colliders that start touching report
// OnCollisionEnter the same way. Pairs of two static colliders report nothing.
//
// Shape values are in the object's local space, scaled by its lossy scale. Change them at run
// time through the setters (seen by the next query). A direct write to a field is picked up at
// the next fixed step after OnFieldsWritten() (the scenario runner calls it) or once the
// object moves; scene loading writes before the collider is enabled, so it needs neither.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "engine/core/component.h"

namespace iron {

class Rigidbody;
namespace detail {
struct ColliderSlot;
class PhysicsWorld;
}  // namespace detail

// What a collider's shape is; the physics world rebuilds a shape when this changes.
struct ShapeDesc {
  enum class Kind { Box, Sphere, Capsule, Mesh };
  Kind kind = Kind::Box;
  glm::vec3 center{0.0f};
  glm::vec3 size{1.0f};  // box: full edge lengths
  float radius = 0.5f;   // sphere, capsule
  float height = 2.0f;   // capsule: end to end, caps included
  int axis = 1;          // capsule: 0 = X, 1 = Y, 2 = Z
  uint32_t meshVersion = 0;
  bool trigger = false;
  friend bool operator==(const ShapeDesc&, const ShapeDesc&) = default;
};

class Collider : public Component {
  IRON_COMPONENT(Collider)

 public:
  ~Collider() override;

  bool isTrigger = false;  // reports entries instead of blocking
  glm::vec3 center{0.0f};  // [m] local offset of the shape from the object's origin

  void SetTrigger(bool on);
  void SetCenter(const glm::vec3& c);
  // The body this collider moves with, or null for a static collider (or when not in a world).
  Rigidbody* attachedRigidbody() const;
  // Axis-aligned world box around the shape as last placed in the physics world; false when the
  // collider is not in a physics world.
  bool GetWorldBounds(glm::vec3& min, glm::vec3& max) const;

  void OnEnable() final;
  void OnDisable() final;
  void OnFieldsWritten() final;

  // The shape as its fields say now (used by the physics world and by CollectStaticGeometry).
  virtual ShapeDesc Describe() const = 0;

 protected:
  // Called by the setters: the physics world rebuilds the shape at once.
  void ShapeChanged();

 private:
  friend class detail::PhysicsWorld;
  detail::ColliderSlot* slot_ = nullptr;
};

class BoxCollider final : public Collider {
  IRON_COMPONENT(BoxCollider)

 public:
  glm::vec3 size{1.0f};  // [m] edge lengths, local

  void SetSize(const glm::vec3& s);
  ShapeDesc Describe() const override;
};

class SphereCollider final : public Collider {
  IRON_COMPONENT(SphereCollider)

 public:
  float radius = 0.5f;  // [m] scaled by the largest axis of the lossy scale

  void SetRadius(float r);
  ShapeDesc Describe() const override;
};

// A cylinder with hemispherical caps along `direction`. The robot halves height and center to
// crouch.
class CapsuleCollider final : public Collider {
  IRON_COMPONENT(CapsuleCollider)

 public:
  float radius = 0.5f;    // [m]
  float height = 2.0f;    // [m] end to end, caps included; at least 2 × radius in effect
  int32_t direction = 1;  // axis of the capsule: 0 = X, 1 = Y, 2 = Z

  void SetRadius(float r);
  void SetHeight(float h);
  void SetDirection(int axis);  // [0..2]
  ShapeDesc Describe() const override;
};

// A triangle mesh, always static (under a Rigidbody it stays where it is and a warning says
// so): ground, roads, building shells. Rays hit both faces of a triangle.
class MeshCollider final : public Collider {
  IRON_COMPONENT(MeshCollider)

 public:
  std::vector<glm::vec3> vertices;  // [m] local
  std::vector<int32_t> triangles;   // three indices into vertices per triangle

  // Replaces the mesh; the physics world rebuilds it at once.
  void SetMesh(std::vector<glm::vec3> verts, std::vector<int32_t> tris);
  ShapeDesc Describe() const override;

 private:
  uint32_t meshVersion_ = 0;
};

}  // namespace iron
