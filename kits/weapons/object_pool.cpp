// kits/weapons/object_pool.cpp — see object_pool.h.
#include "kits/weapons/object_pool.h"

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"

namespace weapons {

// Recycles copies of a template by moving them between an inactive holder and the scene root.
// MakeCopy tags each copy with its pool; Get pops one and activates it, and ReturnToPool follows
// the tag back to Return, which stores it again.
IRON_REGISTER(ObjectPool) {
  t.Field<&ObjectPool::prefab>("prefab");
  t.Field<&ObjectPool::size>("size");
  t.Field<&ObjectPool::allowGrowth>("allowGrowth");
}

IRON_REGISTER(PooledObject) {}

void ObjectPool::OnCreate() {
  iron::GameObject* holder = world().CreateObject(gameObject().name() + " (stored)", &transform());
  // Must come before the copies are made: an active holder would let them wake up while in
  // storage.
  holder->SetActive(false);
  holder_ = holder;
  for (int i = 0; i < size; ++i)
    if (iron::GameObject* copy = MakeCopy()) stored_.push_back(copy);
}

iron::GameObject* ObjectPool::MakeCopy() {
  if (!prefab || !holder_) return nullptr;
  iron::GameObject* copy = world().Instantiate(*prefab, &holder_->transform());
  copy->AddComponent<PooledObject>()->pool = this;
  ++created_;
  return copy;
}

iron::GameObject* ObjectPool::Get(const glm::vec3& position, const glm::quat& rotation) {
  iron::GameObject* object = nullptr;
  while (!object && !stored_.empty()) {  // a stored copy may have been destroyed meanwhile
    object = stored_.back().get();
    stored_.pop_back();
  }
  if (!object && allowGrowth) object = MakeCopy();
  if (!object) return nullptr;
  // Placed before it becomes active, so its activation step already sees the pose.
  object->SetActive(false);
  // Leaves the holder before activation, since an object below an inactive parent stays inactive.
  object->transform().SetParent(nullptr, true);
  object->transform().SetPositionAndRotation(position, rotation);
  object->SetActive(true);
  return object;
}

void ObjectPool::Return(iron::GameObject* object) {
  if (!object || !holder_) return;
  auto* mark = object->GetComponent<PooledObject>();
  if (!mark || mark->pool.get() != this) return;
  // Storing a copy twice would let two Get calls hand out the same object.
  for (auto& s : stored_)
    if (s.get() == object) return;  // already back
  object->SetActive(false);
  object->transform().SetParent(&holder_->transform(), true);
  stored_.push_back(object);
}

bool PooledObject::ReturnToPool(iron::GameObject& object) {
  auto* mark = object.GetComponent<PooledObject>();
  if (!mark || !mark->pool) return false;
  mark->pool->Return(&object);
  // True tells the caller not to destroy the object, even if Return found it already stored.
  return true;
}

}  // namespace weapons
