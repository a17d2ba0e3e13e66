// The soldier's behaviour routines on a real mesh and a real Bullet world: spawning (and failing
// to), guarding, patrolling forth and back, engaging, the shot sequence's timing, and what happens
// when the route, the target, the weapon or the mesh is not what the routines expect.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "tests/enemies/soldier/soldier_fixture.h"

namespace soldier_testing {
namespace {

class RoutinesTest : public SoldierTest {
 protected:
  // The waypoint indices a patrol heads for, in order, without repeats.
  std::vector<int> Visits(AI& ai, WaypointGroup& route, float seconds) {
    std::vector<int> seen;
    for (int i = 0; i < int(seconds * 60); ++i) {
      Frames(1);
      int k = -1;
      for (size_t j = 0; j < route.wayPoints.size(); ++j)
        if (route.wayPoints[j].get() == ai.curWayPoint.get()) k = int(j);
      if (seen.empty() || seen.back() != k) seen.push_back(k);
    }
    return seen;
  }
};

TEST_F(RoutinesTest, ASoldierOffTheMeshSaysSoOnceAndNeverMovesHearsOrShoots) {
  MakePlayer({0, 0, 8});
  Bake();
  LogCapture log;
  AI* ai = Soldier({0, 6, 0});  // 6 m above the yard: nothing of the mesh within reach
  Seconds(4);
  EXPECT_EQ(log.Count("NPC can't find Navmesh"), 1);
  EXPECT_TRUE(ai->stranded());
  EXPECT_FALSE(ai->heardPlayer);
  EXPECT_EQ(ai->weapon->shotsFired, 0);
  EXPECT_NEAR(ai->transform().position().y, 6.0f, 1e-3);
}

// Windowed play bakes the mesh while the first frames are drawn: soldiers made meanwhile stand
// idle where they are, say nothing, and set off once the mesh is there.
TEST_F(RoutinesTest, SoldiersSpawnedWhileTheMeshBakesStandIdleQuietlyAndSetOffWhenItComes) {
  MakePlayer({0, 0, 40});
  NavBakeSettings settings;
  settings.threads = 1;
  settings.cellSize = 0.2f;  // a finer bake, so that it outlasts the spawn by many frames
  nav.bakeInBackground = true;
  ASSERT_EQ(nav.Build(settings).source, NavSystem::BuildReport::Source::Baking);
  LogCapture log;
  AI* hunter = Soldier({0, 0, -40}, 0, [](AI& a) { a.huntPlayer = true; }, true);
  AI* guard = Soldier({10, 0, -30}, 0, [](AI&) {}, true);
  const glm::vec3 hunterAt = hunter->transform().position(), guardAt = guard->transform().position();
  int waited = 0;  // frames past the spawn delay while the mesh was not there yet
  for (int frame = 0; frame < 10000 && nav.baking(); ++frame) {
    world.Frame(kFrame);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Now() < AI::kSpawnDelay + kFrame || !nav.baking()) continue;
    ++waited;
    ASSERT_FALSE(hunter->stranded());
    ASSERT_FALSE(guard->stranded());
    ASSERT_EQ(hunter->transform().position(), hunterAt);
    ASSERT_EQ(guard->transform().position(), guardAt);
    ASSERT_EQ(hunter->AnimatorComponent->GetInteger("AnimState"), 0);
  }
  ASSERT_FALSE(nav.baking());
  ASSERT_GE(waited, 10) << "the bake ended before the soldiers could wait for it";
  ASSERT_TRUE(NavMesh::hasMesh());

