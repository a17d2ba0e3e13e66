// engine/core/event.h — multicast events, raised synchronously.
//
//   iron::Event<> OnChangePlayer;
//   OnChangePlayer.Add(this, &Soldier::ControllerSwitch_OnChangePlayer);
//   OnChangePlayer.Remove(this, &Soldier::ControllerSwitch_OnChangePlayer);
//   OnChangePlayer.Raise();
//
// Handlers are called in the order they were added. A handler added while the event is being
// raised is first called on the next raise; one removed while raising is not called any more.
// An event that is a static member outlives every scene: subscribers must remove themselves
// when they are destroyed. Raising allocates nothing (adding a free handler allocates once).
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace iron {

template <class... A>
class Event {
 public:
  // Adds obj->fn as a handler. Adding the same pair twice calls it twice.
  template <class T>
  void Add(T* obj, void (T::*fn)(A...)) {
    Slot s;
    s.obj = obj;
    static_assert(sizeof(fn) <= sizeof(s.key));
    std::memcpy(s.key, &fn, sizeof(fn));
    s.invoke = [](void* o, const char* key, A... a) {
      void (T::*f)(A...);
      std::memcpy(&f, key, sizeof(f));
      (static_cast<T*>(o)->*f)(a...);
    };
    slots_.push_back(std::move(s));
  }
  // Removes the last added handler equal to obj->fn; nothing when there is none.
  template <class T>
  void Remove(T* obj, void (T::*fn)(A...)) {
    char key[sizeof(Slot::key)] = {};
    std::memcpy(key, &fn, sizeof(fn));
    for (size_t i = slots_.size(); i-- > 0;) {
      Slot& s = slots_[i];
      if (!s.removed && s.obj == obj && std::memcmp(s.key, key, sizeof(key)) == 0) {
        RemoveAt(i);
        return;
      }
    }
  }
  // Adds a free handler; returns a token for Remove(token).
  int Add(std::function<void(A...)> fn) {
    Slot s;
    const int token = s.token = ++lastToken_;
    s.call = std::make_unique<std::function<void(A...)>>(std::move(fn));
    slots_.push_back(std::move(s));
    return token;
  }
  void Remove(int token) {
    for (size_t i = 0; i < slots_.size(); ++i)
      if (!slots_[i].removed && slots_[i].token == token) return RemoveAt(i);
  }

  void Raise(A... a) {
    ++raising_;
    const size_t n = slots_.size();
    for (size_t i = 0; i < n; ++i) {
      // The slot may move if a handler adds another: what the call needs is taken out first
      // (a free handler's function stays where it is until the slot is compacted away).
      const Slot& s = slots_[i];
      if (s.removed) continue;
      if (s.invoke) {
        void* obj = s.obj;
        const auto invoke = s.invoke;
        char key[sizeof(Slot::key)];
        std::memcpy(key, s.key, sizeof(key));
        invoke(obj, key, a...);
      } else {
        std::function<void(A...)>* call = s.call.get();
        (*call)(a...);
      }
    }
    if (--raising_ == 0 && dirty_) Compact();
  }
  void operator()(A... a) { Raise(a...); }

  // Number of live handlers.
  size_t Count() const {
    size_t n = 0;
    for (auto& s : slots_) n += !s.removed;
    return n;
  }
  void Clear() {
    for (size_t i = 0; i < slots_.size(); ++i) RemoveAt(i);
  }

 private:
  struct Slot {
    void* obj = nullptr;
    char key[2 * sizeof(void*)] = {};
    int token = 0;
    bool removed = false;
    void (*invoke)(void* obj, const char* key, A... a) = nullptr;  // obj->fn, fn in key
    std::unique_ptr<std::function<void(A...)>> call;               // a free handler
  };
  void RemoveAt(size_t i) {
    if (raising_) {
      slots_[i].removed = true;
      dirty_ = true;
    } else {
      slots_.erase(slots_.begin() + i);
    }
  }
  void Compact() {
    std::erase_if(slots_, [](const Slot& s) { return s.removed; });
    dirty_ = false;
  }

  std::vector<Slot> slots_;
  int raising_ = 0;
  bool dirty_ = false;
  int lastToken_ = 0;
};

}  // namespace iron
