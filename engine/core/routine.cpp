/*
 * Drives coroutines owned by components, along with calls delayed by game time. Start takes over a
 * coroutine's frame, ties it to a pooled record and runs it to its first wait; the awaiters at the
 * end write the wake condition into that record, and ResumeDue later compares it with the clock.
 * Whatever ends a routine goes through Kill, which only marks the record dead, and Compact
 * recycles it once no routine is on the stack. Delayed calls work alike: cancelling marks them,
 * and RunDueCalls sweeps them out after its pass.
 */
#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/scheduler.h"
#include "engine/core/trace.h"
#include "engine/core/world.h"

namespace iron {
namespace {
// Innermost routine being resumed, null when none is. Resume saves and restores it, since one
// routine can start or resume another.
RoutineRecord* g_current = nullptr;

// Coroutine frames by size class (64-byte steps up to kLargestPooled); a freed frame keeps the
// link to the next free one of its class in its first bytes. Routines run on the main thread,
// but a frame made on another thread stays with that thread's lists.
constexpr std::size_t kStep = 64, kLargestPooled = 4096;
struct FreeFrame {
  FreeFrame* next;
};
thread_local FreeFrame* g_freeFrames[kLargestPooled / kStep] = {};
// Frames made so far per class. An empty class grows by half as many again (at least
// kFirstFrames) in one block: a crowd of soldiers reaching a new peak of shots under way costs
// a few allocations over a whole fight, not one per new routine. Blocks are never given back.
thread_local std::size_t g_madeFrames[kLargestPooled / kStep] = {};
constexpr std::size_t kFirstFrames = 4;

// Sizes 1 to 64 give class 0, 65 gives 1 and 4096 gives 63, the last list. Size 0 would wrap
// around, so callers must rule it out first.
std::size_t SizeClass(std::size_t size) {
  return (size + kStep - 1) / kStep - 1;
}
}  // namespace

void* Routine::promise_type::operator new(std::size_t size) {
  if (size == 0 || size > kLargestPooled) return ::operator new(size);
  const std::size_t c = SizeClass(size);
  if (FreeFrame* f = g_freeFrames[c]) {
    g_freeFrames[c] = f->next;
    return f;
  }
  const std::size_t bytes = (c + 1) * kStep;
  // Successive blocks of one class hold 4, 4, 4, 6 and 9 frames, as the total made goes 4, 8, 12,
  // 18, 27.
  const std::size_t count = std::max(kFirstFrames, g_madeFrames[c] / 2);
  char* block = static_cast<char*>(::operator new(bytes * count));
  // Slot 0 goes straight to the caller. Linking the rest from the back leaves slot 1 at the head,
  // so frames are handed out in rising address order.
  for (std::size_t i = count - 1; i > 0; --i) {
    auto* f = reinterpret_cast<FreeFrame*>(block + i * bytes);
    f->next = g_freeFrames[c];
    g_freeFrames[c] = f;
  }
  g_madeFrames[c] += count;
  return block;
}

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
  if (!frame) return;
  // Must be the same test as in operator new, or a heap frame would land in a pool list or a
  // pooled one be passed to the heap.
  if (size == 0 || size > kLargestPooled) {
    ::operator delete(frame);
    return;
  }
  auto* f = static_cast<FreeFrame*>(frame);
  const std::size_t c = SizeClass(size);
  f->next = g_freeFrames[c];
  g_freeFrames[c] = f;
}

RoutineRecord* Scheduler::Current() { return g_current; }

Scheduler::Scheduler(const Clock& clock) : clock_(clock) {}

Scheduler::~Scheduler() {
  // Each frame is destroyed once: a parent waiting in Run holds only an emptied Routine, because
  // Start released the child's handle.
  for (RoutineRecord* r : routines_)
    if (!r->dead && r->handle) r->handle.destroy();
}

size_t Scheduler::routineCount() const {
  size_t n = 0;
  for (auto* r : routines_) n += !r->dead;
  return n;
}

