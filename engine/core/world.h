// engine/core/world.h — the running game: its objects, its clock and the frame loop.
//
// One World exists at a time (World::Current()). A frame, in order:
//   1. systems' FrameStart            (input is read)
//   2. fixed steps, as many as the game time asks: components' OnFixedUpdate, systems' FixedStep
//      (the physics world steps, then trigger and contact callbacks)
//   3. components' OnUpdate
//   4. routines whose wait is over resume; delayed and repeating calls that are due run
//   5. systems' Animate               (animators evaluate; root motion is handed over)
//   6. components' OnLateUpdate
//   7. systems' Render                (skipped headless: no render system is added)
//   8. end of frame: destroyed objects are removed, a pending scene replacement is applied,
//      systems' FrameEnd
// OnStart of components that have not started runs before 2 and before 3.
// Creating, activating, deactivating and destroying objects from inside any step is safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/log.h"
#include "engine/core/game_object.h"
#include "engine/core/routine.h"
#include "engine/core/transform.h"

namespace iron {

// A part of the engine that takes part in the frame (physics, animation, rendering, input...).
class System {
 public:
  virtual ~System() = default;
  virtual void FrameStart() {}
  virtual void FixedStep(float dt) {}  // [s] after the components' fixed steps
  virtual void Animate(float dt) {}    // [s] game time of this frame
  virtual void Render() {}
  virtual void FrameEnd() {}
  // The current scene's objects are about to be destroyed for a scene change.
  virtual void SceneUnloading() {}
  // A new scene's objects are in place (before their OnCreate/OnEnable).
  virtual void SceneLoaded() {}
};

// The game clock. All values in seconds.
struct Clock {
  double time = 0;              // game time since start (scaled)
  float deltaTime = 0;          // game time of this frame
  float unscaledDeltaTime = 0;  // real length of this frame
  double unscaledTime = 0;      // sum of unscaled frame times
  float fixedDeltaTime = 0.02f; // length of one fixed step (game time)
  double fixedTime = 0;         // game time at the last fixed step
  float timeScale = 1;          // 0 stops game time and fixed steps
  float maximumDeltaTime = 0.1f;  // at most this much game time per frame goes to fixed steps
  uint64_t frameCount = 0;
  bool inFixedStep = false;
  double sceneStartTime = 0;    // game time when the current scene's objects came into play
};

// Static access to the current world's clock, for game code.
struct Time {
  static double time();
  static float deltaTime();  // in a fixed step: fixedDeltaTime
  static float unscaledDeltaTime();
  static double unscaledTime();
  static float fixedDeltaTime();
  static void SetFixedDeltaTime(float seconds);  // (0, 1]
  static float timeScale();
  static void SetTimeScale(float scale);  // >= 0
  static double realtimeSinceStartup();   // wall clock since the world started
  static uint64_t frameCount();
  static double timeSinceLevelLoad();  // game time since the current scene came into play
};

class Scheduler;

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  static World& Current();
  static bool HasCurrent();

  // ---- objects ----
  // A new active root object in the current scene; its components get OnCreate/OnEnable as they
  // are added.
  GameObject* CreateObject(std::string name, Transform* parent = nullptr);
  // Copies `original` and its whole tree with every reflected field. References that point into
  // the copied tree are remapped to the copy; others are kept. The copy is placed under `parent`
  // (or at the root) with the original's local pose, and activated at once if active.
  GameObject* Instantiate(const GameObject& original, Transform* parent = nullptr);
  GameObject* Instantiate(const GameObject& original, const glm::vec3& position,
                          const glm::quat& rotation, Transform* parent = nullptr);
  // Destroys at the end of this frame (children too). Refs to it then compare equal to none.
  void Destroy(GameObject* object);
  void Destroy(Component* component);

