// kits/weapons/object_pool.h — ObjectPool: copies of one template made ahead of time and handed
// out again and again (projectiles, effects, pooled enemies), so that firing allocates nothing.
//
// At creation the pool makes `size` copies of `prefab` under an inactive holder child of its own
// object; they get their creation step only when first handed out. Get() takes a stored copy (or
// makes a new one when all are out and `allowGrowth` is set), puts it at the root of the scene at
// the given pose and activates it. Return() deactivates it and stores it again. Each copy carries
// a PooledObject that names its pool, which is how Damage and Projectile know to give back rather
// than destroy. Depends on engine/core.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <vector>

#include "engine/core/component.h"

namespace weapons {

class ObjectPool : public iron::Component {
  IRON_COMPONENT(ObjectPool)

 public:
  iron::Template prefab;    // the template copied
  int32_t size = 10;        // [>= 0] copies made at creation
  bool allowGrowth = true;  // Get() with every copy out makes another (else returns null)

  // A stored copy at `position` / `rotation` (world), active, at the scene root. Null when none is
  // left and the pool may not grow, or when `prefab` is unset.
  iron::GameObject* Get(const glm::vec3& position, const glm::quat& rotation);
  // Takes back a copy of this pool: deactivated and stored. Objects of other pools are ignored.
  void Return(iron::GameObject* object);
  // Copies stored, ready to hand out.
  int available() const { return static_cast<int>(stored_.size()); }
  // Copies this pool has made so far.
  int created() const { return created_; }

  void OnCreate() override;

 private:
  iron::GameObject* MakeCopy();
  iron::Ref<iron::GameObject> holder_;  // inactive: stored copies live under it
  std::vector<iron::Ref<iron::GameObject>> stored_;
  int created_ = 0;
};

// Put on every copy an ObjectPool makes.
class PooledObject : public iron::Component {
  IRON_COMPONENT(PooledObject)

 public:
  iron::Ref<ObjectPool> pool;  // set by the pool (not from data)

  // Gives `object` back to its pool when it has one that still exists; false otherwise.
  static bool ReturnToPool(iron::GameObject& object);
};

}  // namespace weapons
