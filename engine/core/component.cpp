/*
 * Holds a component's enabled switch and passes its routines and delayed calls on to the world's
 * scheduler, with the component itself as their owner. Operations are found by name through the
 * type's registered table. Apart from the switch, these calls reach the world through the owning
 * object, so the component must be attached first.
 */
#include "engine/core/component.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scheduler.h"
#include "engine/core/world.h"

namespace iron {

TypeInfo& Component::StaticType() {
  static TypeInfo type = TypeInfo::Named("Component");
  return type;
}

Component::~Component() = default;

Transform& Component::transform() const { return gameObject_->transform(); }
World& Component::world() const { return gameObject_->world(); }

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // Before attachment or OnCreate only the flag is stored, and no hook runs.
  if (!gameObject_ || !created_ || destroyed_) return;
  // Enabling under an inactive object also changes just the flag; disabling acts only if OnEnable
  // had run.
  if (on && gameObject_->activeInHierarchy()) world().EnableComponent(*this);
  else if (!on && live_) world().DisableComponent(*this);
}

RoutineHandle Component::StartRoutine(Routine routine) {
  if (!gameObject_->activeInHierarchy() || destroyed_) {
    Log::Warning("'", gameObject_->Path(), "': ", Type().name,
                 " cannot start a routine while its object is inactive");
    return {};
  }
  return world().scheduler().Start(this, std::move(routine));
}

void Component::StopRoutine(RoutineHandle handle) { world().scheduler().Stop(handle); }
void Component::StopAllRoutines() { world().scheduler().StopAll(this); }

void Component::Invoke(std::string_view operation, float delaySeconds) {
  // The negative interval marks a single call.
  InvokeRepeating(operation, delaySeconds, -1.0f);
}

void Component::InvokeRepeating(std::string_view operation, float delaySeconds, float intervalSeconds) {
  // The name is resolved now, so a misspelt one is logged at once and not after the delay.
  const OpInfo* op = Type().FindOp(operation);
  if (!op) {
    Log::Warning("'", gameObject_->Path(), "': ", Type().name, " has no operation '", operation,
                 "' to call later");
    return;
  }
  world().scheduler().Invoke(this, op, delaySeconds, intervalSeconds);
}

void Component::CancelInvoke(std::string_view operation) { world().scheduler().CancelInvoke(this, operation); }

bool Component::IsInvoking(std::string_view operation) const {
  return gameObject_->world().scheduler().IsInvoking(this, operation);
}

bool Component::CallOperation(std::string_view name, const Arg& arg) {
  const OpInfo* op = Type().FindOp(name);
  // Unlike the delayed calls, an unknown name is not logged; the caller learns of it from the
  // result.
  if (!op) return false;
  op->invoke(this, arg);
  return true;
}

}  // namespace iron