  Seconds(2);
  EXPECT_FALSE(hunter->stranded());
  EXPECT_FALSE(guard->stranded());
  EXPECT_TRUE(hunter->agent->isOnNavMesh());
  EXPECT_LT(Flat(hunter->transform().position(), robot->transform().position()),
            Flat(hunterAt, robot->transform().position()) - 8.0f)
      << "the hunter runs to the player once the mesh is there";
  EXPECT_EQ(hunter->factionNum, 2);
  EXPECT_EQ(log.Count("NPC can't find Navmesh"), 0);
  for (const LogCapture::Entry& e : log.entries())
    EXPECT_LT(int(e.level), int(LogLevel::Warning)) << e.text;
}

TEST_F(RoutinesTest, AHuntingSoldierTurnsHostileRangesTheWholeLevelAndRunsToThePlayer) {
  MakePlayer({0, 0, 40});
  Bake();
  AI* ai = Soldier({0, 0, -40}, 0, [](AI& a) {
    a.factionNum = 1;
    a.huntPlayer = true;
  });
  Seconds(0.5f);
  EXPECT_EQ(ai->factionNum, 2);
  EXPECT_FLOAT_EQ(ai->attackRange, AI::kHuntRange);
  EXPECT_FLOAT_EQ(ai->attackRangeAmt, 30.0f);  // only guard and patrol passes recompute it
  EXPECT_EQ(ai->target.get(), &robot->transform());
  const float before = Flat(ai->transform().position(), robot->transform().position());
  Seconds(2);
  const float after = Flat(ai->transform().position(), robot->transform().position());
  EXPECT_LT(after, before - 8.0f);  // running at 6 m/s, not walking
}

TEST_F(RoutinesTest, AGuardThatHearsThePlayerRunsInStopsWithinShootRangeFacesItAndFires) {
  MakePlayer({0, 0, -28});
  Bake();
  AI* ai = Soldier({0, 0, 0}, 0, [](AI& a) { a.shotDuration = 100; });  // one shot, then a long pause
  std::vector<float> shotAt;
  float attackStarted = -1;
  int lastShots = 0;
  for (int i = 0; i < 8 * 60; ++i) {
    Frames(1);
    if (!ai->attackFinished && attackStarted < 0) attackStarted = Now();
    if (ai->weapon->shotsFired != lastShots) {
      lastShots = ai->weapon->shotsFired;
      shotAt.push_back(Now());
    }
  }
  ASSERT_EQ(shotAt.size(), 1u);
  EXPECT_TRUE(ai->heardPlayer);
  const float d = Flat(ai->transform().position(), robot->transform().position());
  EXPECT_LE(d, 15.0f);
  EXPECT_GT(d, 12.5f);
  // The shot leaves delayShootTime after the "Attack" trigger, facing the robot within 3 degrees.
  EXPECT_NEAR(shotAt[0] - attackStarted, ai->delayShootTime, 1.5f * kFrame);
  glm::vec3 to = robot->transform().position() - ai->transform().position();
  to.y = 0;
  const float angle = glm::degrees(std::acos(glm::dot(glm::normalize(to), ai->transform().forward())));
  EXPECT_LT(angle, ai->shootAngle);
  EXPECT_EQ(ai->weapon->playerHits, 1);
  EXPECT_NEAR(ai->attackTime, shotAt[0] + AI::kAttackingFor, 1.5f * kFrame);
}

TEST_F(RoutinesTest, TheShotSequenceEndsBetweenDelayAndDelayPlusThreeQuartersAfterTheShot) {
  MakePlayer({0, 0, 10});
  Bake();
  AI* ai = Soldier({0, 0, 0});
  Seconds(2);
  for (int round = 0; round < 3; ++round) {
    // Wait for a shot, then for the sequence to end.
    int shots = ai->weapon->shotsFired;
    int guard = 0;
    while (ai->weapon->shotsFired == shots && ++guard < 600) Frames(1);
    const float shot = Now();
    while (!ai->attackFinished && ++guard < 1200) Frames(1);
    const float pause = Now() - shot;
    EXPECT_GE(pause, ai->delayShootTime - kFrame);
    EXPECT_LE(pause, ai->delayShootTime + 0.75f + 2 * kFrame);
  }
}

TEST_F(RoutinesTest, ATargetAtExactlyShootRangeIsFacedButNotShot) {
  MakePlayer({0, 0, 15});
  Bake();
  AI* ai = Soldier({0, 0, 0}, 0, [](AI& a) { a.runSpeed = 0; });  // it cannot close in
  Seconds(4);
  EXPECT_TRUE(ai->targetVisible);
  EXPECT_EQ(ai->weapon->shotsFired, 0);
  robot->transform().SetPosition({0, 0, 14.5f});
  Seconds(2);
  EXPECT_GE(ai->weapon->shotsFired, 1);
}

TEST_F(RoutinesTest, ASoldierBehindABuildingDoesNotShoot) {
  MakePlayer({0, 0, 12});
  Building(0, 6, {12, 10, 2});
  Bake();
  AI* ai = Soldier({0, 0, 0}, 0, [](AI& a) { a.runSpeed = 0; });  // heard, but held in place
  Seconds(5);
  EXPECT_TRUE(ai->heardPlayer);
  EXPECT_FALSE(ai->targetVisible);
  EXPECT_EQ(ai->weapon->shotsFired, 0);
}

TEST_F(RoutinesTest, ALostPlayerIsSearchedForSixSecondsThenTheGuardWalksBackToItsPost) {
  MakePlayer({0, 0, 25});
  Building(0, 40, {30, 10, 4});
  Bake();
  AI* ai = Soldier({0, 0, 0});
  Seconds(2.5f);
  ASSERT_TRUE(ai->heardPlayer);
  robot->transform().SetPosition({0, 0, 48});  // behind the building, out of hearing range
  Seconds(8);
  EXPECT_FALSE(ai->heardPlayer);
  EXPECT_FALSE(ai->target);
  Seconds(25);
  EXPECT_LT(Flat(ai->transform().position(), {0, 0, 0}), ai->pickNextDestDist + 0.5f);
}

TEST_F(RoutinesTest, APatrolWalksItsRouteForthAndBackWithoutRepeatingTheEnds) {
  MakePlayer({45, 0, 45});
  Bake();
  WaypointGroup* route = Route({{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}});
  AI* ai = Soldier({-10, 0, -20}, 0, [&](AI& a) {
    a.factionNum = 1;  // nothing to hear
    a.waypointGroup = route;
    a.walkSpeed = 4;   // quicker rounds
  });
  const std::vector<int> seen = Visits(*ai, *route, 40);
  ASSERT_GE(seen.size(), 7u);
  const std::vector<int> expected = {-1, 0, 1, 2, 1, 0, 1};  // -1: not spawned yet
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), seen.begin()));
}

