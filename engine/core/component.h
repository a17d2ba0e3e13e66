// engine/core/component.h — the base of every piece of behaviour.
//
// The life cycle (written once, in world.cpp, and pinned by tests/core/lifecycle_test.cpp):
//   OnCreate     once, when the component first exists on an object that is active in the
//                hierarchy (an object that starts inactive gets it when it first becomes active);
//   OnEnable     each time the component becomes active and enabled; right after OnCreate for an
//                object active when its scene loads;
//   OnStart      once, before the first OnFixedUpdate or OnUpdate; all OnCreate/OnEnable of a
//                freshly loaded scene run before any OnStart of that scene;
//   OnUpdate, OnLateUpdate, OnFixedUpdate  each frame / after all frame steps / each fixed step;
//   OnDisable    when it stops being active and enabled (deactivation, disabling, destruction);
//   OnDestroy    when it is destroyed (at the end of the frame), if it ever had OnCreate.
// A component pays for OnUpdate, OnLateUpdate and OnFixedUpdate only if it overrides them.
#pragma once

#include <string>
#include <string_view>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/reflect.h"
#include "engine/core/ref.h"
#include "engine/core/routine.h"

namespace iron {

class GameObject;
class Transform;
class World;

class Component : public Object {
 public:
  Component() = default;
  ~Component() override;

  static TypeInfo& StaticType();
  virtual const TypeInfo& Type() const { return StaticType(); }

  GameObject& gameObject() const { return *gameObject_; }
  Transform& transform() const;
  World& world() const;

  // Its fields were written from outside, not through its setters (the scenario runner, tools):
  // a component that keeps derived state (a physics shape) picks the new values up.
  virtual void OnFieldsWritten() {}

  // The user's switch. A disabled component gets no frame steps; its object stays as it is.
  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // Enabled, on an object active in the hierarchy, and past OnEnable.
  bool isActiveAndEnabled() const { return live_; }

  // Routines (see routine.h).
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();

  // Delayed and repeating calls of a registered operation of this component, on game time.
  void Invoke(std::string_view operation, float delaySeconds);
  void InvokeRepeating(std::string_view operation, float delaySeconds, float intervalSeconds);
  // Cancels the pending calls of `operation`, or all of this component's when empty.
  void CancelInvoke(std::string_view operation = {});
  bool IsInvoking(std::string_view operation = {}) const;

  // Calls the registered operation `name` of this component. False when it has none.
  bool CallOperation(std::string_view name, const Arg& arg = {});

  // Life-cycle hooks.
  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void OnStart() {}
  virtual void OnUpdate() {}
  virtual void OnLateUpdate() {}
  virtual void OnFixedUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // A trigger collider of this object was entered by `other` (a collider component).
  virtual void OnTriggerEnter(Component& other) {}
  // This object's collider touched `other` (a collider component) for the first time.
  virtual void OnCollisionEnter(Component& other) {}
  // An animator on this object produced root motion this frame and hands it over instead of
  // moving the object. Only types that override it receive it.
  virtual void OnRootMotion(const glm::vec3& deltaPosition, const glm::quat& deltaRotation) {}

 private:
  friend class World;
  friend class GameObject;
  friend class Scheduler;
  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool created_ = false;    // OnCreate ran
  bool live_ = false;       // OnEnable ran and OnDisable not since
  bool started_ = false;    // OnStart ran
  bool startQueued_ = false;
  bool destroyed_ = false;  // destruction requested
  bool removed_ = false;    // taken out of the world; memory goes at the end of the frame
  uint32_t hooks_ = 0;
  int routineCount_ = 0;
};

template <class T> constexpr uint32_t HookMaskOf() {
  uint32_t m = 0;
  if constexpr (!std::is_same_v<decltype(&T::OnUpdate), decltype(&Component::OnUpdate)>) m |= kHookUpdate;
  if constexpr (!std::is_same_v<decltype(&T::OnLateUpdate), decltype(&Component::OnLateUpdate)>)
    m |= kHookLateUpdate;
  if constexpr (!std::is_same_v<decltype(&T::OnFixedUpdate), decltype(&Component::OnFixedUpdate)>)
    m |= kHookFixedUpdate;
  if constexpr (!std::is_same_v<decltype(&T::OnRootMotion), decltype(&Component::OnRootMotion)>)
    m |= kHookRootMotion;
  return m;
}

}  // namespace iron
