// The player form manager in a small scene: set-up, the six transformations
// through their transition objects, requests during a transformation, hits and the lose panel,
// the popup, and unsubscription from the static events on destroy.
#include <cmath>

#include "tests/player/player_fixture.h"

namespace player_testing {
namespace {

// The game's numbers, written here as the game writes them (not taken from the class).
constexpr float kFlyingHeight = 71.93604f;
constexpr float kCarLift = 2.0f;
constexpr float kFormLift = 0.7f;
constexpr float kHit = 0.005f;

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

using ManagerTest = PlayerTest;

// ---- set-up -----------------------------------------------------------------------------------

TEST_F(ManagerTest, SetUpPicksTheRobotByParityAndTheCarByIndexAndTheLevelStartsThatRobot) {
  struct Case {
    int selectedRobot, selectedCar, model;
  } cases[] = {{0, 0, 0}, {1, 2, 1}, {2, 1, 0}, {3, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("robot " + std::to_string(c.selectedRobot) + " car " + std::to_string(c.selectedCar));
    world.UnloadScene();
    Build(c.selectedRobot, c.selectedCar);
    EXPECT_EQ(manager->Robot.get(), robot[c.model]);
    EXPECT_EQ(manager->RobotIndex, c.model);
    EXPECT_EQ(manager->Car.get(), car[c.selectedCar]);
    EXPECT_EQ(manager->FlyingCar.get(), flyingCar[c.selectedCar]);
    EXPECT_EQ(manager->activePlayer.get(), &robot[c.model]->transform());
    EXPECT_EQ(manager->currPlayrState, PlayerStates::Robot);
    EXPECT_FLOAT_EQ(manager->targeteye, 2.0f);
    EXPECT_FALSE(manager->isswith);
    EXPECT_TRUE(ControllerSwitchManager::canfireMissile);
    for (GameObject* f : AllForms()) EXPECT_EQ(f->activeSelf(), f == robot[c.model]) << f->name();
    // The level controller ran after the set-up: it took that robot to the level's start pose.
    EXPECT_EQ(hud->robot.get(), robot[c.model]);
    ExpectNear(robot[c.model]->transform().position(), kStartPosition, "start position");
    EXPECT_NEAR(robot[c.model]->transform().eulerAngles().y, kStartYaw, 1e-3f);
  }
}

TEST_F(ManagerTest, ASavedCarTheSceneLacksFallsBackToCarZeroWithOneLogLine) {
  for (const int saved : {kCarCount, 7, -1}) {
    SCOPED_TRACE("saved car " + std::to_string(saved));
    world.UnloadScene();
    LogCapture log;
    Build(0, saved);
    EXPECT_EQ(manager->Car.get(), car[0]);
    EXPECT_EQ(manager->FlyingCar.get(), flyingCar[0]);
    Play("RobotToCar");
    EXPECT_TRUE(car[0]->activeSelf());
    EXPECT_EQ(log.Count("is not among this scene's cars; using car 0"), 1);
  }
}

// ---- the six transformations ------------------------------------------------------------------

enum class FormKind { Robot, Car, FlyingCar, Dragon };
enum class Height { CarLift, FormLift, Flying };

struct SwitchCase {
  const char* name;
  const char* prepare;  // request played to the end first, to be in the starting form ("" none)
  const char* request;
  const char* code;
  Ref<GameObject> ControllerSwitchManager::*group;
  bool byCar;  // transition column is the car index (else 0)
  FormKind from, to;
  PlayerStates state;  // currPlayrState the request sets
  Height height;
  float targeteye;
};

const SwitchCase kSwitches[] = {
    {"RobotToCar", "", "RobotToCar", "RC", &ControllerSwitchManager::RC, true, FormKind::Robot, FormKind::Car,
     PlayerStates::Car, Height::CarLift, 2.656f},
    {"CarToRobot", "RobotToCar", "CarToRobot", "CR", &ControllerSwitchManager::CR, true, FormKind::Car,
     FormKind::Robot, PlayerStates::Robot, Height::FormLift, 4.268f},
    {"RobotToFlyingCar", "", "RobotToFlyingCar", "RF", &ControllerSwitchManager::RF, true, FormKind::Robot,
     FormKind::FlyingCar, PlayerStates::FlyingCar, Height::Flying, 2.656f},
    {"FlyingCarToRobot", "RobotToFlyingCar", "FlyingCarToRobot", "FR", &ControllerSwitchManager::FR, true,
     FormKind::FlyingCar, FormKind::Robot, PlayerStates::FlyingCar, Height::Flying, 4.268f},
    {"RobotToDragon", "", "RobotToDragon", "RD", &ControllerSwitchManager::RD, false, FormKind::Robot,
     FormKind::Dragon, PlayerStates::Dragon, Height::FormLift, 2.9048f},
    {"DragonToRobot", "RobotToDragon", "DragonToRobot", "DR", &ControllerSwitchManager::DR, false,
     FormKind::Dragon, FormKind::Robot, PlayerStates::Robot, Height::FormLift, 4.268f},
};

class SwitchTest : public PlayerTest, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  // Robot 3 and car 2: row 1, column 2 of every car-dependent group.
  static constexpr int kSelectedRobot = 3, kModel = 1, kSelectedCar = 2;

  GameObject* FormOf(FormKind k) {
    switch (k) {
      case FormKind::Robot: return robot[kModel];
      case FormKind::Car: return car[kSelectedCar];
      case FormKind::FlyingCar: return flyingCar[kSelectedCar];
      case FormKind::Dragon: return dragon;
    }
    return nullptr;
  }
  GameObject* CamOf(FormKind k) {
    GameObject* cams[] = {robotCam, carCam, flyingCam, dragonCam};
    return cams[static_cast<int>(k)];
  }
  GameObject* PanelOf(FormKind k) { return panels[static_cast<int>(k)].object; }
};

TEST_P(SwitchTest, TheNewFormTakesTheOldOnesPlaceOnlyWhenTheAnimationReportsItsCode) {
  const SwitchCase& c = GetParam();
  Build(kSelectedRobot, kSelectedCar);
  if (*c.prepare) Play(c.prepare);
  GameObject* from = FormOf(c.from);
  GameObject* to = FormOf(c.to);
  ASSERT_TRUE(from->activeSelf());
  ASSERT_EQ(manager->activePlayer.get(), &from->transform());

  // The old form has moved about since it was formed: somewhere low, turned.
  const glm::vec3 p{-7.5f, 3.25f, 41.0f};
  from->transform().SetPosition(p);
  from->transform().SetEulerAngles({0, 123.0f, 0});
  const glm::vec3 forward = from->transform().forward();

  struct Seen {
    Transform* activePlayer;
    float targeteye;
    bool isswith;
  };
  std::vector<Seen> seen;
  manager->OnChangePlayer.Add([&] { seen.push_back({manager->activePlayer.get(), manager->targeteye, manager->isswith}); });
  const float eyeBefore = manager->targeteye;

  Request(c.request);

  // Phase one: the transition object stands where the old form stood, facing its way.
  GameObject* transition = TransitionObject(c.group, kModel, c.byCar ? kSelectedCar : 0);
  EXPECT_TRUE(transition->activeSelf());
  ExpectNear(transition->transform().position(), p, "transition position");
  EXPECT_LT(AngleBetween(transition->transform().rotation(), from->transform().rotation()), 1e-2f);
  EXPECT_EQ(transition->GetComponent<TransformationHandler>()->player.get(), &from->transform());
  EXPECT_FALSE(from->activeSelf());
  EXPECT_FALSE(to->activeSelf());
  EXPECT_EQ(manager->currPlayrState, c.state);
  EXPECT_TRUE(manager->isswith);
  EXPECT_EQ(manager->activePlayer.get(), &from->transform());  // still the form being left
  for (const Panel& panel : panels) EXPECT_FALSE(panel.object->activeSelf()) << panel.object->name();
  // Only that one transition object of the scene plays.
  std::vector<TransformationHandler*> handlers;
  world.FindObjectsOfType(handlers);
  ASSERT_EQ(handlers.size(), 1u);

  // The code adds no delay of its own, and nothing happens before the animation's end.
  Seconds(kClipLength - 0.1f);
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(to->activeSelf());
  EXPECT_TRUE(CamOf(c.from)->activeSelf());
  EXPECT_FLOAT_EQ(manager->targeteye, eyeBefore);

  Seconds(0.2f);

  // Phase two: announced once, with the new body and aim height already in place.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].activePlayer, &to->transform());
  EXPECT_FLOAT_EQ(seen[0].targeteye, c.targeteye);
  EXPECT_TRUE(seen[0].isswith);
  EXPECT_FALSE(manager->isswith);
  EXPECT_EQ(manager->activePlayer.get(), &to->transform());
  EXPECT_FLOAT_EQ(manager->targeteye, c.targeteye);
  EXPECT_EQ(manager->currPlayrState, c.state);

  const float y = c.height == Height::Flying ? kFlyingHeight : p.y + (c.height == Height::CarLift ? kCarLift : kFormLift);
  ExpectNear(to->transform().position(), {p.x, y, p.z}, "new form position");
  ExpectNear(to->transform().forward(), forward, "new form forward");
  EXPECT_TRUE(to->activeSelf());
  EXPECT_FALSE(from->activeSelf());
  EXPECT_FALSE(transition->activeSelf());
  for (FormKind k : {FormKind::Robot, FormKind::Car, FormKind::FlyingCar, FormKind::Dragon}) {
    EXPECT_EQ(CamOf(k)->activeSelf(), k == c.to) << "camera " << static_cast<int>(k);
    EXPECT_EQ(PanelOf(k)->activeSelf(), k == c.to) << "panel " << static_cast<int>(k);
  }
  for (GameObject* f : AllForms()) EXPECT_EQ(f->activeSelf(), f == to) << f->name();

  // Nothing more comes of it.
  Seconds(2.0f);
  EXPECT_EQ(seen.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(SixTransformations, SwitchTest, ::testing::ValuesIn(kSwitches),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, TheFlyingCarAndTheRobotLeavingItAreFormedAtFlyingHeightWhateverTheHeightBefore) {
  Build();
  robot[0]->transform().SetPosition({0, 200.0f, 0});
  Play("RobotToFlyingCar");
  EXPECT_NEAR(flyingCar[0]->transform().position().y, kFlyingHeight, 1e-4f);
  flyingCar[0]->transform().SetPosition({5, -12.0f, 5});
  Play("FlyingCarToRobot");
  EXPECT_NEAR(robot[0]->transform().position().y, kFlyingHeight, 1e-4f);
  // The state stays FlyingCar until the next request.
  EXPECT_EQ(manager->currPlayrState, PlayerStates::FlyingCar);
  Play("RobotToDragon");
  EXPECT_EQ(manager->currPlayrState, PlayerStates::Dragon);
  EXPECT_NEAR(dragon->transform().position().y, kFlyingHeight + kFormLift, 1e-4f);
}

TEST_F(ManagerTest, TheCarIndexIsReadAgainAtEveryRequest) {
  Build(0, 0);
  Robot::Utils::SetSelectedCar(1);  // changed after set-up
  Request("RobotToCar");
  EXPECT_FALSE(TransitionObject(&ControllerSwitchManager::RC, 0, 0)->activeSelf());
  EXPECT_TRUE(TransitionObject(&ControllerSwitchManager::RC, 0, 1)->activeSelf());
  Seconds(kClipLength + 0.1f);
  // The form itself is still the one chosen at set-up.
  EXPECT_TRUE(car[0]->activeSelf());
  EXPECT_FALSE(car[1]->activeSelf());
}

// ---- requests during a transformation, unknown codes --------------------------------------------

TEST_F(ManagerTest, ARequestPressedTwiceStillCompletesOnce) {
  Build();
  int changes = 0;
  manager->OnChangePlayer.Add([&] { ++changes; });
  Request("RobotToCar");
  Seconds(0.3f);
  Request("RobotToCar");
  EXPECT_TRUE(manager->isswith);
  Seconds(kClipLength);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(car[0]->activeSelf());
  EXPECT_FALSE(robot[0]->activeSelf());
  EXPECT_FALSE(manager->isswith);
}

TEST_F(ManagerTest, RequestsAreNotCheckedAgainstARunningTransformation) {
  // As written: the second request re-hides everything and sets the state; the first completion
  // then places its form by that later state, and both forms come out.
  Build();
  const glm::vec3 p = robot[0]->transform().position();
  std::vector<Transform*> announced;
  manager->OnChangePlayer.Add([&] { announced.push_back(manager->activePlayer.get()); });
  Request("RobotToCar");
  Seconds(0.5f);
  Request("RobotToDragon");
  EXPECT_EQ(manager->currPlayrState, PlayerStates::Dragon);
  EXPECT_TRUE(TransitionObject(&ControllerSwitchManager::RC, 0, 0)->activeSelf());
  EXPECT_TRUE(TransitionObject(&ControllerSwitchManager::RD, 0, 0)->activeSelf());

  Seconds(0.6f);  // the car's animation ends
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0], &car[0]->transform());
  EXPECT_NEAR(car[0]->transform().position().y, p.y + kFormLift, 1e-4f);  // the dragon's rule, not +2.0
  EXPECT_TRUE(panels[1].object->activeSelf());
  EXPECT_FLOAT_EQ(manager->targeteye, 2.656f);

  Seconds(0.5f);  // the dragon's ends
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[1], &dragon->transform());
  EXPECT_FLOAT_EQ(manager->targeteye, 2.9048f);
  EXPECT_TRUE(dragon->activeSelf());
  EXPECT_TRUE(car[0]->activeSelf());  // nothing hides the car again
  EXPECT_TRUE(dragonCam->activeSelf());
  EXPECT_TRUE(carCam->activeSelf());
  EXPECT_FALSE(robotCam->activeSelf());
}

TEST_F(ManagerTest, ACompletionWithAnUnknownCodeChangesNothing) {
  Build();
  int changes = 0;
  manager->OnChangePlayer.Add([&] { ++changes; });
  Request("RobotToCar");
  GameObject* transition = TransitionObject(&ControllerSwitchManager::RC, 0, 0);
  EXPECT_EQ(transition->SendMessage("OnComplete", std::string("RX")), 1);
  EXPECT_FALSE(transition->activeSelf());  // it still puts itself away
  Seconds(2.0f);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(manager->isswith);
  EXPECT_FLOAT_EQ(manager->targeteye, 2.0f);
  EXPECT_EQ(manager->activePlayer.get(), &robot[0]->transform());
  for (GameObject* f : AllForms()) EXPECT_FALSE(f->activeSelf()) << f->name();
  for (const Panel& panel : panels) EXPECT_FALSE(panel.object->activeSelf()) << panel.object->name();
  EXPECT_TRUE(robotCam->activeSelf());
  EXPECT_FALSE(carCam->activeSelf());
}

// ---- health -------------------------------------------------------------------------------------

TEST_F(ManagerTest, EveryHitTakesTheSameShareInEveryFormAndReachesTheLevelController) {
  Build(0, 0, 0.5f);
  float expected = 0.5f;
  const char* forms[] = {"", "RobotToCar", "CarToRobot", "RobotToDragon"};
  for (const char* request : forms) {
    if (*request) Play(request);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(manager->gameObject().SendMessage("Onhit"), 1);
      expected -= kHit;
      EXPECT_FLOAT_EQ(manager->healthValue, expected);
      EXPECT_FLOAT_EQ(hud->playerHealth, expected);
      EXPECT_FLOAT_EQ(healthBar->fillAmount, expected);
      EXPECT_TRUE(hurt->activeSelf());
    }
  }
  EXPECT_TRUE(hitSound->isPlaying());
  EXPECT_FALSE(losePanel->activeSelf());
}