TEST_F(RoutinesTest, RoutesThatCannotBeWalkedEndAsAGuardOnThePost) {
  struct Case {
    const char* name;
    std::vector<glm::vec3> points;
    int firstWaypoint;
    bool patrolOnce;
    glm::vec3 post;  // where it ends up guarding
    bool warns;
  } cases[] = {
      {"a route of one point", {{8, 0, 0}}, 1, false, {8, 0, 0}, false},
      {"an empty route", {}, 1, false, {0, 0, 0}, true},
      {"a first waypoint past the end", {{8, 0, 0}, {8, 0, 8}}, 5, false, {0, 0, 0}, true},
      {"patrol once, two points", {{8, 0, 0}, {8, 0, 8}}, 1, true, {8, 0, 8}, false},
  };
  MakePlayer({45, 0, 45});
  Bake();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    WaypointGroup* route = Route(c.points);
    AI* ai = Soldier({0, 0, 0}, 0, [&](AI& a) {
      a.factionNum = 1;
      a.waypointGroup = route;
      a.firstWaypoint = c.firstWaypoint;
      a.patrolOnce = c.patrolOnce;
      a.walkSpeed = 4;
    });
    Seconds(12);
    EXPECT_FALSE(ai->stranded());
    EXPECT_LT(Flat(ai->startPosition, c.post), 0.01f);
    EXPECT_LT(Flat(ai->transform().position(), c.post), ai->pickNextDestDist + 0.5f);
    EXPECT_EQ(log.Contains("stands guard"), c.warns);
    const int passes = ai->behaviourPasses();
    Seconds(1);
    EXPECT_GT(ai->behaviourPasses(), passes);  // still guarding, not stopped dead
    Destroy(&ai->gameObject());
    Destroy(&route->gameObject());
    Frames(1);
  }
}