  // Root objects of the scene, in order (surviving objects included).
  const std::vector<GameObject*>& roots() const { return roots_; }
  // Object by path "Root/Child/Grandchild", inactive ones included. Null when absent.
  GameObject* FindByPath(std::string_view path) const;
  // First active object with this name / tag.
  GameObject* Find(std::string_view name) const;
  GameObject* FindWithTag(std::string_view tag) const;
  void FindAllWithTag(std::string_view tag, std::vector<GameObject*>& out) const;
  // The single (first) active component of a type in the scene.
  template <class T> T* FindObjectOfType(bool includeInactive = false) const;
  template <class T> void FindObjectsOfType(std::vector<T*>& out, bool includeInactive = false) const;
  size_t objectCount() const { return objectCount_; }
  // Counts changes to the shape of the live scene: an object made, reparented, reordered among
  // its siblings, switched on or off or removed; a component added, enabled, disabled or
  // removed. Equal values at two moments mean the same objects with the same live components
  // under the same parents in the same order (so a tree walked then may be replayed now).
  uint64_t hierarchySerial() const { return hierarchySerial_; }
  void TouchHierarchy() { ++hierarchySerial_; }

  // ---- templates ----
  // A holder for template trees: never active, not in the scene, kept across scene changes.
  Transform& templateStore();
  // Creates an object in the template store (used by loaders). Scene-local templates go when
  // the scene goes; the others (template files) are kept for the next scene.
  GameObject* CreateTemplateObject(std::string name, bool sceneLocal);
  // The holder of the current scene's templates (made when first asked for).
  Transform& sceneTemplates();
  // A template file already loaded, by name; null when not loaded yet.
  GameObject* FindTemplate(std::string_view name, bool sceneLocal) const;

  // ---- scene change (used by the scene manager) ----
  // Objects created while suspended get no life-cycle calls until ActivateLoaded().
  void BeginLoading();
  // Runs OnCreate/OnEnable for everything created since BeginLoading, parents first, then the
  // systems' SceneLoaded; OnStart of all of them follows before their first frame step.
  void ActivateLoaded();
  // A fresh holder for the templates of a scene being loaded (not yet the current one).
  GameObject* NewSceneTemplateHolder();
  // Creates a template object under `holder` (a template holder or a template object).
  GameObject* CreateTemplateObject(std::string name, Transform& holder);
  // Replaces the current scene by the one just built (roots `newRoots`, templates `holder`):
  // every other non-surviving root and the old templates are disabled and destroyed now.
  void CommitScene(const std::vector<GameObject*>& newRoots, GameObject* holder);
  // Throws away a scene that failed to build, before anything of it ran; ends the loading.
  void AbortScene(const std::vector<GameObject*>& newRoots, GameObject* holder);
  // Disables and destroys every object that does not survive scene changes (now, not deferred).
  void UnloadScene();
  // Asks for `fn` to run at the end of the current frame (step 8), after destruction.
  void AtFrameEnd(std::function<void()> fn);
  std::string sceneName;

  // ---- frame ----
  void AddSystem(System* system, int order = 0);  // lower order runs first
  void RemoveSystem(System* system);
  // Runs one frame of `unscaledDt` seconds.
  void Frame(float unscaledDt);
  Clock& clock() { return clock_; }
  const Clock& clock() const { return clock_; }
  Scheduler& scheduler() { return *scheduler_; }

  // Raised after an object was created or is about to be removed (for tracing and tools).
  Event<GameObject*> ObjectCreated;
  Event<GameObject*> ObjectDestroyed;