TEST_F(ManagerTest, TheHurtOverlayGoesHalfASecondAfterTheFirstOfTwoHits) {
  Build();
  manager->gameObject().SendMessage("Onhit");
  EXPECT_TRUE(hurt->activeSelf());
  Seconds(0.3f);
  manager->gameObject().SendMessage("Onhit");
  Seconds(0.15f);  // 0.45 s after the first hit
  EXPECT_TRUE(hurt->activeSelf());
  Seconds(0.1f);   // 0.55 s after the first, 0.25 s after the second
  EXPECT_FALSE(hurt->activeSelf());
  Seconds(0.5f);
  EXPECT_FALSE(hurt->activeSelf());
}

TEST_F(ManagerTest, AHitWithNoHealthLeftShowsTheLosePanelAndTakesNothing) {
  Build(0, 0, 0.003f);
  manager->gameObject().SendMessage("Onhit");
  EXPECT_FLOAT_EQ(manager->healthValue, 0.003f - kHit);
  EXPECT_FLOAT_EQ(hud->playerHealth, 0.003f - kHit);
  EXPECT_FLOAT_EQ(healthBar->fillAmount, 0.0f);
  EXPECT_TRUE(hurt->activeSelf());
  EXPECT_FALSE(losePanel->activeSelf());
  Seconds(0.6f);
  EXPECT_FALSE(hurt->activeSelf());

  for (int i = 0; i < 2; ++i) {
    manager->gameObject().SendMessage("Onhit");
    EXPECT_TRUE(losePanel->activeSelf());
    EXPECT_FLOAT_EQ(manager->healthValue, 0.003f - kHit);
    EXPECT_FLOAT_EQ(hud->playerHealth, 0.003f - kHit);
    EXPECT_FALSE(hurt->activeSelf());
  }
}

