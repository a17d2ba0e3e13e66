#include "engine/core/transform.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace iron {
namespace {
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979323846f;

float Wrap360(float deg) {
  float d = std::fmod(deg, 360.0f);
  if (d < 0) d += 360.0f;
  if (d >= 360.0f - 1e-4f) d = 0;
  return d;
}
}  // namespace

glm::quat EulerToQuat(const glm::vec3& deg) {
  const glm::quat yaw = glm::angleAxis(deg.y * kDegToRad, glm::vec3(0, 1, 0));
  const glm::quat pitch = glm::angleAxis(deg.x * kDegToRad, glm::vec3(1, 0, 0));
  const glm::quat roll = glm::angleAxis(deg.z * kDegToRad, glm::vec3(0, 0, 1));
  return yaw * pitch * roll;
}

glm::vec3 QuatToEuler(const glm::quat& qIn) {
  // Inverse of yaw * pitch * roll: read pitch from the rotated forward's height, then yaw and roll.
  const glm::mat3 m = glm::mat3_cast(glm::normalize(qIn));
  // m = Ry * Rx * Rz; m[2] is the image of +Z: (sin y cos x, -sin x, cos y cos x)
  const float sx = std::clamp(-m[2][1], -1.0f, 1.0f);
  float x = std::asin(sx);
  float y, z;
  if (std::abs(sx) < 0.9999f) {
    y = std::atan2(m[2][0], m[2][2]);
    // image of +X: (cos y cos z + sin y sin x sin z, cos x sin z, ...) ; image of +Y has y comp cos x cos z
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    // Gimbal lock: fold roll into yaw.
    z = 0;
    y = std::atan2(-m[0][2], m[0][0]);
  }
  return {Wrap360(x * kRadToDeg), Wrap360(y * kRadToDeg), Wrap360(z * kRadToDeg)};
}

glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up) {
  if (glm::dot(forward, forward) < 1e-12f) return glm::quat(1, 0, 0, 0);
  const glm::vec3 z = glm::normalize(forward);
  glm::vec3 x = glm::cross(up, z);
  if (glm::dot(x, x) < 1e-12f) {
    // Looking straight along `up`: pick any right vector.
    x = glm::cross(std::abs(z.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0), z);
  }
  x = glm::normalize(x);
  const glm::vec3 y = glm::cross(z, x);
  return glm::normalize(glm::quat_cast(glm::mat3(x, y, z)));
}

float AngleBetween(const glm::quat& a, const glm::quat& b) {
  const float d = std::min(std::abs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.0f);
  return 2.0f * std::acos(d) * kRadToDeg;
}

glm::quat RotateTowards(const glm::quat& from, const glm::quat& to, float maxDegrees) {
  const float angle = AngleBetween(from, to);
  if (angle <= maxDegrees || angle < 1e-4f) return to;
  return glm::slerp(from, to, maxDegrees / angle);
}

// ---- Transform ----

void Transform::MarkDirty() {
  // Every change reaches the whole subtree, so a clean node never sits under a dirty one.
  // A dirty node marked since anyone last read a version has its whole subtree still dirty with
  // every version moved on (reading a world pose below it would have cleaned it on the way up),
  // so marking it again would change nothing anyone could see: an animator writing a dozen
  // parts of one body, just after its agent moved the body's root, marks nothing more.
  if (dirty_ && markedAt_ == observations_) return;
  dirty_ = true;
  ++version_;
  markedAt_ = observations_;
  for (Transform* c : children_) c->MarkDirty();
}

void Transform::UpdateWorld() const {
  if (!dirty_) return;
  // translate * rotate * scale, written out: the rotation's columns scaled, the position last.
  const glm::mat3 r = glm::mat3_cast(localRotation_);
  const glm::mat4 local(glm::vec4(r[0] * localScale_.x, 0.0f), glm::vec4(r[1] * localScale_.y, 0.0f),
                        glm::vec4(r[2] * localScale_.z, 0.0f), glm::vec4(localPosition_, 1.0f));
  if (parent_) {
    world_ = parent_->localToWorld() * local;
    worldRotation_ = glm::normalize(parent_->rotation() * localRotation_);
  } else {
    world_ = local;
    worldRotation_ = localRotation_;
  }
  dirty_ = false;
  inverseValid_ = false;
}

// Setting the value a node already has changes nothing, so nothing below it is marked: agents
// and animators write every frame, standing still included.
void Transform::SetLocalPosition(const glm::vec3& p) {
  if (p == localPosition_) return;
  localPosition_ = p;
  MarkDirty();
}
void Transform::SetLocalRotation(const glm::quat& q) {
  const glm::quat n = glm::normalize(q);
  if (n == localRotation_) return;
  localRotation_ = n;
  MarkDirty();
}
void Transform::SetLocalScale(const glm::vec3& s) {
  localScale_ = s;
  MarkDirty();
}
glm::vec3 Transform::localEulerAngles() const { return QuatToEuler(localRotation_); }
void Transform::SetLocalEulerAngles(const glm::vec3& d) { SetLocalRotation(EulerToQuat(d)); }

const glm::mat4& Transform::localToWorld() const {
  UpdateWorld();
  return world_;
}
// Children placed in world terms ask their parent for this once each (a car's four wheels): it is
// worked out once per change.
glm::mat4 Transform::worldToLocal() const {
  UpdateWorld();
  if (!inverseValid_) {
    inverse_ = glm::inverse(world_);
    inverseValid_ = true;
  }
  return inverse_;
}

