// Routines and delayed calls on the game clock.
#include <gtest/gtest.h>

#include "engine/core/scheduler.h"
#include "engine/core/world.h"

namespace iron::test {
namespace {

// Runs coroutines and named delayed calls on a component and checks when they resume, judged by
// game time and not real time. Host's routines write to a log, and the fixture's Run turns seconds
// into whole frames of this length. StartRoutine runs a routine straight to its first wait, and
// later frames resume it through the world's scheduler. The tests also stop routines and calls in
// different ways and check that nothing stays behind in the scheduler.
constexpr float kFrame = 1.0f / 60.0f;

class Host : public Component {
  IRON_COMPONENT(Host)
 public:
  std::vector<std::string> log;
  int fills = 0;
  // Stamps the text with game time in hundredths of a second, rounded, so 0.5 s reads "@50" even
  // if the summed frame times are slightly off.
  void Say(const std::string& s) { log.push_back(s + "@" + std::to_string(int(Time::time() * 100 + 0.5))); }

  // The text is taken by value because the coroutine keeps its own copy across the wait; a
  // reference to the caller's temporary would dangle by the time Say runs.
  Routine WaitThenSay(float seconds, std::string what) {
    co_await Wait(seconds);
    Say(what);
  }
  Routine Frames(int n, std::string tag) {
    for (int i = 0; i < n; ++i) {
      log.push_back(tag + std::to_string(i));
      co_await NextFrame();
    }
  }
  Routine Outer() {
    Say("outer begins");
    co_await Run(WaitThenSay(0.5f, "inner done"));
    Say("outer ends");
  }
  // The co_return makes this a coroutine although it never waits, which covers an inner routine
  // that finishes before its caller could suspend.
  Routine Instant() {
    log.push_back("instant");
    co_return;
  }
  Routine OuterOfInstant() {
    co_await Run(Instant());
    log.push_back("after instant");
  }
  // Never ends by itself, so it can only disappear by being stopped or by losing its owner.
  Routine Forever() {
    for (;;) {
      co_await Wait(0.1f);
      log.push_back("tick");
    }
  }
  void HideHurtbar() { Say("HideHurtbar"); }
  void Fillbar() {
    ++fills;
    Say("Fillbar");
  }
};

IRON_REGISTER(Host) {
  t.Op<&Host::HideHurtbar>("HideHurtbar");
  t.Op<&Host::Fillbar>("Fillbar");
}

struct RoutineTest : ::testing::Test {
  World world;
  // Members are initialised in the order they are declared, so world must stay above host.
  Host* host = world.CreateObject("H")->AddComponent<Host>();
  void Run(float seconds) {
    // The added half rounds to the nearest frame count: 0.35 s is 21 frames, even if the division
    // gives slightly less than 21.
    const int frames = static_cast<int>(seconds / kFrame + 0.5f);
    for (int i = 0; i < frames; ++i) world.Frame(kFrame);
  }
};

TEST_F(RoutineTest, WaitCountsGameTimeAtEveryTimeScale) {
  struct Case {
    float scale;
    float realSeconds;
    bool done;
  };
  // At half speed, 1.9 s of real time is 0.95 s of game time, short of the 1 s wait, and 2.1 s is
  // 1.05 s, past it. At scale 0 the wait never ends.
  for (const Case c : {Case{1, 0.9f, false}, Case{1, 1.05f, true}, Case{0.5f, 1.9f, false}, Case{0.5f, 2.1f, true},
                       Case{0, 5, false}}) {
    World w;
    Host* h = w.CreateObject("H")->AddComponent<Host>();
    w.clock().timeScale = c.scale;
    h->StartRoutine(h->WaitThenSay(1.0f, "done"));
    const int frames = static_cast<int>(c.realSeconds / kFrame + 0.5f);
    for (int i = 0; i < frames; ++i) w.Frame(kFrame);
    EXPECT_EQ(h->log.size(), c.done ? 1u : 0u) << "scale " << c.scale << " after " << c.realSeconds << " s";
  }
}

TEST_F(RoutineTest, StartedRoutineRunsAtOnceToItsFirstWaitThenOncePerFrame) {
  host->StartRoutine(host->Frames(3, "a"));
  EXPECT_EQ(host->log, (std::vector<std::string>{"a0"}));
  world.Frame(kFrame);
  world.Frame(kFrame);
  EXPECT_EQ(host->log, (std::vector<std::string>{"a0", "a1", "a2"}));
}

TEST_F(RoutineTest, RoutinesResumeInTheOrderTheyWereStarted) {
  host->StartRoutine(host->Frames(2, "x"));
  host->StartRoutine(host->Frames(2, "y"));
  world.Frame(kFrame);
  EXPECT_EQ(host->log, (std::vector<std::string>{"x0", "y0", "x1", "y1"}));
}

TEST_F(RoutineTest, RunWaitsForTheInnerRoutine) {
  host->StartRoutine(host->Outer());
  Run(1.0f);
  // Both stamps read 50, so the outer routine resumes as soon as the inner one ends.
  EXPECT_EQ(host->log, (std::vector<std::string>{"outer begins@0", "inner done@50", "outer ends@50"}));
  host->log.clear();
  host->StartRoutine(host->OuterOfInstant());
  // No frame has run since StartRoutine, so a routine that never waits lets its caller carry on
  // within the same call.
  EXPECT_EQ(host->log, (std::vector<std::string>{"instant", "after instant"}));
}

TEST_F(RoutineTest, StoppingByHandleByOwnerAndByDeactivation) {
  RoutineHandle h = host->StartRoutine(host->Forever());
  Run(0.35f);
  const size_t ticks = host->log.size();
  // Waits of 0.1 s give ticks near 0.1, 0.2 and 0.3 s; the fourth would come after the 0.35 s that
  // have passed.
  EXPECT_EQ(ticks, 3u);
  host->StopRoutine(h);
  Run(0.5f);
  EXPECT_EQ(host->log.size(), ticks);

  host->StartRoutine(host->Forever());
  host->StartRoutine(host->Outer());
  host->StopAllRoutines();
  Run(1.0f);
  // Outer logs its first line inside StartRoutine, before it can be stopped, while Forever waits
  // before its first tick. That makes exactly one new entry.
  EXPECT_EQ(host->log.size(), ticks + 1) << "only 'outer begins' ran";
  EXPECT_EQ(world.scheduler().routineCount(), 0u);

  host->StartRoutine(host->Forever());
  // No frame runs between switching off and on, so the routine must be dropped by the deactivation
  // itself and must not come back with the activation.
  host->gameObject().SetActive(false);
  host->gameObject().SetActive(true);
  Run(0.5f);
  EXPECT_EQ(host->log.size(), ticks + 1) << "deactivation stops every routine of the object";
}

TEST_F(RoutineTest, StoppingTheWaitingRoutineStopsTheInnerOne) {
  RoutineHandle h = host->StartRoutine(host->Outer());
  // The handle belongs to the outer routine, but the inner one is holding the wait; both must go
  // for the count to reach zero.
  host->StopRoutine(h);
  Run(1.0f);
  EXPECT_EQ(host->log, (std::vector<std::string>{"outer begins@0"}));
  EXPECT_EQ(world.scheduler().routineCount(), 0u);
}

TEST_F(RoutineTest, ARoutineMayStopAllRoutinesOfItsOwnerFromInside) {
  struct SelfStopper : Component {
    IRON_COMPONENT(SelfStopper)
   public:
    int after = 0;
    Routine Go() {
      co_await NextFrame();
      // The routine is still executing when it stops itself, so its frame must stay alive until
      // the next co_await suspends it. It is never resumed from there, and after stays 0.
      StopAllRoutines();
      co_await NextFrame();
      ++after;
    }
  };
  auto* s = world.CreateObject("S")->AddComponent<SelfStopper>();
  s->StartRoutine(s->Go());
  Run(0.2f);
  EXPECT_EQ(s->after, 0);
  EXPECT_EQ(world.scheduler().routineCount(), 0u);
}

TEST_F(RoutineTest, DelayedCallRunsOnceAfterItsDelay) {
  host->Invoke("HideHurtbar", 0.5f);
  Run(0.45f);
  EXPECT_TRUE(host->log.empty());
  EXPECT_TRUE(host->IsInvoking("HideHurtbar"));
  // Together the two runs make 27 + 6 = 33 frames, or 0.55 s, just past the delay of 0.5 s.
  Run(0.1f);
  EXPECT_EQ(host->log, (std::vector<std::string>{"HideHurtbar@50"}));
  Run(1.0f);
  EXPECT_EQ(host->log.size(), 1u);
  EXPECT_FALSE(host->IsInvoking());
}

TEST_F(RoutineTest, RepeatingCallStartsAtOnceAndRepeatsUntilCancelled) {
  host->InvokeRepeating("Fillbar", 0.0f, 0.5f);
  world.Frame(kFrame);
  EXPECT_EQ(host->fills, 1);
  // This brings the total to 73 frames, about 1.22 s, which takes in the calls at 0, 0.5 and 1.0 s
  // but not the one at 1.5 s.
  Run(1.2f);
  EXPECT_EQ(host->fills, 3) << "at 0, 0.5 and 1.0 s";
  host->CancelInvoke("Fillbar");
  Run(1.0f);
  EXPECT_EQ(host->fills, 3);
}

TEST_F(RoutineTest, DelayedCallsFollowTheTimeScale) {
  world.clock().timeScale = 0.5f;
  host->Invoke("HideHurtbar", 0.5f);
  // At half speed this is 0.45 s of game time, short of the delay; the further 0.2 s below bring
  // it to 0.55 s.
  Run(0.9f);
  EXPECT_TRUE(host->log.empty());
  Run(0.2f);
  EXPECT_EQ(host->log.size(), 1u);
  world.clock().timeScale = 0;
  host->Invoke("HideHurtbar", 0.1f);
  Run(2.0f);
  EXPECT_EQ(host->log.size(), 1u) << "paused game time runs no delayed call";
}

TEST_F(RoutineTest, DestroyedOwnerLosesItsRoutinesAndCalls) {
  host->StartRoutine(host->Forever());
  host->Invoke("HideHurtbar", 0.2f);
  world.Destroy(&host->gameObject());
  world.Frame(kFrame);
  Run(1.0f);  // would crash if anything still pointed at the host
  EXPECT_EQ(world.scheduler().routineCount(), 0u);
}

TEST_F(RoutineTest, UnknownOperationIsReportedNotCalled) {
  LogCapture log;
  host->Invoke("NoSuchThing", 0.1f);
  // The unknown name is reported by Invoke itself, before any frame runs, and nothing is left
  // waiting.
  EXPECT_TRUE(log.Contains("no operation 'NoSuchThing'"));
  EXPECT_FALSE(host->IsInvoking());
}

}  // namespace
}  // namespace iron::test
