// The program's start-up order: every module's `prepare` runs on a thread of its own from the
// first moment, beside the earlier modules' starts, and a module's start waits for its own.
// Two modules of this test stand in for the window (an early, slow start) and for a module whose
// preparation is to be done by then (the store, the sound device).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "engine/app/app.h"

namespace iron {
namespace {

// A gate one thread opens and another waits at, for two seconds at most (a test never hangs).
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(2), [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// What the two modules saw in one run of the program.
struct StartRun {
  bool earlyFails = false;
  Gate latePreparing, earlyStarted;
  bool earlySawLatePreparing = false;
  std::string lateSawDataDir;
  bool latePrepareDone = false;  // written by the preparation's thread, read after its join
  bool lateStarted = false, lateStartSawItsPreparation = false;
};
StartRun* g_run = nullptr;

const bool registered = [] {
  // Slow like the window: waits until the later module's preparation is under way, then
  // changes the options, as a start may.
  RegisterAppModule({"early", 1, [](World&, AppOptions& options) {
                       g_run->earlySawLatePreparing = g_run->latePreparing.Wait();
                       options.dataDir = "changed by a start";
                       g_run->earlyStarted.Open();
                       return !g_run->earlyFails;
                     },
                     nullptr, nullptr, nullptr, nullptr, nullptr});
  RegisterAppModule({"late", 2,
                     [](World&, AppOptions&) {
                       g_run->lateStarted = true;
                       g_run->lateStartSawItsPreparation = g_run->latePrepareDone;
                       return true;
                     },
                     nullptr, nullptr, nullptr, nullptr,
                     [](const AppOptions& options) {
                       g_run->latePreparing.Open();
                       g_run->earlyStarted.Wait();
                       g_run->lateSawDataDir = options.dataDir;
                       std::this_thread::sleep_for(std::chrono::milliseconds(20));
                       g_run->latePrepareDone = true;
                     }});
  return true;
}();

AppOptions Options() {
  AppOptions o;
  o.headless = true;
  o.dataDir = "as parsed";
  return o;  // no start scene: the program stops (exit 2) once every module has started
}

TEST(AppStart, APreparationRunsBesideTheEarlierStartsAndIsDoneBeforeItsModulesStart) {
  StartRun run;
  g_run = &run;
  EXPECT_EQ(RunApp(Options()), 2);
  EXPECT_TRUE(run.earlySawLatePreparing);
  EXPECT_EQ(run.lateSawDataDir, "as parsed");  // its own copy, not the options a start changed
  ASSERT_TRUE(run.lateStarted);
  EXPECT_TRUE(run.lateStartSawItsPreparation);
  g_run = nullptr;
}

TEST(AppStart, AStartUpStoppedHalfWayLeavesNoPreparationRunning) {
  StartRun run;
  run.earlyFails = true;
  g_run = &run;
  EXPECT_EQ(RunApp(Options()), 1);
  EXPECT_FALSE(run.lateStarted);
  EXPECT_TRUE(run.latePrepareDone);  // joined before the program returned
  g_run = nullptr;
}

}  // namespace
}  // namespace iron