TEST_F(ManagerTest, HitsFromFullHealthDrainTheBarToTheLosePanel) {
  Build(0, 0, 1.0f);
  float expected = 1.0f;
  int hits = 0;
  while (!losePanel->activeSelf() && hits < 1000) {
    manager->Onhit();
    if (expected > 0) expected -= kHit;
    ++hits;
  }
  EXPECT_FLOAT_EQ(manager->healthValue, expected);
  EXPECT_LE(manager->healthValue, 0.0f);
  // About 200 hits empty the bar; the next one fails the level.
  EXPECT_NEAR(hits, 201, 1);
}

// The level controller listens to the manager's health events only while it exists: once it is
// destroyed, hits and a failed player reach nothing of it (a stale listener would be a dangling call).
TEST_F(ManagerTest, ALevelControllerDestroyedStopsListeningToHealth) {
  Build(0, 0, 0.003f);
  EXPECT_EQ(manager->HealthChanged.Count(), 1);
  EXPECT_EQ(manager->PlayerFailed.Count(), 1);
  world.Destroy(&hud->gameObject());
  Frames();
  EXPECT_EQ(manager->HealthChanged.Count(), 0);
  EXPECT_EQ(manager->PlayerFailed.Count(), 0);
  manager->Onhit();
  manager->Onhit();
  EXPECT_FLOAT_EQ(manager->healthValue, 0.003f - kHit);
  EXPECT_FALSE(losePanel->activeSelf());
}