TEST_F(RoutinesTest, ATargetDestroyedMidAttackEndsTheAttackWithoutAShotAtNothing) {
  MakePlayer({45, 0, 45});
  Bake();
  AI* enemy = Soldier({0, 0, 10}, 180, [](AI& a) { a.factionNum = 1; });
  AI* ai = Soldier({0, 0, 0}, 0, [&](AI& a) { a.factionNum = 1; });
  Seconds(2);
  ai->target = &enemy->transform();
  ai->TargetAIComponent = enemy;
  ai->targetEyeHeight = 1;
  int guard = 0;
  while (ai->attackFinished && ++guard < 600) Frames(1);  // the shot sequence has begun
  ASSERT_FALSE(ai->attackFinished);
  const int shots = ai->weapon->shotsFired;
  Destroy(&enemy->gameObject());
  Seconds(2);
  EXPECT_EQ(ai->weapon->shotsFired, shots);
  EXPECT_FALSE(ai->target);
  EXPECT_TRUE(ai->attackFinished);
  EXPECT_FALSE(ai->heardPlayer);
}

TEST_F(RoutinesTest, WithoutAWeaponTheShotSequenceStillEnds) {
  MakePlayer({0, 0, 10});
  Bake();
  AI* ai = Soldier({0, 0, 0});
  Destroy(ai->weapon.get());
  Frames(1);
  ai->weapon = nullptr;
  Seconds(3);
  int finishedAgain = 0;
  bool was = ai->attackFinished;
  for (int i = 0; i < 240; ++i) {
    Frames(1);
    if (!was && ai->attackFinished) ++finishedAgain;
    was = ai->attackFinished;
  }
  EXPECT_GE(finishedAgain, 1);
}

TEST_F(RoutinesTest, ASoldierPushedOffTheMeshFindsItAgainAndGoesOn) {
  MakePlayer({-45, 0, -45});
  Bake();
  AI* ai = Soldier({45, 0, 0}, 0, [](AI& a) { a.factionNum = 1; });
  Seconds(1);
  ai->transform().SetPosition({52.5f, 0, 0});  // shoved over the yard's edge, off the mesh
  Frames(2);
  EXPECT_FALSE(ai->agent->isOnNavMesh());
  Seconds(1);
  EXPECT_TRUE(ai->agent->isOnNavMesh());
  EXPECT_LE(ai->transform().position().x, 50.0f);  // back on the yard
  Seconds(8);
  EXPECT_LT(Flat(ai->transform().position(), {45, 0, 0}), ai->pickNextDestDist + 0.5f);  // and at its post
}

TEST_F(RoutinesTest, SoldiersWalkAroundBuildingsNeverThroughThem) {
  MakePlayer({0, 0, 20});
  Building(0, 0, {20, 10, 6});
  Bake();
  AI* ai = Soldier({0, 0, -20}, 0, [](AI& a) { a.huntPlayer = true; });
  bool inside = false;
  for (int i = 0; i < 15 * 60; ++i) {
    Frames(1);
    const glm::vec3 p = ai->transform().position();
    inside = inside || (std::abs(p.x) < 10 && std::abs(p.z) < 3);
  }
  EXPECT_FALSE(inside);
  EXPECT_LT(Flat(ai->transform().position(), robot->transform().position()), 15.5f);
}

}  // namespace
}  // namespace soldier_testing
