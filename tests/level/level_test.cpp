// GamHudController in a level scene built in code: level start, the spawn-point
// rule, the labels, kill accounting with the vehicle cap, the win sequence on game time (and
// what pausing or leaving does to it), the star rule, progress, lose, pause, home, restart, next
// and the last level.
#include <cmath>
#include <limits>

#include "tests/level/level_scene.h"

#include <functional>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/app_focus.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "kits/weapons/hold_fire.h"

namespace Robot::testing {
namespace {

using iron::Store;

// ---- level start ---------------------------------------------------------------------------

TEST_F(LevelTest, LevelOneStartsWithZeroOfEachTotalOnTheLabels) {
  // Builds and starts the level within the constructor, so the labels can be read with no frame
  // run. Level 1 has SpawnPointsOf(1) = 2 soldiers and no vehicle or drone quota.
  LevelScene s(1);
  EXPECT_EQ(s.soldierLabel->text, "0 / 2");
  EXPECT_EQ(s.carLabel->text, "0 / 0");
  EXPECT_EQ(s.droneLabel->text, "0 / 0");
  EXPECT_EQ(s.hud->Totalrobot, 2);
  // The count of enemies still to destroy is a static of the controller, so it outlives a scene.
  // Several tests below check that each level start sets it afresh.
  EXPECT_EQ(GamHudController::totallyenemy, 2);
}

TEST_F(LevelTest, LevelStartSetsTimeScaleOneAndPutsTheRobotOnTheStartPose) {
  // A previous scene may leave the game clock slowed or stopped, so the level starts here at half
  // speed and must bring the scale back to 1.
  LevelScene s(7, 0, true, /*timeScaleAtLoad=*/0.5f);
  EXPECT_EQ(iron::Time::timeScale(), 1.0f);
  EXPECT_EQ(s.hud->robot.get(), s.robot0) << "robot is the form manager's activePlayer";
  EXPECT_LT(glm::distance(s.robot0->transform().position(), StartPositionOf(7)), 1e-4f);
  // The vectors in LevelScene are indexed from 0, so level 7 is entry 6. Its start pose has a yaw
  // of 15 * 7 = 105 degrees, which the robot must take over along with the position.
  EXPECT_LT(iron::AngleBetween(s.robot0->transform().rotation(), s.starts[6]->rotation()), 0.01f);
  EXPECT_TRUE(s.starts[6]->gameObject().activeSelf()) << "the start pose object is activated";
  // Neighbouring entries are checked as well: only the selected level's start pose and enemy
  // container may be switched on, or soldiers and poses of other levels would show up in play.
  EXPECT_FALSE(s.starts[5]->gameObject().activeSelf());
  EXPECT_TRUE(s.containers[6]->gameObject().activeSelf());
  EXPECT_FALSE(s.containers[0]->gameObject().activeSelf());
  EXPECT_EQ(s.carLabel->text, "0 / 3");
  EXPECT_EQ(s.droneLabel->text, "0 / 3");
  // 8 soldiers + 3 vehicles + 3 drones = 14. A start that added to the static count would also
  // carry over whatever an earlier test left in it.
  EXPECT_EQ(GamHudController::totallyenemy, SpawnPointsOf(7) + 3 + 3) << "assigned, not added";
}

TEST_F(LevelTest, ASoldierIsCopiedAtEverySpawnPointAndPatrolsWhereThePointHasAChild) {
  LevelScene s(3);
  // The list is matched to the spawn points by index below, so the test relies on the soldiers
  // being found in the order in which they were copied.
  std::vector<weapons::Damage*> soldiers = s.Soldiers();
  ASSERT_EQ(static_cast<int>(soldiers.size()), SpawnPointsOf(3));
  s.Frames();  // the waypoint groups collect their points at their start step
  for (int i = 0; i < SpawnPointsOf(3); ++i) {
    SCOPED_TRACE(i);
    iron::GameObject& o = soldiers[i]->gameObject();
    EXPECT_EQ(o.transform().parent(), nullptr) << "at the top of the scene";
    EXPECT_LT(glm::distance(o.transform().position(), SpawnPositionOf(3, i)), 1e-4f);
    // The spawn points are turned by 45 degrees in BuildLevels, so a copy that took over its spawn
    // point's rotation would miss identity by far more than the tolerance.
    EXPECT_LT(iron::AngleBetween(o.transform().rotation(), glm::quat(1, 0, 0, 0)), 0.01f)
        << "identity rotation";
    AI* ai = o.GetComponent<AI>();
    iron::Transform* spawn = s.containers[2]->GetChild(i);
    // Level 3 has four spawn points, and the odd ones, 1 and 3, carry a route child. Copies made
    // there must patrol that route, while copies at 0 and 2 keep the template's hunting settings.
    if (spawn->childCount() > 0) {
      EXPECT_FALSE(ai->huntPlayer);
      EXPECT_TRUE(ai->walkOnPatrol);
      EXPECT_EQ(ai->waypointGroup.get(),
                spawn->GetChild(0)->gameObject().GetComponent<WaypointGroup>());
      ASSERT_EQ(ai->waypointGroup->wayPoints.size(), 3u);
      EXPECT_EQ(ai->waypointGroup->wayPoints[2]->gameObject().name(), "Point2") << "child order";
    } else {
      EXPECT_TRUE(ai->huntPlayer) << "the template's settings";
      EXPECT_FALSE(ai->walkOnPatrol);
      EXPECT_EQ(ai->waypointGroup, nullptr);
    }
  }
}

TEST_F(LevelTest, ALevelWithoutSpawnPointsCountsOnlyItsQuotas) {
  // The container of level 4 still exists but is empty, so the total comes from the quotas alone:
  // 2 vehicles + 3 drones = 5.
  LevelScene s(4, 0, /*withSpawnPoints=*/false);
  EXPECT_EQ(s.hud->Totalrobot, 0);
  EXPECT_EQ(s.soldierLabel->text, "0 / 0");
  EXPECT_EQ(GamHudController::totallyenemy, 2 + 3);
}

TEST_F(LevelTest, ALevelWithNothingToDestroyIsWonAtOnceAndTheLogNamesIt) {
  // The capture has to exist before the scene, because the controller starts, and logs, inside the
  // LevelScene constructor.
  iron::LogCapture log;
  LevelScene s(1, 0, /*withSpawnPoints=*/false);  // level 1 asks for no vehicles or drones
  // Holds before any frame has run: with a total of 0 no kill report will ever come, so the level
  // start itself has to begin the win.
  EXPECT_TRUE(s.hud->winSequenceStarted());
  EXPECT_EQ(log.Count("level 1: the layout has no soldier spawn points"), 1);
  // The win panel is due 4.5 s after the win begins, and 4.6 s leaves a few frames of margin.
  s.RealSeconds(4.6f);
  EXPECT_TRUE(s.winPanel->activeSelf());
  EXPECT_EQ(Utils::GetUnlockLevel(), 1);
}

// Counters for an enemy type with nothing to count are hidden; the others close up on the row's
// middle with the row's spacing, in its order.
TEST_F(LevelTest, TheHudShowsOnlyTheCountersWithSomethingToCount) {
  // The full row sits at -200, 0 and 200, which is a spacing of 200 around the middle 0. Two
  // counters shown therefore go to -100 and 100, and a single one to 0. The x of a hidden counter
  // is filled in as 0 and not read.
  struct Case {
    const char* name;
    int level;
    float stayChance;
    bool soldiers, vehicles, drones;
    float soldierX, vehicleX, droneX;  // of those shown
  } cases[] = {
      {"level 2: all three", 2, 1, true, true, true, -200, 0, 200},
      {"level 1: no vehicles, no drones", 1, 1, true, false, false, 0, 0, 0},
      {"level 9, every soldier left", 9, 0, false, true, true, 0, -100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    iron::Random::Seed(21);
    LevelScene s(c.level, 0, true, 1, c.stayChance);
    // Soldiers draw whether they stay only at their start step, so the row of the level 9 case is
    // final only after frames have run. With a chance of 0 its soldier counter has to disappear
    // after the level start.
    s.Frames(2);
    EXPECT_EQ(s.soldierBox->gameObject().activeSelf(), c.soldiers);
    EXPECT_EQ(s.carBox->gameObject().activeSelf(), c.vehicles);
    EXPECT_EQ(s.droneBox->gameObject().activeSelf(), c.drones);
    if (c.soldiers) EXPECT_EQ(s.soldierBox->anchoredPosition, glm::vec2(c.soldierX, 24));
    if (c.vehicles) EXPECT_EQ(s.carBox->anchoredPosition, glm::vec2(c.vehicleX, 24));
    if (c.drones) EXPECT_EQ(s.droneBox->anchoredPosition, glm::vec2(c.droneX, 24));
  }
}

TEST_F(LevelTest, TheLevelStartsOncePerLoadNotOnEveryActivation) {
  // Switching the controller off and on again must not run the level start a second time. That
  // would copy another soldier onto each spawn point, giving 6 instead of 3.
  LevelScene s(2);
  s.hud->gameObject().SetActive(false);
  s.hud->gameObject().SetActive(true);
  EXPECT_EQ(s.hud->Totalrobot, SpawnPointsOf(2));
  EXPECT_EQ(static_cast<int>(s.Soldiers().size()), SpawnPointsOf(2));
}

TEST_F(LevelTest, SoldiersThatLeaveByTheirRandomDrawAreNotCountedAndKillingThoseThatStayWins) {
  // The seed has to be set before the scene is built, so that the draws of the ten soldiers come
  // out the same on each run.
  iron::Random::Seed(21);
  LevelScene s(9, 0, true, 1, /*randomSpawnChance=*/0.5f);
  s.Frames(2);  // the soldiers' start steps: each draws whether it stays
  const int stayed = static_cast<int>(s.Soldiers().size());
  ASSERT_GT(stayed, 0);
  ASSERT_LT(stayed, SpawnPointsOf(9)) << "a seed with soldiers both staying and leaving";
  // The total and its label were set from all ten spawn points at level start, so each soldier
  // that leaves has to be taken off again. Otherwise the level could not be won by killing those
  // that stay.
  EXPECT_EQ(s.hud->Totalrobot, stayed);
  EXPECT_EQ(s.soldierLabel->text, "0 / " + std::to_string(stayed));
  EXPECT_EQ(GamHudController::totallyenemy, stayed + Utils::carkillcount[8] + Utils::Dronekillcount[8]);
  // Both quotas are met first (level 9 is entry 8), so the soldiers that stayed are all that is
  // left. The win must not have begun yet, and killing exactly those soldiers must begin it.
  for (int i = 0; i < Utils::carkillcount[8]; ++i) s.Report("car");
  for (int i = 0; i < Utils::Dronekillcount[8]; ++i) s.Report("drone");
  EXPECT_FALSE(s.hud->winSequenceStarted());
  s.KillAllSoldiers();
  EXPECT_EQ(s.soldierLabel->text, std::to_string(stayed) + " / " + std::to_string(stayed));
  EXPECT_TRUE(s.hud->winSequenceStarted());
  EXPECT_EQ(s.killsLabel->text, std::to_string(stayed + Utils::carkillcount[8] + Utils::Dronekillcount[8]));
}

TEST_F(LevelTest, ALevelWhoseSoldiersAllLeaveAndThatAsksForNothingElseIsWon) {
  iron::Random::Seed(21);
  // With a chance of 0 both soldiers leave, and level 1 has no quotas. The total reaches 0 without
  // a single kill report, and the win has to begin from the soldiers' leaving.
  LevelScene s(1, 0, true, 1, /*randomSpawnChance=*/0);
  s.Frames(2);
  EXPECT_TRUE(s.Soldiers().empty());
  EXPECT_EQ(s.hud->Totalrobot, 0);
  EXPECT_EQ(s.soldierLabel->text, "0 / 0");
  EXPECT_TRUE(s.hud->winSequenceStarted());
}

// ---- kills -----------------------------------------------------------------------------------

TEST_F(LevelTest, KillsAreCountedByTypeAndACarPastTheQuotaChangesNothing) {
  LevelScene s(2);  // 3 soldiers, V = 1, D = 2
  // The total starts at 3 + 1 + 2 = 6. The first car makes it 5, the surplus car and the unknown
  // names leave it at 5, the drone makes it 4 and the soldier 3, which is start - 3.
  const int start = GamHudController::totallyenemy;
  s.Report("car");
  EXPECT_EQ(s.carLabel->text, "1 / 1");
  EXPECT_EQ(GamHudController::totallyenemy, start - 1);
  s.Report("car");  // quota met
  EXPECT_EQ(s.carLabel->text, "1 / 1");
  EXPECT_EQ(s.hud->killedCar, 1);
  EXPECT_EQ(GamHudController::totallyenemy, start - 1);
  // The type must match exactly: "Car" differs in case and "robot " by its trailing space, so
  // neither counts as a kill.
  for (const char* other : {"Car", "tank", "", "robot "}) s.Report(other);
  EXPECT_EQ(GamHudController::totallyenemy, start - 1) << "other strings are ignored";
  s.Report("drone");
  EXPECT_EQ(s.droneLabel->text, "1 / 2");
  // Lets the soldiers go through their start step before one of them is hit.
  s.Frames();
  std::vector<weapons::Damage*> soldiers = s.Soldiers();
  soldiers[0]->gameObject().SendMessage("ApplyDamage", 100);
  EXPECT_EQ(s.soldierLabel->text, "1 / 3") << "through the soldier's own damage component";
  EXPECT_EQ(GamHudController::totallyenemy, start - 3);
}

TEST_F(LevelTest, SoldierAndDroneKillsBeyondTheirTotalsStillCount) {
  // Only vehicles are capped at their quota. The label of the other two types may show more kills
  // than the total, here 3 of 2 drones and 4 of 3 soldiers.
  LevelScene s(2);
  for (int i = 0; i < 3; ++i) s.Report("drone");
  EXPECT_EQ(s.droneLabel->text, "3 / 2");
  for (int i = 0; i < 4; ++i) s.Report("robot");
  EXPECT_EQ(s.soldierLabel->text, "4 / 3");
}

// ---- the win sequence --------------------------------------------------------------------------

TEST_F(LevelTest, KillingEverySoldierOfLevelOneWinsAndTheWinPanelComesFourAndAHalfSecondsLater) {
  Utils::SetGold(50);
  LevelScene s(1);
  s.Frames(10);
  s.KillAllSoldiers();
  // The start of the win on the game clock. The sequence below is timed from here, and the checks
  // up to the first UntilGameTime run in the same frame as the kill, so they see only what the
  // kill did directly.
  const double t0 = s.now();
  // At once: the whole win in the save (gold, progress, stars), the effect, the sound, the labels.
  EXPECT_EQ(Utils::GetGold(), 450);
  EXPECT_EQ(Utils::GetUnlockLevel(), 1);
  EXPECT_EQ(Utils::GetLevelStars(1), 3) << "no hit taken: health 0 rates 3";
  EXPECT_TRUE(s.hud->winSequenceStarted());
  EXPECT_TRUE(s.effect->activeSelf());
  EXPECT_FALSE(s.cameras->activeSelf());
  EXPECT_TRUE(s.gameplay->mute);
  EXPECT_EQ(s.gameEndAudio->oneShotCount(), 1);
  // The coins label shows the reward of this win, 400, while the total shows the balance: 50 saved
  // + 400 = 450.
  EXPECT_EQ(s.coinsLabel->text, "400");
  EXPECT_EQ(s.killsLabel->text, "2");
  EXPECT_EQ(s.totalCoinsLabel->text, "450");

  // Each step is bracketed by checks 0.05 s before and after it, which is three frames.
  // UntilGameTime stops within about half a frame of its target, so the brackets hold. The loading
  // panel is due at 3 s and the win panel at 4.5 s.
  s.UntilGameTime(t0 + 2.95);
  EXPECT_FALSE(s.loadingPanel->activeSelf());
  EXPECT_TRUE(s.player->activeSelf());
  s.UntilGameTime(t0 + 3.05);
  EXPECT_TRUE(s.loadingPanel->activeSelf());
  EXPECT_FALSE(s.player->activeSelf());
  EXPECT_FALSE(s.effect->activeSelf());

  s.UntilGameTime(t0 + 4.45);
  EXPECT_FALSE(s.winPanel->activeSelf());
  s.UntilGameTime(t0 + 4.55);
  EXPECT_TRUE(s.winPanel->activeSelf());
  EXPECT_EQ(s.starDisplay->starCount, 3);
  EXPECT_TRUE(s.nextButton->activeSelf());
  // Gives the stars time to appear one after another. The gold is then read again, because showing
  // the panel must not pay the reward a second time.
  s.RealSeconds(3);
  EXPECT_EQ(s.starDisplay->revealed(), 3) << "the star display reveals them once the panel shows";
  EXPECT_EQ(Utils::GetGold(), 450);
}

TEST_F(LevelTest, TheWinsGoldStopsAtTheLargestBalanceAndNeverWrapsToADebt) {
  struct Case {
    int32_t saved, after;
  } cases[] = {{2147483647, 2147483647}, {2147483647 - 399, 2147483647}, {2147483647 - 400, 2147483647},
               {2147483647 - 401, 2147483646}};
  // The reward is 400 and the largest int32 is 2147483647. A balance 399 below it would overshoot
  // by 1 and is held at the limit, one 400 below lands exactly on it, and one 401 below ends at
  // 2147483646, untouched by the limit.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    Utils::SetGold(c.saved);
    LevelScene s(1);
    s.Frames(10);
    s.KillAllSoldiers();
    EXPECT_EQ(Utils::GetGold(), c.after);
  }
}

TEST_F(LevelTest, APauseDuringTheWaitDelaysTheWinPanelByThePause) {
  LevelScene s(1);
  s.Frames();
  s.KillAllSoldiers();
  s.RealSeconds(1);
  s.hud->PauseBtnHandler();
  EXPECT_EQ(iron::Time::timeScale(), 0.0f);
  EXPECT_TRUE(s.pausePanel->activeSelf());
  EXPECT_FALSE(s.player->activeSelf());
  // Frames go on during the pause, but at a time scale of 0 the game clock stands still. A wait
  // measured in real time would be over before the check at 6.4 s.
  s.RealSeconds(2);
  s.hud->ResumeBtnHandler();
  EXPECT_EQ(iron::Time::timeScale(), 1.0f);
  EXPECT_FALSE(s.pausePanel->activeSelf());
  EXPECT_TRUE(s.player->activeSelf());
  s.RealSeconds(3.4f);  // 4.4 s of game time since the kill, 6.4 s of real time
  EXPECT_FALSE(s.winPanel->activeSelf());
  // Now 4.6 s of game time have passed since the kill, just beyond the 4.5 s the panel waits for.
  s.RealSeconds(0.2f);
  EXPECT_TRUE(s.winPanel->activeSelf());
}

TEST_F(LevelTest, GoingHomeBetweenTheWinningKillAndTheWinPanelKeepsTheGoldTheLevelAndItsStars) {
  // A health of 0.4 rates 2 stars, so the stars found at the end can be told from the 3 of an
  // unharmed play.
  LevelScene s(1, 0.4f);
  s.Frames();
  s.KillAllSoldiers();
  s.RealSeconds(3.5f);  // past OnLevelComplete, before DelayCallLevelCompleted
  s.hud->HomeBtnHandler();
  // The button only asks for the scene, and the change is carried out by the next frame.
  s.Frames();
  EXPECT_EQ(s.scenes.activeScene(), "main menu");
  // Runs far past the moment at which the win panel was due. A delayed step that outlived its
  // scene would have fired by now and could have changed the save.
  s.RealSeconds(5);
  EXPECT_EQ(Utils::GetGold(), 400);
  EXPECT_EQ(Utils::GetUnlockLevel(), 1);
  EXPECT_EQ(Utils::GetLevelStars(1), 2);
}

// The process killed between the winning kill and the win panel (as by the system, or a player
// swiping the game away): the save holds the opened level and its stars with the gold. The child
// plays and dies by SIGKILL; the parent reads its save.
TEST(LevelWinStored, AKillOfTheProcessBetweenTheWinningKillAndTheWinPanelKeepsLevelAndStars) {
  // This test does without the LevelTest fixture, since the save must be opened by the child alone
  // and read by the parent only after the child's death. It therefore makes and removes its own
  // folders.
  const fs::path save = MakeTempDir("killed-save"), content = MakeTempDir("killed-content");
  fs::create_directories(content / "scenes");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child's test assertions would not reach the parent, so it reports trouble by exit code: 3
  // if the save did not open, 4 if the win did not begin, 5 if it survived the signal. _exit
  // leaves without running the exit handlers copied from the parent.
  if (pid == 0) {
    iron::SetContentDir(content.string());
    if (iron::Store::Default().Open(save) != iron::Store::Backing::File) _exit(3);
    LevelScene s(3, 0.4f, /*withSpawnPoints=*/false);  // 2 vehicles, 3 drones; 2 stars
    for (int i = 0; i < Utils::carkillcount[2]; ++i) s.Report("car");
    for (int i = 0; i < Utils::Dronekillcount[2]; ++i) s.Report("drone");
    if (!s.hud->winSequenceStarted()) _exit(4);
    // One second is before the steps at 3 s and 4.5 s, so the level and stars found later can only
    // have been stored by the winning kill itself.
    s.RealSeconds(1);
    // In play this second is a second of the clock on the wall, ample for the store's writer to
    // commit what was set (it takes microseconds); here it takes a few, so wait for the writer.
    iron::Store::Default().Flush();
    // SIGKILL cannot be caught: no destructor runs and the store is not closed, so only what was
    // already written survives.
    raise(SIGKILL);
    _exit(5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // True only if a signal ended the child. Any of the _exit paths makes this fail, with the exit
  // code in the message.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << WEXITSTATUS(status);
  Store store;
  ASSERT_EQ(store.Open(save), Store::Backing::File);
  // The fallback of -1 is no value a win stores, so a missing key fails the check rather than
  // passing as 0.
  EXPECT_EQ(store.GetInt("Gold", -1), GamHudController::kWinGold);
  EXPECT_EQ(store.GetInt("level", -1), 3);
  EXPECT_EQ(store.GetInt("stars3", -1), 2);
  store.Close();
  std::error_code ec;
  fs::remove_all(save, ec);
  fs::remove_all(content, ec);
}

TEST_F(LevelTest, AKillAfterTheWinningOnePaysNoSecondRewardAndStartsNoSecondWin) {
  LevelScene s(2);
  s.Frames();
  s.KillAllSoldiers();
  // Level 2 needs 3 soldiers, 1 vehicle and 2 drones. After the soldiers, the car and the first
  // drone one enemy is left, so the second drone wins.
  s.Report("car");
  s.Report("drone");
  s.Report("drone");  // the winning kill
  ASSERT_TRUE(s.hud->winSequenceStarted());
  EXPECT_EQ(Utils::GetGold(), 400);
  s.RealSeconds(1);
  s.Report("drone");  // a further enemy: counted, no second win
  s.Report("robot");
  EXPECT_EQ(s.droneLabel->text, "3 / 2");
  EXPECT_EQ(Utils::GetGold(), 400);
  s.RealSeconds(4);
  EXPECT_TRUE(s.winPanel->activeSelf());
  // The panel is hidden by hand so that a second showing can be noticed. A win begun by the late
  // kills, 1 s after the first, would show it at about 5.5 s, and the frames below run until about
  // 11 s.
  s.winPanel->SetActive(false);
  s.RealSeconds(6);
  EXPECT_FALSE(s.winPanel->activeSelf()) << "no second DelayCallLevelCompleted";
  EXPECT_EQ(Utils::GetGold(), 400);
}

// ---- stars and progress ------------------------------------------------------------------------

TEST_F(LevelTest, TheStarRuleComparesPointFiveInSingleAndPointThreeFiveInDoublePrecision) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    float health;
    int stars;
  };
  // The bands are: 0.5 and above gives 3 stars, above 0.35 gives 2, and above 0 gives 1. Zero,
  // negative values and NaN give 3, zero being the health of a play without a hit. The nextafter
  // rows are the closest floats next to each limit, so a change of comparison or precision shows
  // up there.
  const Row rows[] = {
      {1.0f, 3},
      {0.5f, 3},
      {std::nextafter(0.5f, 0.0f), 2},
      {0.4f, 2},
      {std::nextafter(0.35f, 1.0f), 2},  // just above 0.35 in double: 2
      {0.35f, 1},  // the float nearest 0.35 lies just below it in double precision: 1
      {0.2f, 1},
      {0.005f, 1},
      {std::numeric_limits<float>::denorm_min(), 1},
      {0.0f, 3},
      {-0.002f, 3},
      {nan, 3},
  };
  // One scene serves all the rows, because RankDecider works from the health at the time of the
  // call.
  LevelScene s(1);
  for (const Row& r : rows) {
    s.hud->playerHealth = r.health;
    EXPECT_EQ(s.hud->RankDecider(), r.stars) << "health " << r.health;
  }
}

TEST_F(LevelTest, ProgressNeverGoesDownAndALevelKeepsItsBestStars) {
  struct Row {
    int level, storedProgress, storedStars;
    float health;
    int progressAfter, starsAfter;
  };
  const Row rows[] = {
      {3, 5, 3, 0.2f, 5, 3},  // lower level: progress stays, a worse replay keeps the 3 stars
      {5, 4, 1, 0.6f, 5, 3},  // higher level: progress moves on
      {6, 6, 2, 0.4f, 6, 2},  // the same level again
  };
  // Progress and stars each end as the larger of the stored and the new value. Level 5 at health
  // 0.6 rates 3 over a stored 1 and lifts progress from 4 to 5, while level 3 at 0.2 rates 1 and
  // changes neither.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.level);
    Utils::SetUnlockLevel(r.storedProgress);
    Utils::SetLevelStars(r.level, r.storedStars);
    // Without soldiers the two quotas alone decide the win, so the reports below are enough to
    // finish any of these levels.
    LevelScene s(r.level, r.health, /*withSpawnPoints=*/false);
    for (int i = 0; i < Utils::carkillcount[r.level - 1]; ++i) s.Report("car");
    for (int i = 0; i < Utils::Dronekillcount[r.level - 1]; ++i) s.Report("drone");
    ASSERT_TRUE(s.hud->winSequenceStarted());
    s.RealSeconds(4.6f);
    EXPECT_EQ(Utils::GetUnlockLevel(), r.progressAfter);
    EXPECT_EQ(Utils::GetLevelStars(r.level), r.starsAfter);
  }
}

TEST_F(LevelTest, HealthWrittenByTheFormManagerRatesThePlay) {
  LevelScene s(1);
  s.manager->healthValue = 0.41f;
  // Each hit takes 0.005 off the form manager's health, so 0.41 goes to 0.405 and then 0.40. The
  // manager passes the value on to the controller, which rates it 2 stars.
  for (int i = 0; i < 2; ++i) s.manager->gameObject().SendMessage("Onhit");
  EXPECT_FLOAT_EQ(s.hud->playerHealth, 0.40f);
  EXPECT_EQ(s.hud->RankDecider(), 2);
}

// ---- lose, pause, leaving ----------------------------------------------------------------------

TEST_F(LevelTest, AHitWithNoHealthLeftEndsTheLevelUnderTheLosePanel) {
  LevelScene s(1);
  // The level is lost by a hit that finds no health left, not by the one that uses it up. 0.008
  // falls to 0.003 and then to -0.002, and only the third hit fails the level.
  s.manager->healthValue = 0.008f;
  s.manager->gameObject().SendMessage("Onhit");
  s.manager->gameObject().SendMessage("Onhit");  // 0.003 -> -0.002: still a hit, no failure
  EXPECT_FALSE(s.losePanel->activeSelf());
  EXPECT_FALSE(weapons::HoldFire::active());
  EXPECT_TRUE(s.manager->hurtAnimation->activeSelf());
  s.manager->gameObject().SendMessage("Onhit");
  EXPECT_TRUE(s.losePanel->activeSelf());
  EXPECT_TRUE(s.hud->levelLost());
  EXPECT_TRUE(weapons::HoldFire::active()) << "the enemies stand down";
  EXPECT_EQ(iron::Time::timeScale(), 0.0f) << "the scene holds still under the panel";
  EXPECT_FALSE(s.manager->hurtAnimation->activeSelf());
  s.hud->OnLevelFailed();  // again: same effect
  EXPECT_TRUE(s.losePanel->activeSelf());
  // These kills would bring the count of level 1 to zero, which in a running level begins the win
  // and pays the gold.
  s.KillAllSoldiers();
  EXPECT_FALSE(s.hud->winSequenceStarted()) << "a lost level is over: no win, no gold";
  EXPECT_EQ(Utils::GetGold(), 0);
  // The lose panel stopped the clock, so restarting has to set the scale back to 1 or the new play
  // would stand still.
  s.hud->RestartBtnHandler();
  EXPECT_EQ(iron::Time::timeScale(), 1.0f);
}

TEST_F(LevelTest, TheEnemiesStandDownOnceTheLevelIsWonAndAWonLevelIsNeverLost) {
  LevelScene s(1);
  s.Frames();
  s.KillAllSoldiers();
  EXPECT_TRUE(weapons::HoldFire::active());
  // With no health left, a hit would lose a level in play, as the test above shows. Once the win
  // has begun it must neither show the lose panel nor stop the clock, on which the win sequence
  // runs.
  s.manager->healthValue = 0;
  s.manager->gameObject().SendMessage("Onhit");
  EXPECT_FALSE(s.losePanel->activeSelf());
  EXPECT_EQ(iron::Time::timeScale(), 1.0f);
}

TEST_F(LevelTest, TheOrderToHoldFireEndsWithTheLevel) {
  {
    // The inner scope ends the level while the order is still in force, so that the controller's
    // removal has to lift it.
    LevelScene s(1);
    s.hud->OnLevelFailed();
    EXPECT_TRUE(weapons::HoldFire::active());
  }
  EXPECT_FALSE(weapons::HoldFire::active()) << "the menus and the next level start clear";
  // The order is kept outside any one level. A level start has to clear it too, or the enemies of
  // the new level would never fire.
  weapons::HoldFire::Set(true);  // left by a level whose controller never went
  LevelScene next(2);
  EXPECT_FALSE(weapons::HoldFire::active());
}

TEST_F(LevelTest, LosingTheWindowsFocusPausesALevelInPlayAndResumeGoesOn) {
  LevelScene s(1);
  s.Frames(10);
  // Raise reaches the controller at once, so the pause is checked without running a frame.
  iron::AppFocus::Lost.Raise();
  EXPECT_EQ(iron::Time::timeScale(), 0.0f);
  EXPECT_TRUE(s.pausePanel->activeSelf());
  EXPECT_FALSE(s.player->activeSelf());
  iron::AppFocus::Lost.Raise();  // looking away again while paused changes nothing
  // A single resume is enough although the focus was lost twice, so pauses do not add up.
  s.hud->ResumeBtnHandler();
  EXPECT_EQ(iron::Time::timeScale(), 1.0f);
  EXPECT_FALSE(s.pausePanel->activeSelf());
  EXPECT_TRUE(s.player->activeSelf());
}

TEST_F(LevelTest, LosingTheFocusLeavesAWonLostOrLeavingLevelAsItIs) {
  struct Case {
    const char* name;
    std::function<void(LevelScene&)> make;
  } cases[] = {
      {"lose panel shown", [](LevelScene& s) { s.hud->OnLevelFailed(); }},
      {"win sequence running", [](LevelScene& s) { s.KillAllSoldiers(); }},
      {"loading the next scene", [](LevelScene& s) { s.loadingPanel->SetActive(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scene for each case, because the states exclude one another. Its start also sets the
    // time scale back to 1 after the lose case has left it at 0.
    LevelScene s(1);
    s.Frames(10);
    c.make(s);
    // Remembered rather than written as a number, since a lost level stands at 0 while a won one
    // goes on at 1. Losing the focus must keep either.
    const float scale = iron::Time::timeScale();
    iron::AppFocus::Lost.Raise();
    EXPECT_FALSE(s.pausePanel->activeSelf());
    EXPECT_EQ(iron::Time::timeScale(), scale);
  }
}

TEST_F(LevelTest, ALevelControllerGoneNoLongerHearsTheFocusEvent) {
  { LevelScene s(1); }
  // The event outlives any scene. A handler left behind would be called on a destroyed controller
  // the next time the window loses the focus.
  EXPECT_EQ(iron::AppFocus::Lost.Count(), 0);
}

TEST_F(LevelTest, RestartPlaysTheSameLevelAgainAtNormalSpeed) {
  LevelScene s(4);
  s.hud->PauseBtnHandler();
  s.hud->RestartBtnHandler();
  EXPECT_EQ(iron::Time::timeScale(), 1.0f);
  s.Frames();
  EXPECT_EQ(s.scenes.activeScene(), "GamePlay");
  // The scene built in code is called "GamePlay" too, so the name alone proves no reload. "City"
  // exists only in the content folder's GamePlay.json.
  EXPECT_EQ(s.world.FindByPath("City") != nullptr, true);
  EXPECT_EQ(Utils::selectedlevel, 4);
}

TEST_F(LevelTest, HomeLeavesTheTimeScaleAlone) {
  LevelScene s(4);
  // Pausing first puts the scale at 0, so the check at the end can tell a scale left alone from
  // one set to 1.
  s.hud->PauseBtnHandler();
  s.hud->HomeBtnHandler();
  s.Frames();
  EXPECT_EQ(s.scenes.activeScene(), "main menu");
  EXPECT_EQ(iron::Time::timeScale(), 0.0f) << "the main menu resets it when it starts";
}

TEST_F(LevelTest, NextLoadsTheFollowingLevelBehindTheLoadingBar) {
  LevelScene s(6);
  s.hud->playerHealth = 0.6f;
  // Both end panels are put up, a state that play does not reach, so that one call shows that Next
  // closes either of them.
  s.hud->OnLevelFailed();
  s.winPanel->SetActive(true);
  // A marker value: if the bar still holds it after the call, the loading did not touch the bar.
  s.filler->fillAmount = 0.77f;
  s.hud->NextBtnHandler();
  EXPECT_EQ(Utils::selectedlevel, 7);
  EXPECT_FALSE(s.winPanel->activeSelf());
  EXPECT_FALSE(s.losePanel->activeSelf());
  EXPECT_TRUE(s.loadingPanel1->activeSelf());
  EXPECT_NE(s.filler->fillAmount, 0.77f) << "the bar shows the load's progress";
  s.Frames();
  EXPECT_EQ(s.scenes.activeScene(), "GamePlay");
  EXPECT_NE(s.world.FindByPath("City"), nullptr);
}

TEST_F(LevelTest, TheLastLevelsWinPanelOffersNoNext) {
  {
    // Level 20 is entry 19 of the quota tables. The inner scope removes this scene before the next
    // one is built, as both use the same static level and enemy count.
    LevelScene s(20, 0, /*withSpawnPoints=*/false);
    for (int i = 0; i < Utils::carkillcount[19]; ++i) s.Report("car");
    for (int i = 0; i < Utils::Dronekillcount[19]; ++i) s.Report("drone");
    s.RealSeconds(4.6f);
    ASSERT_TRUE(s.winPanel->activeSelf());
    EXPECT_FALSE(s.nextButton->activeSelf());
    s.hud->NextBtnHandler();  // even if something calls it: there is no level 21
    EXPECT_EQ(Utils::selectedlevel, 20);
    EXPECT_FALSE(s.loadingPanel1->activeSelf());
  }
  // The counterpart: level 19 still has a level after it, so the same steps must leave the Next
  // button showing.
  LevelScene s(19, 0, /*withSpawnPoints=*/false);
  for (int i = 0; i < Utils::carkillcount[18]; ++i) s.Report("car");
  for (int i = 0; i < Utils::Dronekillcount[18]; ++i) s.Report("drone");
  s.RealSeconds(4.6f);
  EXPECT_TRUE(s.nextButton->activeSelf());
}

}  // namespace
}  // namespace Robot::testing
