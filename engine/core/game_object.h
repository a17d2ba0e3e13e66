// engine/core/game_object.h — a thing in the scene: name, tag, layer, active flag, a transform
// and components. Behaviour lives in components; this class stays thin.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/core/transform.h"

namespace iron {

class World;

class GameObject final : public Object {
 public:
  ~GameObject() override;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  void SetLayer(int layer);  // [0..31]; other values are refused with a log line

  // Own flag, and the flag of it and every parent together.
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  // Runs OnEnable/OnDisable (and a first OnCreate) at once, for it and its children.
  void SetActive(bool active);

  Transform& transform() const { return *transform_; }
  World& world() const { return *world_; }

  // Path from the root, "Canvas/HUD/Label".
  std::string Path() const;

  // Components. The Transform is always the first.
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  template <class T, class... Args> T* AddComponent(Args&&... args);
  Component* AddComponent(const TypeInfo& type);  // null when the type cannot be created
  template <class T> T* GetComponent() const;
  template <class T> void GetComponents(std::vector<T*>& out) const;
  // This object first, then descendants depth first. Inactive ones only when asked.
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T> void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
  // This object first, then its parents.
  template <class T> T* GetComponentInParent() const;
  Component* GetComponent(const TypeInfo& type) const;

  // Calls operation `name` on every component of this object that has one. Returns how many
  // received it; none is not an error.
  int SendMessage(std::string_view name, const Arg& arg = {});

  // Keeps this object (a root) when the scene changes.
  void DontDestroyOnLoad();
  bool survivesSceneChange() const { return survives_; }
  // Destruction was requested; it happens at the end of the frame.
  bool destroyRequested() const { return destroyRequested_; }

 private:
  friend class World;
  friend class Transform;
  explicit GameObject(World& world, std::string name);
  void Attach(std::unique_ptr<Component> c, uint32_t hooks);

  World* world_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;  // set once the object is placed in the world
  bool survives_ = false;
  bool destroyRequested_ = false;
  bool isTemplate_ = false;  // lives in the template store: never activated
  bool removedRoot_ = false;  // taken out of the root list (memory goes at the end of the frame)
  bool gone_ = false;         // taken out of the world; only its memory is left
  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
  size_t slot_ = 0;  // index in World's object table
};

// ---- templates ---------------------------------------------------------------------------

template <class T, class... Args> T* GameObject::AddComponent(Args&&... args) {
  auto c = std::make_unique<T>(std::forward<Args>(args)...);
  T* raw = c.get();
  Attach(std::move(c), HookMaskOf<T>());
  return raw;
}

template <class T> T* GameObject::GetComponent() const {
  for (auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) return t;
  return nullptr;
}

template <class T> void GameObject::GetComponents(std::vector<T*>& out) const {
  for (auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) out.push_back(t);
}

template <class T> T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (includeInactive || activeInHierarchy_)
    if (T* t = GetComponent<T>()) return t;
  for (Transform* child : transform_->children())
    if (T* t = child->gameObject().GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
void GameObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
  if (includeInactive || activeInHierarchy_) GetComponents<T>(out);
  for (Transform* child : transform_->children())
    child->gameObject().GetComponentsInChildren<T>(out, includeInactive);
}

template <class T> T* GameObject::GetComponentInParent() const {
  for (const Transform* t = transform_; t; t = t->parent())
    if (T* c = t->gameObject().GetComponent<T>()) return c;
  return nullptr;
}

}  // namespace iron
