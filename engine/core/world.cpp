// The life cycle and the frame, written once. tests/core/lifecycle_test.cpp pins every rule.
#include "engine/core/world.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "engine/core/log.h"
#include "engine/core/scheduler.h"
#include "engine/core/trace.h"

namespace iron {
namespace {
// Owns the objects, drives their life-cycle hooks and advances the clock through each frame.
// NewObject and Register put objects and components into the lists that Frame walks; while loading
// or copying, Suspend holds the hooks back and Unsuspend runs them as one batch. Destruction is
// mostly deferred: Destroy only queues, ProcessDestroyQueue and RemoveTrees run the hooks and
// unlink, and CompactLists frees the memory once the frame lists are purged. Hooks can re-enter
// nearly all of this, so flags are set before the calls and lists are walked by index or moved out
// first.
World* g_world = nullptr;

double WallSeconds() {
  using namespace std::chrono;
  // steady_clock never runs backwards, but its epoch is arbitrary, so only differences between two
  // readings mean anything, as in realtimeSinceStartup.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// ---- Time ----

double Time::time() { return World::Current().clock().time; }
double Time::timeSinceLevelLoad() {
  const Clock& c = World::Current().clock();
  return c.time - c.sceneStartTime;
}
float Time::deltaTime() {
  const Clock& c = World::Current().clock();
  // Code shared by OnUpdate and OnFixedUpdate can use one call: Frame sets inFixedStep around each
  // fixed step, which switches the answer here.
  return c.inFixedStep ? c.fixedDeltaTime : c.deltaTime;
}
float Time::unscaledDeltaTime() { return World::Current().clock().unscaledDeltaTime; }
double Time::unscaledTime() { return World::Current().clock().unscaledTime; }
float Time::fixedDeltaTime() { return World::Current().clock().fixedDeltaTime; }
void Time::SetFixedDeltaTime(float s) {
  // Written as a negated range so that NaN, which fails every comparison, is refused too. Zero
  // must stay out because Frame subtracts this value until the accumulator runs down.
  if (!(s > 0.0f && s <= 1.0f)) {
    Log::Warning("fixed step of ", s, " s refused: it must be in (0, 1]");
    return;
  }
  World::Current().clock().fixedDeltaTime = s;
}
float Time::timeScale() { return World::Current().clock().timeScale; }
void Time::SetTimeScale(float scale) {
  if (!(scale >= 0.0f)) {
    Log::Warning("time scale ", scale, " refused: it must be 0 or more");
    return;
  }
  World::Current().clock().timeScale = scale;
}
double Time::realtimeSinceStartup() { return WallSeconds() - World::Current().realStart_; }
uint64_t Time::frameCount() { return World::Current().clock().frameCount; }

// ---- World ----

World::World() : scheduler_(std::make_unique<Scheduler>(clock_)) {
  // Each world counts from its own base, so a world made where an old one lay never repeats
  // the old one's values.
  static std::atomic<uint64_t> worlds{0};
  // The first world starts at 1 << 40 and the second at 2 << 40, which leaves each about a
  // trillion changes before it could reach the next one's range.
  hierarchySerial_ = (worlds.fetch_add(1, std::memory_order_relaxed) + 1) << 40;
  // Remembered so that the destructor can make the earlier world current again when worlds are
  // nested.
  previous_ = g_world;
  g_world = this;
  realStart_ = WallSeconds();
  templateStore_ = NewObject("<templates>", nullptr, true);
  templateStore_->activeSelf_ = false;
}

World::~World() {
  // Runs while this world is still the current one, so OnDisable and OnDestroy hooks that use
  // World::Current() or Time reach the world being torn down.
  Teardown();
  if (g_world == this) g_world = previous_;
}

World& World::Current() { return *g_world; }
bool World::HasCurrent() { return g_world != nullptr; }

GameObject* World::NewObject(std::string name, Transform* parent, bool asTemplate) {
  ++hierarchySerial_;
  std::unique_ptr<GameObject> owned(new GameObject(*this, std::move(name)));
  GameObject* o = owned.get();
  // The object's own index in objects_, which lets RemoveTrees take it out without a search.
  // Whoever moves an entry must update it.
  o->slot_ = objects_.size();
  objects_.push_back(std::move(owned));
  ++objectCount_;
  // Being a template is inherited, so anything created below a template holder stays out of the
  // roots, inactive and without creation events.
  o->isTemplate_ = asTemplate || (parent && parent->gameObject().isTemplate_);
  auto t = std::make_unique<Transform>();
  o->transform_ = t.get();
  t->gameObject_ = o;
  // The Transform goes in directly rather than through Register, and is the first component.
  // CloneTree relies on index 0 being the Transform.
  o->components_.push_back(std::move(t));
  if (parent) {
    o->transform_->parent_ = parent;
    parent->children_.push_back(o->transform_);
    o->activeInHierarchy_ = o->activeSelf_ && parent->gameObject().activeInHierarchy_;
  } else {
    if (!o->isTemplate_) AddRoot(*o);
    o->activeInHierarchy_ = o->activeSelf_ && !o->isTemplate_;
  }
  // Hooks cannot run yet; Unsuspend activates the objects listed here in creation order, which
  // puts a parent before the children made under it.
  if (suspendDepth_ > 0) loading_.push_back(o);
  if (!o->isTemplate_) {
    ObjectCreated.Raise(o);
    // Silent while suspended: InstantiateImpl emits its own trace for a copy, which also names the
    // original.
    if (Trace::enabled() && suspendDepth_ == 0) Trace::Emit("object created", {{"object", o->Path()}});
  }
  return o;
}

GameObject* World::CreateObject(std::string name, Transform* parent) {
  return NewObject(std::move(name), parent, false);
}

Transform& World::templateStore() { return templateStore_->transform(); }

GameObject* World::CreateTemplateObject(std::string name, bool sceneLocal) {
  Transform* holder = &templateStore_->transform();
  if (sceneLocal) {
    if (!sceneTemplates_) sceneTemplates_ = NewObject("<scene templates>", holder, true);
    holder = &sceneTemplates_->transform();
  }
  return NewObject(std::move(name), holder, true);
}

Transform& World::sceneTemplates() {
  if (!sceneTemplates_) sceneTemplates_ = NewObject("<scene templates>", &templateStore_->transform(), true);
  return sceneTemplates_->transform();
}

GameObject* World::FindTemplate(std::string_view name, bool sceneLocal) const {
  // A scene without templates has no holder yet; the look-up then answers null instead of making
  // one.
  const Transform* holder = sceneLocal ? (sceneTemplates_ ? &sceneTemplates_->transform() : nullptr)
                                       : &templateStore_->transform();
  if (!holder) return nullptr;
  // The scene template holder is itself a child of the template store, so it is skipped lest its
  // name match as a template.
  for (Transform* t : holder->children())
    if (t->gameObject().name() == name && &t->gameObject() != sceneTemplates_) return &t->gameObject();
  return nullptr;
}

void World::AddRoot(GameObject& o) {
  if (!o.isTemplate_) roots_.push_back(&o);
}
void World::RemoveRoot(GameObject& o) {
  auto it = std::find(roots_.begin(), roots_.end(), &o);
  if (it != roots_.end()) roots_.erase(it);
}

void World::Register(Component* c) {
  ++hierarchySerial_;
  // The frame lists hold every component with the matching hook, live or not. Frame checks the
  // state at each call, so enabling and disabling never touch these lists.
  if (c->hooks_ & kHookUpdate) updates_.push_back(c);
  if (c->hooks_ & kHookLateUpdate) lateUpdates_.push_back(c);
  if (c->hooks_ & kHookFixedUpdate) fixedUpdates_.push_back(c);
  GameObject& o = c->gameObject();
  if (suspendDepth_ > 0) {
    // Added to an object made before the load began: it is activated with the load too
    // (activating an object twice only reaches the components still waiting).
    if (loading_.empty() || loading_.back() != &o) loading_.push_back(&o);
    return;
  }
  // On an inactive object created_ stays false, and ActivateObject calls OnCreate when the object
  // is first switched on.
  if (!o.activeInHierarchy_) return;
  c->created_ = true;
  c->OnCreate();
  // Everything is tested again because OnCreate may have deactivated the object, disabled or
  // destroyed the component, or already caused it to be enabled.
  if (o.activeInHierarchy_ && c->enabled_ && !c->live_ && !c->destroyed_) EnableComponent(*c);
}

// ---- activation ----

void World::EnableComponent(Component& c) {
  ++hierarchySerial_;
  c.live_ = true;
  c.OnEnable();
  // OnEnable may switch the component off again, hence the live_ test. started_ and startQueued_
  // keep OnStart to one call however often the component is toggled.
  if (!c.started_ && !c.startQueued_ && c.live_) QueueStart(c);
}

void World::DisableComponent(Component& c) {
  ++hierarchySerial_;
  c.live_ = false;
  c.OnDisable();
}

void World::QueueStart(Component& c) {
  c.startQueued_ = true;
  pendingStarts_.push_back(&c);
}

void World::RunPendingStarts() {
  // Starts queued by a start run in the same pass.
  for (size_t i = 0; i < pendingStarts_.size(); ++i) {
    Component* c = pendingStarts_[i];
    // RemoveTrees and ProcessDestroyQueue null the entry of a component destroyed while waiting,
    // which leaves the indices of this loop intact.
    if (!c) continue;
    // Cleared even when the start is skipped, so a component disabled before its start is queued
    // again by its next EnableComponent.
    c->startQueued_ = false;
    if (c->live_ && !c->started_) {
      c->started_ = true;
      c->OnStart();
    }
  }
  pendingStarts_.clear();
}

void World::ActivateObject(GameObject& o) {
  // A hook may add components or deactivate the object: re-read both as we go.
  for (size_t i = 0; i < o.components_.size(); ++i) {
    if (!o.activeInHierarchy_) return;
    // The raw pointer stays good if a hook adds components: the vector may reallocate, but the
    // component it owns does not move.
    Component* c = o.components_[i].get();
    if (c->destroyed_) continue;
    if (!c->created_) {
      c->created_ = true;
      c->OnCreate();
    }
    if (o.activeInHierarchy_ && c->enabled_ && !c->live_ && !c->destroyed_) EnableComponent(*c);
  }
}

void World::DeactivateObject(GameObject& o) {
  for (size_t i = 0; i < o.components_.size(); ++i) {
    Component* c = o.components_[i].get();
    // Routines and calls are stopped for components that are not live as well, since a disabled
    // component may still own some.
    scheduler_->StopAll(c);
    if (c->live_) DisableComponent(*c);
  }
}

void World::RefreshActive(GameObject& root, bool parentActive) {
  const bool now = root.activeSelf_ && parentActive && !root.isTemplate_;
  // Nothing changes below an object whose own state is unchanged, so the walk and the hooks are
  // skipped entirely.
  if (now == root.activeInHierarchy_) return;
  ++hierarchySerial_;
  // Flags first, for the whole subtree, so hooks see a consistent hierarchy; then hooks, parents
  // before children. A hook may change activation again: each nesting level has its own list,
  // kept from one call to the next, so switching an object on or off allocates nothing.
  if (activeDepth_ == activeScratch_.size()) activeScratch_.push_back(std::make_unique<std::vector<GameObject*>>());
  // Each list sits behind its own pointer, so this reference survives a nested call that grows
  // activeScratch_.
  std::vector<GameObject*>& changed = *activeScratch_[activeDepth_];
  changed.clear();
  struct Depth {
    size_t& d;
    explicit Depth(size_t& depth) : d(depth) { ++d; }
    ~Depth() { --d; }
  } depth(activeDepth_);
  struct Walk {
    static void Go(GameObject& o, bool now, std::vector<GameObject*>& out) {
      o.activeInHierarchy_ = now;
      out.push_back(&o);
      for (Transform* c : o.transform_->children_) {
        GameObject& child = c->gameObject();
        // Descends only where the flag really flips. A child switched off by itself is already
        // inactive, so its whole subtree is left alone and gets no hooks.
        if ((child.activeSelf_ && now) != child.activeInHierarchy_) Go(child, now, out);
      }
    }
  };
  Walk::Go(root, now, changed);
  // While suspended only the flags change; Unsuspend later reads them to decide which of the
  // listed objects to activate.
  if (suspendDepth_ > 0) return;
  for (GameObject* o : changed) {
    if (o->activeInHierarchy_ != now) continue;  // flipped back by an earlier hook
    if (now) ActivateObject(*o);
    else DeactivateObject(*o);
  }
}

void World::ReparentActivation(GameObject& o) {
  const Transform* p = o.transform_->parent_;
  // A root counts as having an active parent unless it is a template, so moving an object to the
  // root leaves just its own switch to decide.
  RefreshActive(o, p ? p->gameObject().activeInHierarchy_ : !o.isTemplate_);
}

size_t World::Suspend() {
  ++suspendDepth_;
  // The mark is the length of the list at entry. The matching Unsuspend handles only entries from
  // there on.
  return loading_.size();
}

void World::Unsuspend(size_t mark) {
  if (--suspendDepth_ > 0) return;  // an outer load activates everything at once
  // Refs rather than pointers, because a hook run for one object may remove another of the same
  // batch, which then reads as null.
  std::vector<Ref<GameObject>> batch;
  batch.reserve(loading_.size() - mark);
  for (size_t i = mark; i < loading_.size(); ++i) batch.emplace_back(loading_[i]);
  // The list is cut back before any hook runs. A hook that instantiates something starts its own
  // suspension at this mark and cannot activate this batch again.
  loading_.resize(mark);
  for (auto& ref : batch)
    if (GameObject* o = ref.get(); o && o->activeInHierarchy_ && !o->isTemplate_) ActivateObject(*o);
}

void World::BeginLoading() { Suspend(); }

void World::ActivateLoaded() {
  // Set before the hooks run, so timeSinceLevelLoad() already counts from zero in the new scene's
  // OnCreate and OnEnable.
  clock_.sceneStartTime = clock_.time;
  Unsuspend(0);
  for (auto& [order, s] : systems_) s->SceneLoaded();
}

GameObject* World::NewSceneTemplateHolder() {
  return NewObject("<scene templates>", &templateStore_->transform(), true);
}

GameObject* World::CreateTemplateObject(std::string name, Transform& holder) {
  return NewObject(std::move(name), &holder, true);
}

void World::CommitScene(const std::vector<GameObject*>& newRoots, GameObject* holder) {
  for (auto& [order, s] : systems_) s->SceneUnloading();
  for (int round = 0; round < 4; ++round) {
    std::vector<GameObject*> doomed;
    for (GameObject* r : roots_)
      if (!r->survives_ && std::find(newRoots.begin(), newRoots.end(), r) == newRoots.end()) doomed.push_back(r);
    // RemoveTrees resets sceneTemplates_ to null when it takes the holder out, so the old holder
    // is not collected again in the next round.
    if (sceneTemplates_ && sceneTemplates_ != holder) doomed.push_back(sceneTemplates_);
    if (doomed.empty()) break;
    RemoveTrees(doomed);
  }
  ProcessDestroyQueue();
  CompactLists();
  // Assigned last: until here sceneTemplates_ still names the old scene's holder, which the rounds
  // above need in order to find it.
  sceneTemplates_ = holder;
}

void World::AbortScene(const std::vector<GameObject*>& newRoots, GameObject* holder) {
  std::vector<GameObject*> doomed;
  // The caller's list is filtered through roots_, so only objects that are still roots are removed
  // as such.
  for (GameObject* r : newRoots)
    if (std::find(roots_.begin(), roots_.end(), r) != roots_.end()) doomed.push_back(r);
  if (holder) doomed.push_back(holder);
  // Nothing of it was activated: drop it from the pending activation list too.
  std::erase_if(loading_, [&](GameObject* o) {
    for (Transform* t = &o->transform(); t; t = t->parent())
      for (GameObject* d : doomed)
        if (&t->gameObject() == d) return true;
    return false;
  });
  // Must follow the purge of loading_, which climbs parent links that this call unlinks.
  // CompactLists then frees the objects, so entries left in loading_ would dangle.
  RemoveTrees(doomed);
  CompactLists();
  Unsuspend(0);
}

// ---- copies ----

GameObject* World::CloneTree(const GameObject& src, Transform* parent,
                             std::vector<std::pair<const Object*, Object*>>& map,
                             std::vector<Component*>& copies) {
  GameObject* o = NewObject(src.name_, parent, false);
  o->tag_ = src.tag_;
  o->layer_ = src.layer_;
  o->activeSelf_ = src.activeSelf_;
  // NewObject worked out this flag before activeSelf_ was copied, so it is computed again here.
  // Children cloned below read it from their parent.
  o->activeInHierarchy_ = src.activeSelf_ && (parent ? parent->gameObject().activeInHierarchy_ : true);
  Transform& t = *o->transform_;
  t.localPosition_ = src.transform_->localPosition_;
  t.localRotation_ = src.transform_->localRotation_;
  t.localScale_ = src.transform_->localScale_;
  t.MarkDirty();
  map.emplace_back(&src, o);
  map.emplace_back(src.transform_, o->transform_);
  // Starts at 1 because NewObject has already made the Transform, whose pose is copied by hand
  // above.
  for (size_t i = 1; i < src.components_.size(); ++i) {
    Component* from = src.components_[i].get();
    if (from->destroyed_) continue;
    const TypeInfo& type = from->Type();
    Component* to = o->AddComponent(type);
    if (!to) {
      Log::Error("cannot copy component ", type.name, " of '", src.Path(), "': its type is not registered");
      continue;
    }
    to->enabled_ = from->enabled_;
    // A plain field copy: references still point into the original tree here and are redirected
    // later by InstantiateImpl.
    type.ForEachField([&](const FieldInfo& f) { f.type->copy(f.address(to), f.address(from)); });
    map.emplace_back(from, to);
    copies.push_back(to);
  }
  for (Transform* child : src.transform_->children_) CloneTree(child->gameObject(), o->transform_, map, copies);
  return o;
}

namespace {
void RemapRefs(void* value, const ValueType& type, const std::vector<std::pair<const Object*, Object*>>& map) {
  switch (type.kind) {
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef:
    case FieldKind::TemplateRef: {
      auto* ref = static_cast<RefBase*>(value);
      // A target that is not in the map lies outside the copied tree, and the reference is left on
      // it. An empty reference stays empty.
      if (Object* target = ref->object())
        for (auto& [from, to] : map)
          if (from == target) {
            ref->Reset(to);
            break;
          }
      break;
    }
    case FieldKind::List:
      for (size_t i = 0, n = type.listSize(value); i < n; ++i) RemapRefs(type.listAt(value, i), *type.element, map);
      break;
    default:
      break;
  }
}
}  // namespace

GameObject* World::InstantiateImpl(const GameObject& original, Transform* parent, const glm::vec3* position,
                                   const glm::quat* rotation) {
  // Suspended so that no hook sees a half-built copy: fields, references and pose are all in place
  // before Unsuspend calls OnCreate.
  const size_t mark = Suspend();
  std::vector<std::pair<const Object*, Object*>> map;
  std::vector<Component*> copies;
  // The whole tree is cloned before any reference is remapped, since a component may refer to an
  // object that is copied after it.
  GameObject* copy = CloneTree(original, parent, map, copies);
  for (Component* c : copies)
    c->Type().ForEachField([&](const FieldInfo& f) {
      const FieldKind k = f.type->kind;
      // The test for lists relies on the reference kinds standing from ObjectRef onwards in
      // FieldKind; a reference kind placed earlier would leave its lists pointing at the
      // originals.
      if (k == FieldKind::ObjectRef || k == FieldKind::ComponentRef || k == FieldKind::TemplateRef ||
          (k == FieldKind::List && f.type->element->kind >= FieldKind::ObjectRef))
        RemapRefs(f.address(c), *f.type, map);
    });
  if (rotation) copy->transform_->SetRotation(*rotation);
  if (position) copy->transform_->SetPosition(*position);
  if (Trace::enabled()) Trace::Emit("object created", {{"object", copy->Path()}, {"from", original.name_}});
  Unsuspend(mark);
  return copy;
}

GameObject* World::Instantiate(const GameObject& original, Transform* parent) {
  return InstantiateImpl(original, parent, nullptr, nullptr);
}

GameObject* World::Instantiate(const GameObject& original, const glm::vec3& position, const glm::quat& rotation,
                               Transform* parent) {
  return InstantiateImpl(original, parent, &position, &rotation);
}

// ---- destruction ----

void World::Destroy(GameObject* object) {
  if (!object || object->destroyRequested_ || object == templateStore_) return;
  // Doubles as a guard against queueing twice and as the mark by which ProcessDestroyQueue
  // recognises a queued ancestor.
  object->destroyRequested_ = true;
  destroyQueue_.emplace_back(object);
}

void World::Destroy(Component* component) {
  if (!component || component->destroyed_) return;
  if (dynamic_cast<Transform*>(component)) {
    Log::Warning("'", component->gameObject().Path(), "': a Transform cannot be destroyed; destroy the object");
    return;
  }
  // Set at once so that activation passes the component by. Its live_ flag stays, so frame hooks
  // continue until ProcessDestroyQueue disables it.
  component->destroyed_ = true;
  componentDestroyQueue_.emplace_back(component);
}

void World::RemoveTrees(const std::vector<GameObject*>& rootsIn) {
  // The work is split into three passes over one list, so every OnDisable in the trees comes
  // before the first OnDestroy, and nothing is unlinked until both kinds of hook have run.
  ++hierarchySerial_;
  // Every object of the given trees, parents before children.
  std::vector<Ref<GameObject>> all;
  for (GameObject* r : rootsIn) {
    if (r->gone_) continue;  // already taken out (a queued destruction met a scene change)
    struct Walk {
      static void Go(GameObject& o, std::vector<Ref<GameObject>>& out) {
        out.emplace_back(&o);
        for (Transform* c : o.transform_->children_) Go(c->gameObject(), out);
      }
    };
    Walk::Go(*r, all);
  }
  // 1. Disable, parents first.
  for (auto& ref : all) {
    GameObject* o = ref.get();
    if (!o) continue;
    o->destroyRequested_ = true;
    const bool wasActive = o->activeInHierarchy_;
    // Cleared before the hooks run, so they see the object as inactive and a nested activation
    // pass does not pick it up.
    o->activeInHierarchy_ = false;
    if (wasActive) DeactivateObject(*o);
    else
      for (auto& c : o->components_) scheduler_->StopAll(c.get());
  }
  // 2. Destroy steps, children first.
  for (size_t i = all.size(); i-- > 0;) {
    GameObject* o = all[i].get();
    if (!o) continue;
    for (auto& c : o->components_)
      if (c->created_ && !c->removed_) {
        // Set before the call so that a nested removal started by OnDestroy cannot run it a second
        // time. Components that never had OnCreate get no OnDestroy.
        c->removed_ = true;
        c->OnDestroy();
      }
  }
  // 3. Out of the world. Memory goes once the frame lists no longer point at it.
  bool anyRootRemoved = false;
  for (size_t i = all.size(); i-- > 0;) {
    GameObject* o = all[i].get();
    if (!o || o->gone_) continue;
    o->gone_ = true;
    if (!o->isTemplate_) {
      ObjectDestroyed.Raise(o);
      if (Trace::enabled()) Trace::Emit("object destroyed", {{"object", o->Path()}});
    }
    for (auto& c : o->components_) {
      // Covers components that were never created too, because CompactLists drops frame list
      // entries by this flag alone.
      c->removed_ = true;
      scheduler_->ForgetOwner(c.get());
      if (c->startQueued_)
        for (auto& p : pendingStarts_)
          if (p == c.get()) p = nullptr;
    }
    if (Transform* p = o->transform_->parent_) {
      // Children go last to first, so each is found at once from the back.
      auto& v = p->children_;
      auto it = std::find(v.rbegin(), v.rend(), o->transform_);
      // A reverse iterator's base() lies one past its element. With children A, B, C and B found,
      // stepping on once and taking base() gives the position of B.
      if (it != v.rend()) v.erase(std::next(it).base());
    } else {
      o->removedRoot_ = true;
      anyRootRemoved = true;
    }
    if (o == sceneTemplates_) sceneTemplates_ = nullptr;
    // Children that survived (reparented away during a hook) keep living.
    for (Transform* c : o->transform_->children_) c->parent_ = nullptr;
    const size_t slot = o->slot_;
    graveyard_.push_back(std::move(objects_[slot]));
    // Swap and pop: removing slot 0 of A, B, C moves C into slot 0 and updates its slot_. The last
    // entry is just popped, which avoids moving it onto itself.
    if (slot + 1 != objects_.size()) {
      objects_[slot] = std::move(objects_.back());
      objects_[slot]->slot_ = slot;
    }
    objects_.pop_back();
    --objectCount_;
    listsDirty_ = true;
  }
  // Roots are erased in one sweep that keeps the order of the rest, instead of searching the list
  // once per removed root.
  if (anyRootRemoved) std::erase_if(roots_, [](GameObject* r) { return r->removedRoot_; });
}

void World::ProcessDestroyQueue() {
  // Repeats until both queues are empty, since OnDisable and OnDestroy hooks may ask for further
  // destruction.
  while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
    // The queue is moved out first, so a hook that calls Destroy appends to the member and not to
    // the list being walked.
    auto components = std::move(componentDestroyQueue_);
    componentDestroyQueue_.clear();
    for (auto& ref : components) {
      Component* c = ref.get();
      if (!c || c->removed_ || c->gameObject().gone_) continue;
      if (c->live_) DisableComponent(*c);
      scheduler_->ForgetOwner(c);
      c->removed_ = true;
      if (c->created_) c->OnDestroy();
      if (c->startQueued_)
        for (auto& p : pendingStarts_)
          if (p == c) p = nullptr;
      auto& list = c->gameObject().components_;
      for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == c) {
          // Ownership moves to the graveyard instead of ending here, because the frame lists still
          // hold raw pointers to the component until CompactLists.
          componentGraveyard_.push_back(std::move(*it));
          list.erase(it);
          ++hierarchySerial_;
          break;
        }
      listsDirty_ = true;
    }
    auto objects = std::move(destroyQueue_);
    destroyQueue_.clear();
    std::vector<GameObject*> trees;
    for (auto& ref : objects)
      if (GameObject* o = ref.get(); o && !o->gone_) {
        // A child whose parent goes too is taken with the parent's tree.
        bool ancestorQueued = false;
        // With a parent and its child both queued, only the parent enters trees; removing the
        // child separately could run its hooks before the parent's OnDisable.
        for (Transform* p = o->transform_->parent_; p; p = p->parent_)
          if (p->gameObject().destroyRequested_) ancestorQueued = true;
        if (!ancestorQueued) trees.push_back(o);
      }
    if (!trees.empty()) RemoveTrees(trees);
  }
}

void World::CompactLists() {
  // The predicate reads the components themselves, so the lists must be swept before the
  // graveyards that own them are cleared.
  auto gone = [](Component* c) { return c->removed_; };
  std::erase_if(updates_, gone);
  std::erase_if(lateUpdates_, gone);
  std::erase_if(fixedUpdates_, gone);
  listsDirty_ = false;
  graveyard_.clear();
  componentGraveyard_.clear();
}

void World::UnloadScene() {
  for (auto& [order, s] : systems_) s->SceneUnloading();
  // A destroy step may create objects; give them a few rounds to settle.
  for (int round = 0; round < 4; ++round) {
    std::vector<GameObject*> doomed;
    for (GameObject* r : roots_)
      if (!r->survives_) doomed.push_back(r);
    if (sceneTemplates_) doomed.push_back(sceneTemplates_);
    if (doomed.empty()) break;
    RemoveTrees(doomed);
  }
  ProcessDestroyQueue();
  CompactLists();
}

void World::Teardown() {
  for (int round = 0; round < 4 && (!roots_.empty() || templateStore_); ++round) {
    std::vector<GameObject*> doomed(roots_.begin(), roots_.end());
    if (templateStore_) doomed.push_back(templateStore_);
    // Nulled before the removal so that later rounds do not collect the store again; they run only
    // if hooks left new roots behind.
    templateStore_ = nullptr;
    RemoveTrees(doomed);
    ProcessDestroyQueue();
  }
  CompactLists();
  // Released only after the removals, which use the scheduler to stop routines and forget owners.
  scheduler_.reset();
  objects_.clear();
}

void World::AtFrameEnd(std::function<void()> fn) { frameEnd_.push_back(std::move(fn)); }

// ---- look-ups ----

GameObject* World::FindByPath(std::string_view path) const {
  const size_t slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  for (GameObject* r : roots_) {
    // Root names may repeat. For "Car/Wheel", a first Car without a Wheel does not end the search;
    // the next root named Car is tried.
    if (r->name_ != first) continue;
    if (slash == std::string_view::npos) return r;
    if (Transform* t = r->transform_->Find(path.substr(slash + 1))) return &t->gameObject();
  }
  return nullptr;
}

GameObject* World::Find(std::string_view name) const {
  GameObject* found = nullptr;
  ForEachObject(false, [&](GameObject& o) {
    if (o.name() != name) return true;
    found = &o;
    return false;
  });
  return found;
}

GameObject* World::FindWithTag(std::string_view tag) const {
  GameObject* found = nullptr;
  ForEachObject(false, [&](GameObject& o) {
    if (o.tag() != tag) return true;
    found = &o;
    return false;
  });
  return found;
}

void World::FindAllWithTag(std::string_view tag, std::vector<GameObject*>& out) const {
  ForEachObject(false, [&](GameObject& o) {
    if (o.tag() == tag) out.push_back(&o);
    return true;
  });
}

// ---- frame ----

void World::AddSystem(System* system, int order) {
  systems_.emplace_back(order, system);
  // The sort is stable, so systems with equal order run in the sequence in which they were added.
  std::stable_sort(systems_.begin(), systems_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

void World::RemoveSystem(System* system) {
  std::erase_if(systems_, [system](const auto& p) { return p.second == system; });
}

void World::Frame(float unscaledDt) {
  Clock& c = clock_;
  ++c.frameCount;
  c.unscaledDeltaTime = unscaledDt;
  c.unscaledTime += unscaledDt;
  c.deltaTime = unscaledDt * c.timeScale;
  c.time += c.deltaTime;

  // 1. Input.
  for (auto& [order, s] : systems_) s->FrameStart();

  // 2. Fixed steps from the accumulated game time.
  RunPendingStarts();
  // Caps the catch-up after a slow frame: 0.5 s of game time adds only 0.1, which is five steps of
  // 0.02. The clock's time still moves by the full 0.5, and the excess is not made up later.
  fixedAccumulator_ += std::min(c.deltaTime, c.maximumDeltaTime);
  // The small slack lets a step run when rounding leaves the accumulator a hair short of a full
  // step. What remains carries over to the next frame.
  while (fixedAccumulator_ >= c.fixedDeltaTime - 1e-7) {
    fixedAccumulator_ -= c.fixedDeltaTime;
    c.fixedTime += c.fixedDeltaTime;
    c.inFixedStep = true;
    // The count is taken once, so components added by a hook wait for the next step, and indexing
    // tolerates the list reallocating as they are added.
    for (size_t i = 0, n = fixedUpdates_.size(); i < n; ++i) {
      Component* comp = fixedUpdates_[i];
      if (comp->live_ && comp->started_ && !comp->removed_) comp->OnFixedUpdate();
    }
    for (auto& [order, s] : systems_) s->FixedStep(c.fixedDeltaTime);
    c.inFixedStep = false;
    // Components that became live during this step get OnStart now, in time for the next fixed
    // step of the same frame.
    RunPendingStarts();
  }

  // 3. Frame steps.
  RunPendingStarts();
  for (size_t i = 0, n = updates_.size(); i < n; ++i) {
    Component* comp = updates_[i];
    if (comp->live_ && comp->started_ && !comp->removed_) comp->OnUpdate();
  }

  // 4. Routines, then delayed calls.
  scheduler_->ResumeDue();
  scheduler_->RunDueCalls();

  // 5. Animation.
  for (auto& [order, s] : systems_) s->Animate(c.deltaTime);

  // 6. Late frame steps.
  for (size_t i = 0, n = lateUpdates_.size(); i < n; ++i) {
    Component* comp = lateUpdates_[i];
    if (comp->live_ && comp->started_ && !comp->removed_) comp->OnLateUpdate();
  }

  // 7. Render.
  for (auto& [order, s] : systems_) s->Render();

  // 8. End of frame.
  ProcessDestroyQueue();
  if (!frameEnd_.empty()) {
    // Moved out before running, so a function that calls AtFrameEnd again is kept for the next
    // frame instead of extending this loop.
    auto fns = std::move(frameEnd_);
    frameEnd_.clear();
    for (auto& fn : fns) fn();
    // A second pass, so that objects destroyed by those functions are removed in this frame as
    // well.
    ProcessDestroyQueue();
  }
  for (auto& [order, s] : systems_) s->FrameEnd();
  // Runs after the frame's loops, since compacting shifts the indices they use and frees
  // components they may still point at.
  if (listsDirty_) CompactLists();
}

GameObject* Instantiate(const GameObject& o, Transform* parent) { return World::Current().Instantiate(o, parent); }
GameObject* Instantiate(const GameObject& o, const glm::vec3& p, const glm::quat& r, Transform* parent) {
  return World::Current().Instantiate(o, p, r, parent);
}
void Destroy(GameObject* o) { World::Current().Destroy(o); }
void Destroy(Component* c) { World::Current().Destroy(c); }

}  // namespace iron
