// The soldier's movement primitives and commands: the next waypoint, the speed and its animation
// state, travel orders during a shot, turning, the model heading, follow / stay and the joke line.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/audio_source.h"
#include "tests/enemies/soldier/soldier_fixture.h"

namespace soldier_testing {
namespace {

class MotionTest : public SoldierTest {
 protected:
  // A quiet friendly soldier with the soldier model and its animator, routines off.
  AI* Still(const glm::vec3& at = {0, 0, 0}, float yaw = 0) {
    AI* ai = Soldier(at, yaw, [](AI& a) { a.factionNum = 1; }, true);
    Quiet(*ai);
    return ai;
  }
};

TEST_F(MotionTest, PickNextWaypointWalksTheRouteForthAndBack) {
  struct Case {
    int points, start;
    bool backwards;
    std::vector<int> expected;
  } cases[] = {
      {4, 3, false, {2, 1, 0, 1, 2, 3, 2}},
      {3, 0, false, {1, 2, 1, 0, 1, 2}},
      {2, 0, false, {1, 0, 1, 0}},
      {4, 1, true, {0, 1, 2, 3, 2}},
  };
  MakePlayer({40, 0, 40});
  Bake();
  AI* ai = Still();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points * 10 + c.start);
    std::vector<glm::vec3> at;
    for (int i = 0; i < c.points; ++i) at.push_back({float(i), 0, 5});
    WaypointGroup* route = Route(at);
    route->Collect();
    ai->waypointGroup = route;
    ai->countBackwards = c.backwards;
    int i = c.start;
    std::vector<int> got;
    for (size_t k = 0; k < c.expected.size(); ++k) {
      Transform* next = ai->PickNextWaypoint(i);
      ASSERT_NE(next, nullptr);
      for (int j = 0; j < c.points; ++j)
        if (route->wayPoints[size_t(j)].get() == next) i = j;
      got.push_back(i);
    }
    EXPECT_EQ(got, c.expected);
  }
  // Outside the route: none.
  EXPECT_EQ(ai->PickNextWaypoint(7), nullptr);
  EXPECT_EQ(ai->PickNextWaypoint(-1), nullptr);
}

TEST_F(MotionTest, TheSpeedShowsWalkAtWalkSpeedRunAboveItAndIdleWithoutAPath) {
  MakePlayer({40, 0, 40});
  Bake();
  AI* ai = Still();
  struct Case {
    float speed;
    int state;
    float step;
  } cases[] = {{1, 1, 1}, {6, 2, 1}, {0.5f, 1, 1}, {0, 0, -1}};
  ai->walkStepTime = 0.55f;
  ai->runStepTime = 0.32f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    ai->speedAmt = c.speed;
    ai->TravelToPoint({0, 0, 20});
    Frames(2);  // the path arrives a frame later
    ai->SetSpeed(c.speed);
    EXPECT_EQ(ai->AnimatorComponent->GetInteger("AnimState"), c.state);
    const float step = c.state == 1 ? ai->walkStepTime : c.state == 2 ? ai->runStepTime : -1.0f;
    EXPECT_FLOAT_EQ(ai->stepInterval, step);
  }
  ai->agent->ResetPath();
  Frames(1);
  ai->SetSpeed(6);
  EXPECT_EQ(ai->AnimatorComponent->GetInteger("AnimState"), 0);  // no path: idle
}

TEST_F(MotionTest, ATravelOrderDuringAShotChangesNothing) {
  MakePlayer({40, 0, 40});
  Bake();
  AI* ai = Still();
  ai->AnimatorComponent->SetInteger("AnimState", 3);
  ai->attackFinished = false;
  ai->speedAmt = 6;
  ai->TravelToPoint({0, 0, 20});
  Frames(3);
  EXPECT_NE(ai->agent->destination, glm::vec3(0, 0, 20));
  EXPECT_EQ(ai->AnimatorComponent->GetInteger("AnimState"), 3);
  EXPECT_LT(glm::length(ai->transform().position()), 0.05f);
}

TEST_F(MotionTest, TurningFacesThePointUprightAndEndsAtOnceWithNothingToTurnTo) {
  MakePlayer({40, 0, 40});
  Bake();
  AI* ai = Still();
  ai->StartRoutine(ai->RotateTowards({10, 0, 10}, 10, 2, false));
  EXPECT_TRUE(ai->turning);
  Seconds(1);
  const glm::vec3 f = ai->transform().forward();
  EXPECT_NEAR(glm::degrees(std::atan2(f.x, f.z)), 45.0f, 1.0f);
  EXPECT_NEAR(ai->transform().eulerAngles().x, 0.0f, 1e-3);  // upright
  Seconds(1.1f);
  EXPECT_FALSE(ai->turning);
  // A point straight along +Z (a zero x component) is turned to like any other...
  ai->StartRoutine(ai->RotateTowards({0, 0, 10}, 10, 2, false));
  Seconds(2.1f);
  EXPECT_NEAR(glm::degrees(std::atan2(ai->transform().forward().x, ai->transform().forward().z)), 0.0f, 1.0f);
  // ...but a point straight above gives nothing to turn to: the turn ends in its first step.
  ai->StartRoutine(ai->RotateTowards(ai->transform().position() + glm::vec3(0, 5, 0), 10, 2, false));
  EXPECT_FALSE(ai->turning);
  // cancelRotate ends a running turn at its next step.
  ai->StartRoutine(ai->RotateTowards({-10, 0, -3}, 1, 2, false));
  ai->GoToPosition({5, 0, 5}, false);
  Frames(1);
  EXPECT_FALSE(ai->turning);
  EXPECT_FALSE(ai->cancelRotate);
}

