// The soldier's perception test: hearing, sight, the layers that block it, the behind rule, the
// lost target and the soldier heard firing — driven by hand on a soldier whose routines are off.
#include "engine/physics/physics.h"
#include "tests/enemies/soldier/soldier_fixture.h"

namespace soldier_testing {
namespace {

class PerceptionTest : public SoldierTest {};

// Soldier at the origin facing +Z; the robot somewhere; maybe a wall in between.
struct HearCase {
  const char* name;
  int faction;
  glm::vec3 robotAt;
  bool wallBetween;
  bool heard;
};

TEST_F(PerceptionTest, HearingTakesTheRobotWithinListenRangeThroughWallsAndBehindTheBack) {
  const HearCase cases[] = {
      {"29 ahead", 2, {0, 0, 29}, false, true},
      {"31 ahead", 2, {0, 0, 31}, false, false},
      {"29 behind, through a wall", 2, {0, 0, -29}, true, true},
      {"29 to the side", 2, {29, 0, 0}, false, true},
      {"friendly, 1 away", 1, {0, 0, 1}, false, false},
      {"friendly, 20 ahead", 1, {0, 0, 20}, false, false},
  };
  MakePlayer({0, 0, 60});
  Box("wall", {0, 2, -10}, {20, 4, 1});
  Bake();
  for (const HearCase& c : cases) {
    SCOPED_TRACE(c.name);
    AI* ai = Soldier({0, 0, 0}, 0, [&](AI& a) { a.factionNum = c.faction; });
    Quiet(*ai);
    robot->transform().SetPosition(c.robotAt);
    Frames(1);
    ai->CanSeeTarget();
    EXPECT_EQ(ai->heardPlayer, c.heard);
    EXPECT_EQ(ai->target == &robot->transform(), c.heard);
    EXPECT_EQ(ai->pursueTarget, c.heard);
    EXPECT_FALSE(ai->targetVisible);  // hearing alone never makes the target visible
    if (c.heard) {
      EXPECT_NEAR(ai->timeout, Now() + AI::kSearchSeconds, 1e-3);
      EXPECT_FLOAT_EQ(ai->targetEyeHeight, kRobotEye);
    }
    Destroy(&ai->gameObject());
    Frames(1);
  }
}

TEST_F(PerceptionTest, NothingIsPerceivedDuringTheFirstSecondAfterSpawning) {
  MakePlayer({0, 0, 10});
  Bake();
  AI* ai = Soldier({0, 0, 0});
  Seconds(AI::kSpawnDelay + 0.1f);  // spawned, still warming up
  ai->StopAllRoutines();
  ai->targetVisible = true;  // whatever it was stays
  ai->CanSeeTarget();
  EXPECT_FALSE(ai->heardPlayer);
  EXPECT_FALSE(ai->target);
  EXPECT_TRUE(ai->targetVisible);
}

TEST_F(PerceptionTest, APlayerWithinTwoUnitsIsTakenEvenFromAnotherTarget) {
  MakePlayer({0, 0, 1.5f});
  Bake();
  AI* other = Soldier({10, 0, 10}, 0, [](AI& a) { a.factionNum = 3; });
  AI* ai = Soldier({0, 0, 0});
  Quiet(*ai);
  other->StopAllRoutines();
  ai->heardPlayer = true;  // heard before: the hearing branch is done
  ai->target = &other->transform();
  ai->TargetAIComponent = other;
  ai->CanSeeTarget();
  EXPECT_EQ(ai->target.get(), &robot->transform());
}

// Sight: the target is the robot already; the soldier stands at the origin facing +Z.
struct SightCase {
  const char* name;
  glm::vec3 robotAt;
  int obstacleLayer;     // -1: none
  glm::vec3 obstacleAt;  // centre of a 4 × 8 × 1 panel facing the soldier
  bool heard;            // heardPlayer already set
  bool visible;
};

TEST_F(PerceptionTest, SightNeedsRangeFacingAndNoObstacleOfTheSearchLayers) {
  const SightCase cases[] = {
      {"open, ahead", {0, 0, 20}, -1, {}, false, true},
      {"beyond the sight range", {0, 0, 33}, -1, {}, false, false},
      {"behind, not heard", {0, 0, -20}, -1, {}, false, false},
      {"well off to the side (110 deg)", {18.8f, 0, -6.8f}, -1, {}, false, true},
      {"behind, but heard", {0, 0, -20}, -1, {}, true, true},
      {"a wall of layer 0 between", {0, 0, 20}, 0, {0, 4, 10}, false, false},
      {"a wall of layer 10 between", {0, 0, 20}, 10, {0, 4, 10}, false, false},
      {"a wall of layer 13 between", {0, 0, 20}, 13, {0, 4, 10}, false, false},
      {"a pane of layer 5 (not searched) between", {0, 0, 20}, 5, {0, 4, 10}, false, true},
      {"a wall behind the robot", {0, 0, 20}, 0, {0, 4, 26}, false, true},
  };
  MakePlayer({0, 0, 60});
  Bake();
  for (const SightCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* panel = c.obstacleLayer >= 0 ? Box("panel", c.obstacleAt, {4, 8, 1}, c.obstacleLayer) : nullptr;
    AI* ai = Soldier({0, 0, 0});
    Quiet(*ai);
    robot->transform().SetPosition(c.robotAt);
    Frames(1);
    ai->target = &robot->transform();
    ai->targetEyeHeight = 2.0f;
    ai->heardPlayer = c.heard;
    ai->listenRange = 0;  // sight alone
    ai->timeout = 0;
    ai->CanSeeTarget();
    EXPECT_EQ(ai->targetVisible, c.visible);
    EXPECT_EQ(ai->sightBlocked, !c.visible);
    if (c.visible) { EXPECT_TRUE(ai->pursueTarget); }
    Destroy(&ai->gameObject());
    if (panel) Destroy(panel);
    Frames(1);
  }
}

// The sight line looks past the soldier's own parts (a rifle, a hand in front of its eye), but
// another soldier in the line blocks it like a wall, wherever it stands before the target.
TEST_F(PerceptionTest, SightLooksPastTheSoldiersOwnBodyButNotPastAnotherSoldier) {
  struct Case {
    const char* name;
    int ownParts;           // boxes on the soldier, one after another along its sight line
    float otherSoldierAt;   // [m] ahead on the line; 0: none
    bool visible;
  };
  const Case cases[] = {
      {"nothing between", 0, 0, true},
      {"its rifle in front of its eye", 1, 0, true},
      {"rifle, hand and sleeve in front of its eye", 3, 0, true},
      {"another soldier halfway", 0, 10, false},
      {"its rifle, then another soldier close in front", 1, 2, false},
      {"past two own parts, another soldier near the robot", 2, 17, false},
  };
  MakePlayer({0, 0, 60});
  Bake();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AI* ai = Soldier({0, 0, 0});
    Quiet(*ai);
    for (int i = 0; i < c.ownParts; ++i) {
      GameObject* part = world.CreateObject("part", &ai->transform());
      part->transform().SetLocalPosition({0, 1.03f, 0.5f + 0.3f * i});
      part->AddComponent<BoxCollider>()->SetSize({0.2f, 0.2f, 0.2f});
    }
    AI* other = c.otherSoldierAt > 0 ? Soldier({0, 0, c.otherSoldierAt}) : nullptr;
    if (other) Quiet(*other);
    robot->transform().SetPosition({0, 0, 20});
    Frames(1);
    ai->target = &robot->transform();
    ai->targetEyeHeight = 2.0f;
    ai->listenRange = 0;
    ai->timeout = 0;
    ai->CanSeeTarget();
    EXPECT_EQ(ai->targetVisible, c.visible);
    EXPECT_EQ(ai->sightBlocked, !c.visible);
    ASSERT_FALSE(ai->hits.empty());
    EXPECT_EQ(int(ai->hits.size()), c.ownParts + 1) << "own parts, then what decided";
    for (size_t i = 1; i < ai->hits.size(); ++i) EXPECT_GT(ai->hits[i].distance, ai->hits[i - 1].distance);
    Destroy(&ai->gameObject());
    if (other) Destroy(&other->gameObject());
    Frames(1);
  }
}

TEST_F(PerceptionTest, AnInactiveTargetIsDroppedButNotWhileThePlayerTransforms) {
  MakePlayer({0, 0, 10});
  Bake();
  AI* ai = Soldier({0, 0, 0});
  Quiet(*ai);
  ai->target = &robot->transform();
  ai->targetVisible = true;
  robot->SetActive(false);
  manager->isswith = true;
  ai->CanSeeTarget();
  EXPECT_EQ(ai->target.get(), &robot->transform());  // kept while the transformation runs
  manager->isswith = false;
  ai->CanSeeTarget();
  EXPECT_FALSE(ai->target);
  EXPECT_FALSE(ai->targetVisible);
}

TEST_F(PerceptionTest, AHiddenSoldierTargetThatFiredLatelyIsHeard) {
  MakePlayer({0, 0, 90});
  Building(0, 10, {10, 8, 2});
  Bake();
  AI* enemy = Soldier({0, 0, 20}, 180, [](AI& a) { a.factionNum = 3; });
  AI* ai = Soldier({0, 0, 0});
  Quiet(*ai);
  enemy->StopAllRoutines();
  ai->target = &enemy->transform();
  ai->TargetAIComponent = enemy;
  ai->targetEyeHeight = 1.0f;
  ai->heardPlayer = true;  // keeps the hearing branch out of it
  enemy->attackTime = Now() + 1.5f;  // it fired half a second ago
  ai->CanSeeTarget();
  EXPECT_FALSE(ai->targetVisible);
  EXPECT_TRUE(ai->heardTarget);
  EXPECT_NEAR(ai->timeout, Now() + AI::kSearchSeconds, 1e-3);
  // A brain switched off no longer counts: the target is dropped.
  enemy->SetEnabled(false);
  ai->CanSeeTarget();
  EXPECT_FALSE(ai->target);
  EXPECT_FALSE(ai->TargetAIComponent);
}

TEST_F(PerceptionTest, ChangeFactionClearsTheTargetAndKeepsTheSoldierTarget) {
  MakePlayer({0, 0, 10});
  Bake();
  AI* enemy = Soldier({5, 0, 5});
  AI* ai = Soldier({0, 0, 0});
  ai->target = &enemy->transform();
  ai->TargetAIComponent = enemy;
  ai->ChangeFaction(1);
  EXPECT_FALSE(ai->target);
  EXPECT_EQ(ai->TargetAIComponent.get(), enemy);
  EXPECT_EQ(ai->factionNum, 1);
}

}  // namespace
}  // namespace soldier_testing