glm::vec3 Transform::position() const { return glm::vec3(localToWorld()[3]); }
glm::quat Transform::rotation() const {
  UpdateWorld();
  return worldRotation_;
}
glm::vec3 Transform::lossyScale() const {
  glm::vec3 s = localScale_;
  for (Transform* p = parent_; p; p = p->parent_) s *= p->localScale_;
  return s;
}

void Transform::SetPosition(const glm::vec3& p) {
  if (parent_) SetLocalPosition(glm::vec3(parent_->worldToLocal() * glm::vec4(p, 1.0f)));
  else SetLocalPosition(p);
}
void Transform::SetRotation(const glm::quat& q) {
  if (parent_) SetLocalRotation(glm::inverse(parent_->rotation()) * q);
  else SetLocalRotation(q);
}
void Transform::SetPositionAndRotation(const glm::vec3& p, const glm::quat& q) {
  // Both in local terms first, then the subtree is marked once (not once per setter).
  const glm::quat localQ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * q : q);
  const glm::vec3 localP = parent_ ? glm::vec3(parent_->worldToLocal() * glm::vec4(p, 1.0f)) : p;
  if (localQ == localRotation_ && localP == localPosition_) return;
  localRotation_ = localQ;
  localPosition_ = localP;
  MarkDirty();
}
glm::vec3 Transform::eulerAngles() const { return QuatToEuler(rotation()); }
void Transform::SetEulerAngles(const glm::vec3& d) { SetRotation(EulerToQuat(d)); }

glm::vec3 Transform::forward() const { return rotation() * glm::vec3(0, 0, 1); }
glm::vec3 Transform::right() const { return rotation() * glm::vec3(1, 0, 0); }
glm::vec3 Transform::up() const { return rotation() * glm::vec3(0, 1, 0); }

glm::vec3 Transform::TransformPoint(const glm::vec3& p) const {
  return glm::vec3(localToWorld() * glm::vec4(p, 1.0f));
}
glm::vec3 Transform::InverseTransformPoint(const glm::vec3& p) const {
  return glm::vec3(worldToLocal() * glm::vec4(p, 1.0f));
}
glm::vec3 Transform::TransformDirection(const glm::vec3& d) const { return rotation() * d; }
glm::vec3 Transform::InverseTransformDirection(const glm::vec3& d) const {
  return glm::inverse(rotation()) * d;
}

void Transform::Translate(const glm::vec3& delta, bool inWorldSpace) {
  SetPosition(position() + (inWorldSpace ? delta : rotation() * delta));
}
void Transform::Rotate(const glm::vec3& euler, bool inWorldSpace) {
  const glm::quat r = EulerToQuat(euler);
  if (inWorldSpace) SetRotation(r * rotation());
  else SetLocalRotation(localRotation_ * r);
}
void Transform::LookAt(const glm::vec3& target, const glm::vec3& up) {
  const glm::vec3 d = target - position();
  if (glm::dot(d, d) < 1e-12f) return;
  SetRotation(LookRotation(d, up));
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[index];
}

int Transform::GetSiblingIndex() const {
  if (!parent_) {
    const auto& roots = gameObject().world().roots();
    auto it = std::find(roots.begin(), roots.end(), &gameObject());
    return it == roots.end() ? 0 : static_cast<int>(it - roots.begin());
  }
  auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
  return static_cast<int>(it - parent_->children_.begin());
}

void Transform::SetSiblingIndex(int index) {
  if (!parent_) return;
  gameObject().world().TouchHierarchy();
  auto& v = parent_->children_;
  v.erase(std::find(v.begin(), v.end(), this));
  index = std::clamp(index, 0, static_cast<int>(v.size()));
  v.insert(v.begin() + index, this);
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

bool Transform::IsChildOf(const Transform& other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &other) return true;
  return false;
}

Transform* Transform::Find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    const Transform* next = nullptr;
    for (Transform* c : t->children_)
      if (c->gameObject().name() == name) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    t = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Transform*>(t);
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  if (parent && parent->IsChildOf(*this)) return;  // would make a cycle
  GameObject& me = gameObject();
  me.world().TouchHierarchy();
  const glm::vec3 wp = position();
  const glm::quat wr = rotation();
  const glm::vec3 ws = lossyScale();
  if (parent_) {
    auto& v = parent_->children_;
    v.erase(std::find(v.begin(), v.end(), this));
  } else {
    me.world().RemoveRoot(me);
  }
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  else me.world().AddRoot(me);
  if (worldPositionStays) {
    if (parent_) {
      localRotation_ = glm::normalize(glm::inverse(parent_->rotation()) * wr);
      localPosition_ = glm::vec3(parent_->worldToLocal() * glm::vec4(wp, 1.0f));
      const glm::vec3 ps = parent_->lossyScale();
      localScale_ = glm::vec3(ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y,
                              ps.z != 0 ? ws.z / ps.z : ws.z);
    } else {
      localPosition_ = wp;
      localRotation_ = wr;
      localScale_ = ws;
    }
  }
  MarkDirty();
  me.world().ReparentActivation(me);
}

IRON_REGISTER(Transform) {}

}  // namespace iron
