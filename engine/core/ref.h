// engine/core/ref.h — Object, the base of game objects and components, and Ref<T>, a handle
// that turns into "none" once its object has been destroyed.
// Depends on nothing of ours.
#pragma once

#include <cstddef>
#include <memory>

namespace iron {

class Object;

// Shared between an object and every Ref to it; cleared when the object is really destroyed.
struct ObjectLife {
  Object* object = nullptr;
};

// Base of GameObject and Component: gives them an identity that handles can outlive.
class Object {
 public:
  Object() : life_(std::make_shared<ObjectLife>(ObjectLife{this})) {}
  virtual ~Object() { life_->object = nullptr; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::shared_ptr<ObjectLife>& life() const { return life_; }

 private:
  std::shared_ptr<ObjectLife> life_;
};

// The untyped part of a Ref; all Refs share this layout, which reflection relies on.
class RefBase {
 public:
  RefBase() = default;
  explicit RefBase(const Object* o) : life_(o ? o->life() : nullptr) {}
  Object* object() const { return life_ ? life_->object : nullptr; }
  void Reset(const Object* o = nullptr) { life_ = o ? o->life() : nullptr; }

 protected:
  std::shared_ptr<ObjectLife> life_;
};

// A handle to a GameObject or Component. Compares equal to nullptr once the object is gone.
template <class T>
class Ref : public RefBase {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : RefBase(p) {}
  template <class U>
  Ref(const Ref<U>& other) : RefBase(other.get()) {}

  T* get() const { return static_cast<T*>(object()); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return object() != nullptr; }
  Ref& operator=(T* p) {
    Reset(p);
    return *this;
  }

  friend bool operator==(const Ref& a, const Ref& b) { return a.object() == b.object(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.object() == nullptr; }
  friend bool operator==(const Ref& a, const T* p) { return a.object() == p; }
};

static_assert(sizeof(Ref<Object>) == sizeof(RefBase));

}  // namespace iron
