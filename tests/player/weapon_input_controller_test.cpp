// Weapon input and the shared missile cooldown in the small scene: hold-to-fire
// for the active form's weapons, the cooldown's labels 9 ... 1 and its end, the missile buttons of
// every panel, presses while cooling, and the time scale.
#include "game/frontend/audio_manager.h"
#include "tests/player/player_fixture.h"

namespace player_testing {
namespace {

// Subscribes a counter to a static event for the length of a test (the event outlives it).
class Counter {
 public:
  explicit Counter(Event<>& e) : event_(e), token_(e.Add([this] { ++count; })) {}
  ~Counter() { event_.Remove(token_); }
  int count = 0;

 private:
  Event<>& event_;
  int token_;
};

class WeaponTest : public PlayerTest {
 protected:
  // Every countdown label shows the same text; returns it.
  std::string Label() {
    const std::string first = panels[0].countdown->text;
    for (const Panel& p : panels) EXPECT_EQ(p.countdown->text, first) << p.object->name();
    return first;
  }
  bool AnyMissileButtonInteractable() {
    for (const Panel& p : panels)
      if (p.missile->interactable) return true;
    return false;
  }
  bool AllMissileButtonsInteractable() {
    for (const Panel& p : panels)
      if (!p.missile->interactable) return false;
    return true;
  }
  // What the labels showed, in order, and for how many frames each.
  struct Shown {
    std::string text;
    int frames;
  };
  // Runs frames until the cooldown is over (at most `limit`), checking every frame that no
  // missile button is usable; returns the labels in the order they appeared, and the number of
  // frames it took.
  std::vector<Shown> RunCooldown(int* frames, int limit = 3000) {
    std::vector<Shown> shown{{Label(), 1}};
    *frames = 0;
    while (!ControllerSwitchManager::canfireMissile && *frames < limit) {
      EXPECT_FALSE(AnyMissileButtonInteractable()) << "frame " << *frames;
      Frames();
      ++*frames;
      if (Label() != shown.back().text) shown.push_back({Label(), 1});
      else ++shown.back().frames;
    }
    return shown;
  }
  // The labels of a whole cooldown: each of 9 ... 1 for about `second` frames, then empty; the
  // last step, which takes the timer below 1, still shows 1 (never a flash of "0").
  void ExpectNineToOne(const std::vector<Shown>& shown, float second) {
    std::vector<std::string> texts;
    for (const Shown& s : shown) texts.push_back(s.text);
    const std::vector<std::string> expected{"9", "8", "7", "6", "5", "4", "3", "2", "1", ""};
    ASSERT_EQ(texts, expected);
    for (size_t i = 1; i + 1 < 9; ++i) EXPECT_NEAR(shown[i].frames, second, 1.5f) << shown[i].text;
  }
  int Shots(GameObject* form) { return GunOf(form)->shotsFired(); }
};

// ---- the missile cooldown -----------------------------------------------------------------------

TEST_F(WeaponTest, AMissileClickCountsDownNineToOneOnEveryPanelAndGivesEveryButtonBack) {
  struct Case {
    float timeScale;
    float realSeconds;  // about 9 s of game time
  } cases[] = {{1.0f, 9.0f}, {0.5f, 18.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE("time scale " + std::to_string(c.timeScale));
    world.UnloadScene();
    Build();
    Counter clicked(WeaponInputController::OnClicked);
    Counter completed(ControllerSwitchManager::OnmissileTimercompletion);
    Time::SetTimeScale(c.timeScale);
    ASSERT_TRUE(AllMissileButtonsInteractable());
    EXPECT_EQ(Label(), "");

    Tap(kMissileAt);  // the robot panel's missile button

    EXPECT_EQ(clicked.count, 1);
    EXPECT_FALSE(ControllerSwitchManager::canfireMissile);
    EXPECT_EQ(panels[0].missileInput->missileButon.get(), panels[0].missile);
    int frames = 0;
    ExpectNineToOne(RunCooldown(&frames), c.realSeconds / 9 / kFrame);
    EXPECT_NEAR(frames * kFrame, c.realSeconds, 0.1f);
    EXPECT_EQ(completed.count, 1);
    EXPECT_TRUE(AllMissileButtonsInteractable());
    EXPECT_EQ(manager->missileTimer, 10.0f);  // exactly

    // Nothing further comes of it; a new click starts again from 10.
    Frames(30);
    EXPECT_EQ(completed.count, 1);
    Tap(kMissileAt);
    EXPECT_EQ(clicked.count, 2);
    EXPECT_EQ(Label(), "9");
    EXPECT_LT(manager->missileTimer, 10.0f);
    EXPECT_GT(manager->missileTimer, 9.9f);
    Time::SetTimeScale(1);
  }
}

TEST_F(WeaponTest, MissilePressesAndClicksWhileCoolingAreIgnored) {
  Build();
  GameObject* sounds = world.CreateObject("AudioManager");
  auto* missileSound = sounds->AddComponent<AudioSource>();
  missileSound->playOnAwake = false;
  sounds->AddComponent<Robot::AudioManager>()->MissileSource = missileSound;
  Frames();
  ASSERT_NE(Robot::AudioManager::instance, nullptr);
  Counter clicked(WeaponInputController::OnClicked);

  Tap(kMissileAt);
  EXPECT_EQ(missileSound->oneShotCount(), 1);  // Missileing on the press
  EXPECT_EQ(clicked.count, 1);
  Seconds(2.0f);
  const float timer = manager->missileTimer;
  EXPECT_EQ(Label(), "7");

  Tap(kMissileAt);  // the button is off: swallowed
  WeaponInputController* input = panels[0].missileInput;
  input->OnFirePressed();  // even reached directly: no sound, no firing
  EXPECT_FALSE(input->isFire);
  input->OnMissileFire();  // and no new cooldown
  EXPECT_EQ(missileSound->oneShotCount(), 1);
  EXPECT_EQ(clicked.count, 1);
  Frames();
  EXPECT_LT(manager->missileTimer, timer);  // still counting down, not restarted
  EXPECT_EQ(Label(), "7");
}

TEST_F(WeaponTest, APanelShownDuringTheCooldownComesUpWithItsMissileButtonOff) {
  Build();
  Tap(kMissileAt);
  Seconds(3.0f);
  Request("RobotToCar");
  Seconds(kClipLength + 0.05f);
  ASSERT_TRUE(panels[1].object->activeSelf());
  EXPECT_FALSE(panels[1].missile->interactable);
  EXPECT_EQ(Label(), "5");  // the car's label counts with the rest
  // The cooldown lives on the manager: the transformation did not stop it.
  int frames = 0;
  EXPECT_EQ(RunCooldown(&frames).back().text, "");
  EXPECT_TRUE(panels[1].missile->interactable);
  // Tapping the car's button now fires the car's missile and starts a new cooldown.
  Tap(kMissileAt);
  EXPECT_FALSE(ControllerSwitchManager::canfireMissile);
  EXPECT_EQ(panels[1].missileInput->missileButon.get(), panels[1].missile);
}

TEST_F(WeaponTest, WithNoCompletionSubscriberTheLabelsKeepTheirLastNumber) {
  Build();
  // No missile control left to hear the end (the game's missile controls always subscribe).
  for (Panel& p : panels) {
    Destroy(&p.fire->gameObject());
    Destroy(&p.missile->gameObject());
  }
  std::vector<Ref<ui::Text>> labels;
  for (int i = 0; i < 2; ++i) {
    GameObject* o = world.CreateObject("Label" + std::to_string(i));
    labels.emplace_back(o->AddComponent<ui::Text>());
  }
  manager->missileCountdown = labels;
  manager->missilebtn.clear();
  Frames();
  ASSERT_EQ(ControllerSwitchManager::OnmissileTimercompletion.Count(), 0u);
  ControllerSwitchManager::canfireMissile = false;  // as OnMissileFire leaves it
  manager->WeaponInputController_OnClicked();
  Seconds(10.0f);
  EXPECT_TRUE(ControllerSwitchManager::canfireMissile);
  EXPECT_EQ(manager->missileTimer, 10.0f);
  EXPECT_EQ(labels[0]->text, labels[1]->text);
  EXPECT_NE(labels[0]->text, "");
}

// ---- hold to fire -------------------------------------------------------------------------------

TEST_F(WeaponTest, HoldingFireLaunchesEveryFrameOnlyTheActiveFormsWeapons) {
  Build(1, 2);
  WeaponInputController* fire = panels[0].fireInput;
  ASSERT_EQ(fire->weapon.size(), AllForms().size());  // it lists every form's gun

  fire->OnFirePressed();
  Frames(120);
  EXPECT_EQ(Shots(robot[1]), 120);  // one launch per frame (this launcher has no interval)
  for (GameObject* f : AllForms())
    if (f != robot[1]) { EXPECT_EQ(Shots(f), 0) << f->name(); }
  fire->OnFireRelse();
  Frames(10);
  EXPECT_EQ(Shots(robot[1]), 120);

  // The launcher's interval sets the rate: 0.1 s gives about 20 shots in 2 s.
  GunOf(robot[1])->fireInterval = 0.1f;
  fire->OnFirePressed();
  Seconds(2.0f);
  fire->OnFireRelse();
  EXPECT_NEAR(Shots(robot[1]) - 120, 20, 1);
}

TEST_F(WeaponTest, TheFireButtonFiresWhileHeldAndAnotherFormsPanelFiresThatForm) {
  Build(0, 1);
  Input::InjectPointerDown(1, kFireAt);
  Frames(120);
  EXPECT_NEAR(Shots(robot[0]), 120, 1);
  EXPECT_TRUE(panels[0].fireInput->isFire);
  Input::InjectPointerUp(1, kFireAt);
  Frames();
  EXPECT_FALSE(panels[0].fireInput->isFire);
  const int robotShots = Shots(robot[0]);

  Play("RobotToCar");
  Input::InjectPointerDown(1, kFireAt);  // the car panel's fire button, same place
  Frames(60);
  Input::InjectPointerUp(1, kFireAt);
  Frames();
  EXPECT_NEAR(Shots(car[1]), 60, 1);
  EXPECT_EQ(Shots(robot[0]), robotShots);
  EXPECT_EQ(Shots(car[0]), 0);
}

TEST_F(WeaponTest, AFireButtonHeldIntoATransformationStopsWithItsPanel) {
  Build();
  Input::InjectPointerDown(1, kFireAt);
  Frames(30);
  Request("RobotToCar");  // hides the panel under the finger
  Frames();
  EXPECT_FALSE(panels[0].fireInput->isFire);
  const int shots = Shots(robot[0]);
  Seconds(kClipLength + 0.1f);
  EXPECT_EQ(Shots(robot[0]), shots);
  EXPECT_EQ(Shots(car[0]), 0);
  Input::InjectPointerUp(1, kFireAt);
  Frames();
}

}  // namespace
}  // namespace player_testing