// ---- popup --------------------------------------------------------------------------------------

TEST_F(ManagerTest, ThePopupGoesTwoSecondsAfterTheFirstCall) {
  Build();
  manager->CallOperation("ShowPopUp", std::string("Missile ready"));
  EXPECT_TRUE(popup->activeSelf());
  EXPECT_EQ(popupText->text, "Missile ready");
  Seconds(1.0f);
  manager->ShowPopUp("Transforming");
  EXPECT_EQ(popupText->text, "Transforming");
  Seconds(0.9f);
  EXPECT_TRUE(popup->activeSelf());
  Seconds(0.2f);  // 2.1 s after the first call
  EXPECT_FALSE(popup->activeSelf());
  // Both names of the delayed call hide it.
  for (const char* op : {"HidePopup", "HidePopUp"}) {
    popup->SetActive(true);
    EXPECT_TRUE(manager->CallOperation(op)) << op;
    EXPECT_FALSE(popup->activeSelf()) << op;
  }
}

// ---- destruction --------------------------------------------------------------------------------

TEST_F(ManagerTest, ADestroyedManagerIsNoLongerReachedThroughTheStaticEvents) {
  const size_t transformBefore = TransformationHandler::OnTransformComplete.Count();
  const size_t clickedBefore = WeaponInputController::OnClicked.Count();
  Build();
  EXPECT_EQ(TransformationHandler::OnTransformComplete.Count(), transformBefore + 1);
  EXPECT_EQ(WeaponInputController::OnClicked.Count(), clickedBefore + 1);

  Destroy(&manager->gameObject());
  Frames();
  EXPECT_EQ(TransformationHandler::OnTransformComplete.Count(), transformBefore);
  EXPECT_EQ(WeaponInputController::OnClicked.Count(), clickedBefore);
  TransformationHandler::OnTransformComplete.Raise("RC");
  WeaponInputController::OnClicked.Raise();

  // The whole scene going (a reload) takes the controls' subscriptions too.
  EXPECT_GT(ControllerSwitchManager::OnmissileTimercompletion.Count(), 0u);
  world.UnloadScene();
  EXPECT_EQ(ControllerSwitchManager::OnmissileTimercompletion.Count(), 0u);
  ControllerSwitchManager::OnmissileTimercompletion.Raise();
  TransformationHandler::OnTransformComplete.Raise("CR");
}

}  // namespace
}  // namespace player_testing
