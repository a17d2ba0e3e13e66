// engine/core/scheduler.h — runs routines and delayed calls for the World (step 4 of a frame).
// Internal to the engine; game code uses Component::StartRoutine and Component::Invoke.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/reflect.h"
#include "engine/core/routine.h"

namespace iron {

class Component;
struct Clock;

enum class WaitKind { None, GameTime, RealTime, Frame, Child };

struct RoutineRecord {
  uint64_t id = 0;
  Component* owner = nullptr;
  Routine::Handle handle;
  WaitKind wait = WaitKind::None;
  double wakeAt = 0;          // GameTime / RealTime
  uint64_t readyFrame = 0;    // earliest frame to resume in
  RoutineRecord* parent = nullptr;  // waiting for this one to end
  RoutineRecord* child = nullptr;   // this one waits for child
  bool running = false;
  bool stopRequested = false;
  bool dead = false;
};

class Scheduler {
 public:
  explicit Scheduler(const Clock& clock);
  ~Scheduler();

  RoutineHandle Start(Component* owner, Routine routine, RoutineRecord* parent = nullptr,
                      RoutineRecord** outRecord = nullptr);
  void Stop(RoutineHandle handle);
  void StopAll(Component* owner);
  // Resumes every routine whose wait is over, in the order they were started.
  void ResumeDue();
  size_t routineCount() const;

  void Invoke(Component* owner, const OpInfo* op, float delay, float interval);
  void CancelInvoke(Component* owner, std::string_view op);  // empty: all of owner's
  bool IsInvoking(const Component* owner, std::string_view op) const;
  // Runs due delayed calls in order of due time, then of request.
  void RunDueCalls();
  // Forgets everything that belongs to `owner` (it is being destroyed).
  void ForgetOwner(Component* owner);

  // The routine being resumed right now (awaiters use it).
  static RoutineRecord* Current();
  const Clock& clock() const { return clock_; }

 private:
  void Resume(RoutineRecord* r);
  void Finish(RoutineRecord* r);
  void Kill(RoutineRecord* r);
  void Compact();

  struct Call {
    uint64_t seq;
    Component* owner;
    const OpInfo* op;
    double due;
    float interval;  // < 0: once
    uint64_t lastFrame;
    bool dead;
  };

  const Clock& clock_;
  std::vector<RoutineRecord*> routines_;  // in start order
  std::vector<RoutineRecord*> spare_;     // records of ended routines, for the next ones
  std::vector<std::unique_ptr<RoutineRecord[]>> blocks_;  // every record lives in one of these
  size_t madeRecords_ = 0;
  static constexpr size_t kFirstRecords = 16;
  std::vector<Call> calls_;
  std::vector<size_t> dueScratch_;
  uint64_t nextId_ = 1;
  uint64_t nextSeq_ = 1;
  bool passRunning_ = false;
  bool needsCompact_ = false;
  bool callsDirty_ = false;
};

}  // namespace iron