RoutineHandle Scheduler::Start(Component* owner, Routine routine, RoutineRecord* parent,
                               RoutineRecord** outRecord) {
  Routine::Handle h = routine.Release();
  if (!h) return {};
  if (spare_.empty()) {
    // Records come in blocks that grow with the number of routines, as frames do.
    const size_t count = std::max<size_t>(kFirstRecords, madeRecords_ / 2);
    blocks_.push_back(std::make_unique<RoutineRecord[]>(count));
    // Both lists get room for every record made so far, so moving records between them later needs
    // no allocation.
    spare_.reserve(madeRecords_ + count);
    routines_.reserve(madeRecords_ + count);
    for (size_t i = 0; i < count; ++i) spare_.push_back(&blocks_.back()[i]);
    madeRecords_ += count;
  }
  RoutineRecord* r = spare_.back();
  spare_.pop_back();
  *r = RoutineRecord{};
  // Ids are not reused though records are, so an old handle cannot stop the routine that now
  // occupies its record.
  r->id = nextId_++;
  r->owner = owner;
  r->handle = h;
  // These links must stand before Resume: awaiters find the record through the promise, and
  // stopping the parent during the child's first run must reach the child.
  h.promise().record = r;
  r->parent = parent;
  if (parent) parent->child = r;
  routines_.push_back(r);
  ++owner->routineCount_;
  if (outRecord) *outRecord = r;
  const RoutineHandle id{r->id};
  Resume(r);
  return id;
}

void Scheduler::Resume(RoutineRecord* r) {
  RoutineRecord* previous = g_current;
  g_current = r;
  r->running = true;
  r->wait = WaitKind::None;
  r->handle.resume();
  r->running = false;
  g_current = previous;
  // The final suspend keeps a finished frame alive, so done() and the stored error can still be
  // read here. A stop requested while the body ran is carried out now that it has suspended.
  if (r->handle.done()) {
    Finish(r);
  } else if (r->stopRequested) {
    Kill(r);
  }
}

void Scheduler::Finish(RoutineRecord* r) {
  if (auto error = r->handle.promise().error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      Log::Error("routine of ", r->owner->Type().name, " stopped by an error: ", e.what());
    } catch (...) {
      Log::Error("routine of ", r->owner->Type().name, " stopped by an unknown error");
    }
  }
  // Kept in a local, as the link is cut before Kill. An error ends only this routine: it is
  // logged, and a waiting parent goes on as after a normal end.
  RoutineRecord* parent = r->parent;
  r->parent = nullptr;
  Kill(r);
  if (parent && !parent->dead) {
    parent->child = nullptr;
    // A parent still marked running is inside Run::await_suspend, with the child having ended
    // during Start; that function continues it by returning false, so resuming it here would enter
    // it twice.
    if (!parent->running && parent->wait == WaitKind::Child) Resume(parent);
  }
}

// Ends the inner routine before the one waiting for it, cutting both links first so that the
// child's Kill does not reach back into this record.
void Scheduler::Kill(RoutineRecord* r) {
  if (r->dead) return;
  if (RoutineRecord* child = r->child) {
    r->child = nullptr;
    child->parent = nullptr;
    Kill(child);
  }
  if (r->running) {
    // It is executing further up the stack: destroy its frame once it suspends.
    r->stopRequested = true;
    return;
  }
  // Set before destroy(), which runs the destructors of the routine's locals: if one of them stops
  // this routine again, Kill returns at once.
  r->dead = true;
  r->handle.destroy();
  r->handle = {};
  --r->owner->routineCount_;
  if (r->parent) {
    r->parent->child = nullptr;
    r->parent = nullptr;
  }
  needsCompact_ = true;
}

void Scheduler::Stop(RoutineHandle handle) {
  if (!handle) return;
  for (RoutineRecord* r : routines_)
    if (r->id == handle.id) return Kill(r);
}

void Scheduler::StopAll(Component* owner) {
  if (owner->routineCount_ == 0) return;
  for (size_t i = 0; i < routines_.size(); ++i)
    if (routines_[i]->owner == owner && !routines_[i]->dead) Kill(routines_[i]);
}

void Scheduler::ResumeDue() {
  const bool outermost = !passRunning_;
  passRunning_ = true;
  // Routines started during the pass lie beyond n and are left for a later one. Access is by index
  // because Start may reallocate the vector.
  const size_t n = routines_.size();
  for (size_t i = 0; i < n; ++i) {
    RoutineRecord* r = routines_[i];
    if (r->dead || r->running) continue;
    bool due = false;
    switch (r->wait) {
      case WaitKind::GameTime:
        // Wait(0.5) at time 2.0 in frame 100 sets wakeAt 2.5 and readyFrame 101. The small
        // tolerance absorbs rounding in the summed time.
        due = clock_.frameCount >= r->readyFrame && clock_.time >= r->wakeAt - 1e-9;
        break;
      case WaitKind::RealTime:
        due = clock_.frameCount >= r->readyFrame && clock_.unscaledTime >= r->wakeAt - 1e-9;
        break;
      case WaitKind::Frame:
        due = clock_.frameCount >= r->readyFrame;
        break;
      case WaitKind::None:
      // Finish resumes a parent waiting for its child, so this pass leaves it alone.
      case WaitKind::Child:
        break;
    }
    if (due) Resume(r);
  }
  if (outermost) {
    passRunning_ = false;
    // Only the outermost pass with no routine on the stack may compact: it moves entries an outer
    // loop is indexing and frees records that a Resume further up still uses.
    if (needsCompact_ && !g_current) Compact();
  }
}

