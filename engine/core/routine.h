// engine/core/routine.h — routines: C++20 coroutines owned by a component, resumed by the frame
// loop after the frame steps.
//
//   iron::Routine Blink() {
//     for (;;) { Toggle(); co_await iron::Wait(0.5f); }
//   }
//   handle = StartRoutine(Blink());
//
// A started routine runs at once up to its first wait. Waits count game time (time scale 0
// stops them). Routines resume in the order they were started. All of an object's routines stop
// when the object is deactivated or destroyed; a stopped routine's frame is destroyed, so locals
// are cleaned up as with any early return.
#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

namespace iron {

struct RoutineRecord;

class Routine {
 public:
  struct promise_type {
    RoutineRecord* record = nullptr;
    std::exception_ptr error;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
    // Frames come from per-size free lists (routine.cpp): a game that starts a routine per shot
    // or per turn allocates nothing once it has run a while.
    static void* operator new(std::size_t size);
    static void operator delete(void* frame, std::size_t size) noexcept;
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (h_) h_.destroy();
  }

  // Hands the coroutine frame over to the scheduler.
  Handle Release() { return std::exchange(h_, {}); }
  explicit operator bool() const { return bool(h_); }

 private:
  Handle h_;
};

// Identifies a started routine; 0 is "none". Stopping a finished routine is harmless.
struct RoutineHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(RoutineHandle, RoutineHandle) = default;
};

// co_await Wait(seconds): resumes once `seconds` of game time have passed (at the earliest on the
// next frame).
struct Wait {
  float seconds;
  explicit Wait(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// co_await WaitRealtime(seconds): like Wait, but on unscaled time (runs while paused).
struct WaitRealtime {
  float seconds;
  explicit WaitRealtime(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// co_await NextFrame(): resumes in the next frame.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// co_await Run(Other()): starts another routine for the same owner and waits until it ends.
// Stopping the waiting routine stops the inner one too.
struct Run {
  Routine inner;
  explicit Run(Routine r) : inner(std::move(r)) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

}  // namespace iron