 private:
  friend class GameObject;
  friend class Component;
  friend class Transform;
  friend struct Time;
  GameObject* NewObject(std::string name, Transform* parent, bool asTemplate);
  void Register(Component* c);
  void ActivateObject(GameObject& o);
  void DeactivateObject(GameObject& o);
  size_t Suspend();
  void Unsuspend(size_t mark);
  GameObject* InstantiateImpl(const GameObject& original, Transform* parent, const glm::vec3* position,
                              const glm::quat* rotation);
  GameObject* CloneTree(const GameObject& src, Transform* parent, std::vector<std::pair<const Object*, Object*>>& map,
                        std::vector<Component*>& copies);
  void RemoveTrees(const std::vector<GameObject*>& roots);
  void Teardown();
  void EnableComponent(Component& c);
  void DisableComponent(Component& c);
  void QueueStart(Component& c);
  void RunPendingStarts();
  void ProcessDestroyQueue();
  void DestroyComponentNow(Component& c);
  void AddRoot(GameObject& o);
  // After a reparent: the object's active-in-hierarchy may have changed.
  void ReparentActivation(GameObject& o);
  void RefreshActive(GameObject& o, bool parentActive);
  void RemoveRoot(GameObject& o);
  void CompactLists();
  template <class F> void ForEachObject(bool includeInactive, F&& f) const;

  Clock clock_;
  double realStart_ = 0;
  double fixedAccumulator_ = 0;
  std::unique_ptr<Scheduler> scheduler_;
  std::vector<std::unique_ptr<GameObject>> objects_;
  size_t objectCount_ = 0;
  std::vector<GameObject*> roots_;
  std::vector<Component*> updates_, lateUpdates_, fixedUpdates_;
  std::vector<Component*> pendingStarts_;
  // RefreshActive's lists of changed objects, one per nesting level (see there).
  std::vector<std::unique_ptr<std::vector<GameObject*>>> activeScratch_;
  size_t activeDepth_ = 0;
  std::vector<Ref<GameObject>> destroyQueue_;
  std::vector<Ref<Component>> componentDestroyQueue_;
  std::vector<std::unique_ptr<GameObject>> graveyard_;
  std::vector<std::unique_ptr<Component>> componentGraveyard_;
  std::vector<std::function<void()>> frameEnd_;
  std::vector<GameObject*> loading_;
  int suspendDepth_ = 0;
  bool listsDirty_ = false;
  uint64_t hierarchySerial_ = 0;
  std::vector<std::pair<int, System*>> systems_;
  GameObject* templateStore_ = nullptr;
  GameObject* sceneTemplates_ = nullptr;
  World* previous_ = nullptr;
};

template <class F> void World::ForEachObject(bool includeInactive, F&& f) const {
  // Depth-first over the roots, so the order follows the scene.
  struct Walk {
    static bool Go(Transform& t, bool inc, F& f) {
      GameObject& o = t.gameObject();
      if (!inc && !o.activeInHierarchy()) return true;
      if (!f(o)) return false;
      for (Transform* c : t.children())
        if (!Go(*c, inc, f)) return false;
      return true;
    }
  };
  for (GameObject* r : roots_)
    if (!Walk::Go(r->transform(), includeInactive, f)) return;
}

template <class T> T* World::FindObjectOfType(bool includeInactive) const {
  T* found = nullptr;
  ForEachObject(includeInactive, [&](GameObject& o) {
    for (auto& c : o.components())
      if (auto* t = dynamic_cast<T*>(c.get()); t && (includeInactive || t->enabled())) {
        found = t;
        return false;
      }
    return true;
  });
  return found;
}

template <class T> void World::FindObjectsOfType(std::vector<T*>& out, bool includeInactive) const {
  ForEachObject(includeInactive, [&](GameObject& o) {
    for (auto& c : o.components())
      if (auto* t = dynamic_cast<T*>(c.get()); t && (includeInactive || t->enabled())) out.push_back(t);
    return true;
  });
}

// Shorthands on the current world, for game code.
GameObject* Instantiate(const GameObject& original, Transform* parent = nullptr);
GameObject* Instantiate(const GameObject& original, const glm::vec3& position, const glm::quat& rotation,
                        Transform* parent = nullptr);
void Destroy(GameObject* object);
void Destroy(Component* component);

}  // namespace iron
