/*
 * Ties an object to its components and its place in the hierarchy. Components enter through one
 * attach step that also registers them with the world, and are later found by type or called by
 * operation name. Activation is stored here as the object's own flag, while the world works out
 * the effect on the hierarchy.
 */
#include "engine/core/game_object.h"

#include "engine/core/log.h"
#include "engine/core/trace.h"
#include "engine/core/world.h"

namespace iron {

GameObject::GameObject(World& world, std::string name) : world_(&world), name_(std::move(name)) {}

GameObject::~GameObject() = default;

void GameObject::SetLayer(int layer) {
  if (layer < 0 || layer > 31) {
    Log::Warning("object '", Path(), "': layer ", layer, " refused (layers are 0..31)");
    return;
  }
  layer_ = layer;
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  const Transform* p = transform_->parent();
  // The world gets the parent's state: switching on a child of an inactive parent sets its own
  // flag but passes false. A root has no parent to ask and passes true, unless it is a template.
  world_->RefreshActive(*this, p ? p->gameObject().activeInHierarchy() : !isTemplate_);
}

std::string GameObject::Path() const {
  std::string path = name_;
  for (const Transform* t = transform_->parent(); t; t = t->parent()) {
    if (t->gameObject().isTemplate_ && !t->parent()) break;  // the template store itself
    // Built from the leaf up: "Label", then "HUD/Label", then "Canvas/HUD/Label".
    path = t->gameObject().name_ + "/" + path;
  }
  return path;
}

void GameObject::Attach(std::unique_ptr<Component> c, uint32_t hooks) {
  c->gameObject_ = this;
  c->hooks_ = hooks;
  // Taken before the move, which leaves `c` null. Owner and hooks are set first so that the world
  // registers a complete component.
  Component* raw = c.get();
  components_.push_back(std::move(c));
  world_->Register(raw);
}

Component* GameObject::AddComponent(const TypeInfo& type) {
  if (!type.create) return nullptr;
  std::unique_ptr<Component> c(type.create());
  Component* raw = c.get();
  Attach(std::move(c), type.hooks);
  return raw;
}

Component* GameObject::GetComponent(const TypeInfo& type) const {
  for (auto& c : components_)
    if (!c->destroyed_ && c->Type().IsA(type)) return c.get();
  return nullptr;
}

int GameObject::SendMessage(std::string_view name, const Arg& arg) {
  // Tested first so that no path or argument text is built while tracing is off.
  if (Trace::enabled()) Trace::Emit("message", {{"object", Path()}, {"message", name}, {"arg", ArgToString(arg)}});
  int received = 0;
  // A receiver may add or remove components: walk by index over the ones there now.
  const size_t n = components_.size();
  // `n` keeps components added by a receiver out of this message; the second test guards against a
  // list that has shrunk.
  for (size_t i = 0; i < n && i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (c->destroyed_) continue;
    if (const OpInfo* op = c->Type().FindOp(name)) {
      op->invoke(c, arg);
      ++received;
    }
  }
  return received;
}

void GameObject::DontDestroyOnLoad() {
  if (transform_->parent()) {
    Log::Warning("object '", Path(), "': only root objects can survive scene changes");
    return;
  }
  survives_ = true;
}

}  // namespace iron
