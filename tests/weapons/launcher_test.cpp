// Launchers fire at their interval while they have ammunition, from the muzzle, and route the
// shot sound through ShotFired only when the game's conditions hold; a weapon launches its
// current launcher.
#include "kits/weapons/launcher.h"

#include "engine/audio/audio_source.h"
#include "kits/weapons/object_pool.h"
#include "kits/weapons/projectile.h"
#include "tests/weapons/weapons_fixture.h"

namespace weapons::testing {
namespace {

// Tests of when a launcher may fire, where its shots appear and who is told about them. The
// fixture builds a gun with a muzzle, a bullet template and a listener on the static ShotFired
// event, which collects each announced shot. Tests call Fire directly or go through a Weapon, let
// game time pass to clear the fire interval, and then check ammunition, projectiles, pool counts
// or the collected shots.
class LauncherTest : public WeaponsTest {
 protected:
  LauncherTest() {
    bullet = MakeTemplate("bullet");
    // With no speed the bullets stay at the muzzle, so their position can still be checked frames
    // after the shot.
    bullet->AddComponent<Projectile>()->speed = 0;
    iron::GameObject* gun = world.CreateObject("Gun");
    // The gun is inactive while its fields are set, so that activation sees the finished setup.
    gun->SetActive(false);
    launcher = gun->AddComponent<Launcher>();
    launcher->projectile = bullet;
    launcher->fireInterval = 0.5f;
    launcher->ammo = 3;
    iron::GameObject* muzzle = world.CreateObject("Muzzle", &gun->transform());
    muzzle->transform().SetLocalPosition({0, 1, 2});
    launcher->muzzle = &muzzle->transform();
    gun->SetActive(true);
    token = Launcher::ShotFired.Add([this](const Shot& s) { shots.push_back(s); });
  }
  // The event is static and outlives the test, while the callback holds this fixture; left in
  // place, a shot in a later test would write to a destroyed vector.
  ~LauncherTest() override { Launcher::ShotFired.Remove(token); }

  int ShotsInScene() {
    std::vector<Projectile*> all;
    world.FindObjectsOfType(all);
    return static_cast<int>(all.size());
  }

  iron::GameObject* bullet;
  Launcher* launcher;
  std::vector<Shot> shots;
  int token = 0;
};

TEST_F(LauncherTest, FiresAtMostOncePerIntervalFromTheMuzzle) {
  EXPECT_TRUE(launcher->Fire());
  EXPECT_FALSE(launcher->Fire()) << "within the interval";
  Seconds(0.4f);
  EXPECT_FALSE(launcher->Fire());
  // 0.4 s is 24 frames and 0.15 s is 9, so 0.55 s have passed since the first shot, just over the
  // interval of 0.5 s.
  Seconds(0.15f);
  EXPECT_TRUE(launcher->Fire());
  EXPECT_EQ(ShotsInScene(), 2);
  std::vector<Projectile*> all;
  world.FindObjectsOfType(all);
  EXPECT_NEAR(glm::distance(all[0]->transform().position(), glm::vec3(0, 1, 2)), 0, 1e-5);
  EXPECT_EQ(all[0]->owner.get(), &launcher->gameObject()) << "the owner defaults to the gun's root";
}

// Waiting 0.6 s clears the interval each time, so ammunition alone limits five attempts to three
// shots. Infinite ammunition fires at a count of 0 and leaves it at 0.
TEST_F(LauncherTest, StopsWhenTheAmmunitionIsSpent) {
  for (int i = 0; i < 5; ++i) {
    launcher->Fire();
    Seconds(0.6f);
  }
  EXPECT_EQ(launcher->shotsFired(), 3);
  EXPECT_EQ(launcher->ammo, 0);
  launcher->infiniteAmmo = true;
  EXPECT_TRUE(launcher->Fire());
  EXPECT_EQ(launcher->ammo, 0);
}

TEST_F(LauncherTest, ShotsComeFromThePoolWhenItIsSet) {
  ObjectPool* pool = MakePool(bullet, 4);
  launcher->pool = pool;
  EXPECT_TRUE(launcher->Fire());
  EXPECT_EQ(pool->available(), 3);
  // Still 4: the shot took an idle copy and created no new one.
  EXPECT_EQ(pool->created(), 4);
}

// After the complete case, each case drops one of the three conditions, and any one missing keeps
// the event silent. The shot itself is still fired.
TEST_F(LauncherTest, TheShotSoundGoesThroughShotFiredOnlyWhenEverythingIsThere) {
  struct Case {
    bool route, sounds, player;
    bool heard;
  };
  const Case cases[] = {
      {true, true, true, true},
      {false, true, true, false},
      {true, false, true, false},
      {true, true, false, false},
  };
  auto* source = launcher->gameObject().AddComponent<iron::AudioSource>();
  for (const Case& c : cases) {
    shots.clear();
    launcher->isCallAudioShoot = c.route;
    launcher->shotSounds = c.sounds ? std::vector<std::string>{"gun"} : std::vector<std::string>{};
    launcher->audioSource = c.player ? source : nullptr;
    // The test fires five times, more than the three rounds loaded.
    launcher->infiniteAmmo = true;
    Seconds(0.6f);
    ASSERT_TRUE(launcher->Fire());
    EXPECT_EQ(shots.size(), c.heard ? 1u : 0u) << c.route << c.sounds << c.player;
    EXPECT_EQ(source->oneShotCount(), 0) << "the launcher plays no shot sound of its own";
  }
  shots.clear();
  launcher->isCallAudioShoot = true;
  launcher->shotSounds = {"gun"};
  launcher->audioSource = source;
  launcher->isMissile = true;
  Seconds(0.6f);
  launcher->Fire();
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_TRUE(shots[0].isMissile);
  EXPECT_EQ(shots[0].launcher, launcher);
}

TEST_F(LauncherTest, AWeaponLaunchesItsCurrentLauncher) {
  iron::GameObject* rack = world.CreateObject("Rack");
  rack->SetActive(false);
  auto* second = rack->AddComponent<Launcher>();
  second->projectile = bullet;
  second->infiniteAmmo = true;
  auto* weapon = rack->AddComponent<Weapon>();
  weapon->launchers = {launcher, second};
  rack->SetActive(true);
  rack->SendMessage("Launch");
  EXPECT_EQ(launcher->shotsFired(), 1);
  weapon->SwitchLauncher(1);
  weapon->Launch();
  EXPECT_EQ(second->shotsFired(), 1);
  // Two launchers make 0 and 1 the valid indices, so 7 leaves the selection at 1.
  weapon->SwitchLauncher(7);
  EXPECT_EQ(weapon->currentLauncher, 1) << "an index out of range is refused";
}

// The gun is already active, so the weapon fills its empty list as it is added, with no frame in
// between.
TEST_F(LauncherTest, AWeaponWithoutAListUsesTheLaunchersOnItsObject) {
  iron::GameObject* gun = &launcher->gameObject();
  auto* weapon = gun->AddComponent<Weapon>();
  ASSERT_EQ(weapon->launchers.size(), 1u);
  EXPECT_EQ(weapon->current(), launcher);
}

}  // namespace
}  // namespace weapons::testing