void Scheduler::Compact() {
  auto keep = std::partition(routines_.begin(), routines_.end(), [](RoutineRecord* r) { return !r->dead; });
  spare_.insert(spare_.end(), keep, routines_.end());
  routines_.erase(keep, routines_.end());
  needsCompact_ = false;
}

// ---- delayed calls ----

void Scheduler::Invoke(Component* owner, const OpInfo* op, float delay, float interval) {
  calls_.push_back(Call{nextSeq_++, owner, op, clock_.time + std::max(0.0f, delay), interval, 0, false});
}

void Scheduler::CancelInvoke(Component* owner, std::string_view op) {
  for (Call& c : calls_)
    if (!c.dead && c.owner == owner && (op.empty() || c.op->name == op)) {
      // Only marked, since an operation may cancel calls while RunDueCalls holds indices into
      // calls_.
      c.dead = true;
      callsDirty_ = true;
    }
}

bool Scheduler::IsInvoking(const Component* owner, std::string_view op) const {
  for (const Call& c : calls_)
    if (!c.dead && c.owner == owner && (op.empty() || c.op->name == op)) return true;
  return false;
}

void Scheduler::RunDueCalls() {
  dueScratch_.clear();
  // Indices are collected first, so calls added by the operations wait for a later pass. The
  // lastFrame test limits a repeating call to one run per frame.
  for (size_t i = 0; i < calls_.size(); ++i)
    if (!calls_[i].dead && calls_[i].due <= clock_.time + 1e-9 && calls_[i].lastFrame != clock_.frameCount)
      dueScratch_.push_back(i);
  std::sort(dueScratch_.begin(), dueScratch_.end(), [this](size_t a, size_t b) {
    return calls_[a].due != calls_[b].due ? calls_[a].due < calls_[b].due : calls_[a].seq < calls_[b].seq;
  });
  for (size_t i : dueScratch_) {
    Call& c = calls_[i];
    if (c.dead) continue;  // cancelled by an earlier call of this pass
    Component* owner = c.owner;
    const OpInfo* op = c.op;
    if (c.interval < 0) {
      c.dead = true;
      callsDirty_ = true;
    } else {
      // Advances from the due time, not from now, so lateness does not add up: due 1.0 with
      // interval 0.5, run at 1.02, is next due at 1.5. The minimum step keeps the due time moving
      // when the interval is 0.
      c.due += std::max(c.interval, 1e-4f);
      c.lastFrame = clock_.frameCount;
    }
    if (Trace::enabled())
      Trace::Emit("delayed call", {{"object", owner->gameObject().Path()}, {"operation", op->name}});
    op->invoke(owner, Arg{});  // may add or cancel calls: `c` is not used after this
  }
  if (callsDirty_) {
    std::erase_if(calls_, [](const Call& c) { return c.dead; });
    callsDirty_ = false;
  }
}

void Scheduler::ForgetOwner(Component* owner) {
  StopAll(owner);
  CancelInvoke(owner, {});
}

// ---- awaiters ----

void Wait::await_suspend(Routine::Handle h) const {
  RoutineRecord* r = h.promise().record;
  const Clock& clock = World::Current().clock();
  r->wait = WaitKind::GameTime;
  r->wakeAt = clock.time + seconds;
  // Even Wait(0) therefore lets a frame pass, so a loop around it cannot spin within one frame.
  r->readyFrame = clock.frameCount + 1;
}

void WaitRealtime::await_suspend(Routine::Handle h) const {
  RoutineRecord* r = h.promise().record;
  const Clock& clock = World::Current().clock();
  r->wait = WaitKind::RealTime;
  r->wakeAt = clock.unscaledTime + seconds;
  r->readyFrame = clock.frameCount + 1;
}

void NextFrame::await_suspend(Routine::Handle h) const {
  RoutineRecord* r = h.promise().record;
  r->wait = WaitKind::Frame;
  r->readyFrame = World::Current().clock().frameCount + 1;
}

bool Run::await_suspend(Routine::Handle h) {
  RoutineRecord* parent = h.promise().record;
  RoutineRecord* child = nullptr;
  parent->wait = WaitKind::Child;
  World::Current().scheduler().Start(parent->owner, std::move(inner), parent, &child);
  // A null child means Start was given an empty Routine. A dead one can still be read, as its
  // record is not recycled while a routine is on the stack.
  if (!child || child->dead) {
    parent->wait = WaitKind::None;
    return false;  // finished at once: go on without suspending
  }
  return true;
}

}  // namespace iron
