// engine/core/transform.h — an object's pose and its place in the hierarchy.
//
// Conventions: metres; angles in degrees; Y up, +Z forward, +X right (left-handed). A positive
// yaw turns +Z toward +X. Euler angles (pitch x, yaw y, roll z) compose as yaw * pitch * roll.
// World values are computed from the parent chain and cached until something above changes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/component.h"

namespace iron {

class Transform final : public Component {
  IRON_COMPONENT(Transform)

 public:
  // Local pose, relative to the parent.
  const glm::vec3& localPosition() const { return localPosition_; }
  const glm::quat& localRotation() const { return localRotation_; }
  const glm::vec3& localScale() const { return localScale_; }
  void SetLocalPosition(const glm::vec3& p);
  void SetLocalRotation(const glm::quat& q);
  void SetLocalScale(const glm::vec3& s);
  glm::vec3 localEulerAngles() const;  // [deg]
  void SetLocalEulerAngles(const glm::vec3& degrees);

  // World pose.
  glm::vec3 position() const;
  glm::quat rotation() const;
  glm::vec3 lossyScale() const;
  void SetPosition(const glm::vec3& p);
  void SetRotation(const glm::quat& q);
  void SetPositionAndRotation(const glm::vec3& p, const glm::quat& q);
  glm::vec3 eulerAngles() const;  // [deg] world
  void SetEulerAngles(const glm::vec3& degrees);

  glm::vec3 forward() const;  // world +Z of this object
  glm::vec3 right() const;    // world +X
  glm::vec3 up() const;       // world +Y
  const glm::mat4& localToWorld() const;
  glm::mat4 worldToLocal() const;
  glm::vec3 TransformPoint(const glm::vec3& local) const;
  glm::vec3 InverseTransformPoint(const glm::vec3& world) const;
  glm::vec3 TransformDirection(const glm::vec3& local) const;
  glm::vec3 InverseTransformDirection(const glm::vec3& world) const;

  void Translate(const glm::vec3& delta, bool inWorldSpace = false);
  void Rotate(const glm::vec3& eulerDegrees, bool inWorldSpace = false);
  // Turns forward toward `target` (world point), keeping `up` as close as possible.
  void LookAt(const glm::vec3& target, const glm::vec3& up = {0, 1, 0});

  // Hierarchy. Children keep their order; SetParent appends at the end.
  Transform* parent() const { return parent_; }
  // worldPositionStays: keep the world pose (true) or keep the local values (false).
  void SetParent(Transform* parent, bool worldPositionStays = true);
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;  // null when out of range
  const std::vector<Transform*>& children() const { return children_; }
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  Transform* root();
  bool IsChildOf(const Transform& other) const;  // true for itself too
  // Descendant by relative path "a/b/c" (names of children), null when absent.
  Transform* Find(std::string_view path) const;

  // Grows whenever this object's world pose changes (own change or one above it).
  uint32_t version() const {
    ++observations_;
    return version_;
  }

 private:
  friend class World;
  friend class GameObject;
  void MarkDirty();
  void UpdateWorld() const;

  glm::vec3 localPosition_{0.0f};
  glm::quat localRotation_{1, 0, 0, 0};
  glm::vec3 localScale_{1.0f};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  uint32_t version_ = 1;
  mutable bool dirty_ = true;
  // The count of observations when this subtree was last marked (see MarkDirty).
  uint64_t markedAt_ = ~uint64_t(0);
  // Reads of any transform's version.
  static inline uint64_t observations_ = 0;
  mutable glm::mat4 world_{1.0f};
  mutable glm::quat worldRotation_{1, 0, 0, 0};
  mutable glm::mat4 inverse_{1.0f};   // of world_, worked out when first asked for
  mutable bool inverseValid_ = false;
};

// Rotation helpers with the conventions above.
glm::quat EulerToQuat(const glm::vec3& degrees);
glm::vec3 QuatToEuler(const glm::quat& q);  // [deg], each in [0, 360)
glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up = {0, 1, 0});
// Angle between two rotations [deg].
float AngleBetween(const glm::quat& a, const glm::quat& b);
// Rotates `from` toward `to` by at most maxDegrees.
glm::quat RotateTowards(const glm::quat& from, const glm::quat& to, float maxDegrees);

}  // namespace iron