TEST_F(MotionTest, TheModelNodeTurnsAtMostOneHundredEightyDegreesASecond) {
  MakePlayer({40, 0, 40});
  Bake();
  GameObject* o = world.CreateObject("soldier");
  o->SetActive(false);
  GameObject* model = world.CreateObject("Model", &o->transform());
  o->AddComponent<NavMeshAgent>();
  auto* ai = o->AddComponent<AI>();
  ai->controllerSwitch = manager;
  ai->objectWithAnims = &model->transform();
  ai->idleYaw = 0;
  ai->movingYaw = 90;
  o->SetActive(true);
  Seconds(0.5f);  // spawned: the heading routine runs
  ai->GoToPosition({0, 0, 30}, true);  // it runs there: the model turns to its moving heading
  float previous = ai->yawAmt, largestStep = 0;
  for (int i = 0; i < 120; ++i) {
    Frames(1);
    largestStep = std::max(largestStep, std::abs(ai->yawAmt - previous));
    previous = ai->yawAmt;
  }
  EXPECT_FLOAT_EQ(ai->yawAmt, 90.0f);
  EXPECT_LE(largestStep, AI::kYawRate * kFrame + 1e-3f);
  EXPECT_GT(largestStep, 0.0f);
  const glm::vec3 f = model->transform().localRotation() * glm::vec3(0, 0, 1);
  EXPECT_NEAR(glm::degrees(std::atan2(f.x, f.z)), 90.0f, 0.1f);
}

TEST_F(MotionTest, FollowAndStayToggleAtMostTwiceASecondAndTheThirtyFourthRapidCommandJokes) {
  MakePlayer({40, 0, 40});
  Bake();
  AI* ai = Still({3, 0, 0});
  ai->followOnUse = true;
  ai->followFx1 = ai->followFx2 = "soldier_follow";
  ai->stayFx1 = ai->stayFx2 = "soldier_stay";
  ai->jokeFx = "soldier_joke";
  ai->CommandNPC();
  EXPECT_TRUE(ai->followPlayer);
  Seconds(0.3f);
  ai->CommandNPC();  // 0.3 s later: only counts toward the joke
  EXPECT_TRUE(ai->followPlayer);
  EXPECT_EQ(ai->jokeCount, 2);
  Seconds(0.3f);
  ai->transform().SetPosition({4, 0, 1});
  ai->CommandNPC();  // 0.6 s after the first toggle: stay, here
  EXPECT_FALSE(ai->followPlayer);
  EXPECT_LT(glm::distance(ai->startPosition, glm::vec3(4, 0, 1)), 0.01f);
  // Rapid commands: the 34th in a row plays the joke and starts the count over.
  Seconds(0.6f);
  ai->CommandNPC();
  EXPECT_EQ(ai->jokeCount, 0);  // a pause of 0.5 s or more resets it
  for (int i = 0; i < 34; ++i) {
    Frames(6);
    ai->CommandNPC();
  }
  EXPECT_EQ(ai->jokeCount, 0);
  EXPECT_EQ(ai->vocalFx->clip, "soldier_joke");
  EXPECT_NEAR(ai->jokePlaying, Now(), 1e-3);
}

TEST_F(MotionTest, CommandsAreIgnoredByHostileOrDeafSoldiers) {
  MakePlayer({40, 0, 40});
  Bake();
  AI* hostile = Still({3, 0, 0});
  hostile->factionNum = 2;
  hostile->followOnUse = true;
  hostile->jokeFx = "soldier_joke";
  hostile->CommandNPC();
  AI* deaf = Still({-3, 0, 0});
  deaf->followOnUse = false;
  deaf->CommandNPC();
  EXPECT_FALSE(hostile->followPlayer);
  EXPECT_EQ(hostile->jokeCount, 0);
  EXPECT_FALSE(deaf->followPlayer);
}

TEST_F(MotionTest, AStayCommandMakesANewPostTheGuardWalksBackTo) {
  MakePlayer({40, 0, 40});
  Bake();
  AI* ai = Soldier({0, 0, 0}, 0, [](AI& a) {
    a.factionNum = 1;
    a.followOnUse = true;
  });
  Seconds(1);
  ai->GoToPosition({10, 0, 0}, true);
  Seconds(5);
  EXPECT_LT(Flat(ai->transform().position(), {10, 0, 0}), ai->pickNextDestDist + 0.5f);
  ai->transform().SetPosition({10, 0, 8});  // moved away
  Seconds(1);
  ai->orderedMove = false;
  Seconds(12);
  EXPECT_LT(Flat(ai->transform().position(), {10, 0, 0}), ai->pickNextDestDist + 0.5f);
}

TEST_F(MotionTest, ASecondActivationAddsTwoMoreAudioSourcesAndStartsOver) {
  MakePlayer({40, 0, 40});
  Bake();
  AI* ai = Soldier({0, 0, 0});
  Seconds(0.5f);
  std::vector<AudioSource*> sources;
  ai->gameObject().GetComponents(sources);
  const size_t first = sources.size();
  ai->gameObject().SetActive(false);
  ai->gameObject().SetActive(true);
  sources.clear();
  ai->gameObject().GetComponents(sources);
  EXPECT_EQ(sources.size(), first + 2);
  const float before = ai->spawnTime;
  Seconds(0.3f);
  EXPECT_GT(ai->spawnTime, before);
}

}  // namespace
}  // namespace soldier_testing
