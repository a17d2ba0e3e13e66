// The soldiers' rifle: bursts, what a shot hits (the nearest thing, whatever order the ray query
// lists), "Onhit" only for the player's body, the push on a loose body, and the tracer and impact.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/particles.h"
#include "kits/weapons/soldier_weapon.h"
#include "tests/weapons/weapons_fixture.h"

namespace weapons::testing {

// Holds the rifle: aims where it is told, at a target that is worth it while `valid`.
class Rifleman : public iron::Component, public SoldierAim {
  IRON_COMPONENT(Rifleman)

 public:
  bool valid = true;
  // The height of 1 equals the eye height below, so a soldier at the origin shoots level along +Z.
  glm::vec3 aim{0, 1, 20};
  iron::GameObject* receiver = nullptr;
  bool ShotTargetValid() const override { return valid; }
  glm::vec3 ShotAimPoint() const override { return aim; }
  glm::vec3 ShotAimLift() const override { return glm::vec3(0.0f); }
  float ShotEyeHeight() const override { return 1.0f; }
  iron::LayerMask ShotMask() const override { return iron::LayerMask{1059841u}; }
  // The receiver is a separate object from the body that is hit, so a hit on the player is counted
  // on the manager.
  iron::GameObject* ShotHitReceiver() const override { return receiver; }
};

// Counts the "Onhit" messages that reach the player's form manager.
class HitCounter : public iron::Component {
  IRON_COMPONENT(HitCounter)

 public:
  int hits = 0;
  void Onhit() { ++hits; }
};

IRON_REGISTER(Rifleman) {}
IRON_REGISTER(HitCounter) {
  t.Op<&HitCounter::Onhit>("Onhit");
}

namespace {

class SoldierWeaponTest : public WeaponsTest {
 protected:
  SoldierWeaponTest() {
    manager = world.CreateObject("PlayerManager")->AddComponent<HitCounter>();
    iron::GameObject* o = world.CreateObject("soldier");
    o->SetActive(false);
    // Where the soldier model holds it: at the hand, 0.76 m ahead of the soldier's origin.
    iron::GameObject* muzzle = world.CreateObject("Muzzle", &o->transform());
    muzzle->transform().SetLocalPosition({0.2f, 1.3f, 0.76f});
    holder = o->AddComponent<Rifleman>();
    holder->receiver = &manager->gameObject();
    gun = o->AddComponent<SoldierWeapon>();
    gun->inaccuracy = 0;
    gun->fireSounds = {"soldier_rifle"};
    iron::GameObject* impact = MakeTemplate("impact");
    impact->AddComponent<iron::ParticleSystem>();
    gun->impactEffect = impact;
    o->SetActive(true);
    Frames(1);
  }

  // The box reaches from the ground to a height of 3.4, so a level shot at height 1 meets it. The
  // frame lets physics take in the collider before a test fires.
  iron::GameObject* Player(const glm::vec3& at, int layer) {
    iron::GameObject* p = MakeBox("robot", at, {1.4f, 3.4f, 1.4f});
    p->SetTag("Player");
    p->SetLayer(layer);
    Frames(1);
    return p;
  }

  HitCounter* manager = nullptr;
  Rifleman* holder = nullptr;
  SoldierWeapon* gun = nullptr;
};

// A burst size of 0 still fires one shot. The random extra stays below randomShots: 3 with 3 gives
// 3 to 5 shots, not 6.
TEST_F(SoldierWeaponTest, ABurstFiresItsSizePlusARandomExtraAtTheFireInterval) {
  struct Case {
    int burstSize, randomShots, least, most;
  } cases[] = {{0, 0, 1, 1}, {1, 0, 1, 1}, {3, 0, 3, 3}, {3, 3, 3, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.burstSize * 10 + c.randomShots);
    gun->burstSize = c.burstSize;
    gun->randomShots = c.randomShots;
    const int before = gun->shotsFired;
    gun->Fire();
    gun->Fire();  // within the interval: no second burst
    Seconds(1);
    const int fired = gun->shotsFired - before;
    EXPECT_GE(fired, c.least);
    EXPECT_LE(fired, c.most);
  }
  // Five shots at 0.097 s take four intervals.
  gun->burstSize = 5;
  gun->randomShots = 0;
  const int before = gun->shotsFired;
  gun->Fire();
  // This is 0.358 s, run as 21 whole frames or 0.35 s. Shots at 0, 0.097, 0.194 and 0.291 s have
  // gone; the fifth is due at 0.388 s and falls in the next 0.1 s.
  Seconds(4 * 0.097f - 0.03f);
  EXPECT_EQ(gun->shotsFired - before, 4);
  Seconds(0.1f);
  EXPECT_EQ(gun->shotsFired - before, 5);
}

TEST_F(SoldierWeaponTest, ABurstStopsAsSoonAsTheTargetIsNoLongerWorthIt) {
  gun->burstSize = 10;
  gun->Fire();
  Frames(7);  // 0.117 s: the second shot went
  EXPECT_EQ(gun->shotsFired, 2);
  // The target is checked again before each shot of a running burst, so the eight shots still to
  // come are dropped.
  holder->valid = false;
  Seconds(1);
  EXPECT_EQ(gun->shotsFired, 2);
  gun->Fire();  // nothing to shoot at: no shot at all
  EXPECT_EQ(gun->shotsFired, 2);
}

TEST_F(SoldierWeaponTest, OnlyAHitOnThePlayersBodyInLayerZeroOrTwentyReachesTheFormManager) {
  struct Case {
    const char* name;
    int layer;
    bool tagged;
    bool onhit;
  } cases[] = {
      {"player, layer 0", 0, true, true},
      {"player, layer 20", 20, true, true},
      {"a building, layer 0", 0, false, false},
      {"player, layer 10", 10, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    iron::GameObject* p = Player({0, 1.7f, 20}, c.layer);
    if (!c.tagged) p->SetTag("Untagged");
    iron::LogCapture log;
    const int before = manager->hits;
    // Clears the fire interval left by the previous case; otherwise Fire would do nothing.
    Seconds(0.2f);
    gun->Fire();
    // The ray finds the box in all four cases, so a missing "Onhit" comes from the tag or the
    // layer and not from a miss. Those hits log the stray shot message instead.
    EXPECT_EQ(gun->lastHitObject(), p);
    EXPECT_EQ(manager->hits - before, c.onhit ? 1 : 0);
    EXPECT_EQ(log.Contains(SoldierWeapon::kStrayShotMessage), !c.onhit);
    // The box must be gone before the next case puts another in the same place.
    world.Destroy(p);
    Frames(1);
  }
}

// The muzzle is ahead of the soldier's eye: a body close enough holds the muzzle inside it, and
// a ray that starts inside a shape does not see that shape. The shot leaves from the eye.
TEST_F(SoldierWeaponTest, APointBlankShotHitsThePlayerEvenWithTheMuzzleInsideItsBody) {
  for (float distance : {0.9f, 1.2f, 1.5f, 4.0f}) {
    SCOPED_TRACE(distance);
    iron::GameObject* p = Player({0, 1.7f, distance}, 20);
    holder->aim = {0, 1.7f, distance};
    const int before = manager->hits;
    Seconds(0.2f);
    gun->Fire();
    EXPECT_EQ(gun->lastHitObject(), p);
    EXPECT_EQ(manager->hits - before, 1);
    EXPECT_NEAR(gun->lastShotFrom().y, 1.0f, 1e-4f) << "from the eye";
    world.Destroy(p);
    Frames(1);
  }
}

// The wall stands between the soldier and the player, with its front face at 10 - 0.25 = 9.75.
// Taking the first listed hit could pick the player behind it, so the shot is repeated and the
// manager must stay at 0.
TEST_F(SoldierWeaponTest, TheNearestHitIsTheShotsWhateverOrderTheQueryListsThem) {
  Player({0, 1.7f, 20}, 0);
  iron::GameObject* wall = MakeBox("wall", {0, 2, 10}, {6, 4, 0.5f});
  Frames(1);
  for (int i = 0; i < 5; ++i) {
    Seconds(0.2f);
    gun->Fire();
    EXPECT_EQ(gun->lastHitObject(), wall);
  }
  EXPECT_EQ(manager->hits, 0);
  EXPECT_NEAR(gun->lastHitPoint().z, 9.75f, 0.01f);
}

TEST_F(SoldierWeaponTest, AShotPushesALooseBodyAndLeavesATracerAndAnImpactWhereItHit) {
  iron::GameObject* crate = MakeBox("crate", {0, 1, 8}, {1, 1, 1});
  auto* body = crate->AddComponent<iron::Rigidbody>();
  // Without gravity the crate stays in the line of fire, and its speed comes from the shot alone.
  body->useGravity = false;
  Frames(1);
  gun->Fire();
  EXPECT_TRUE(gun->tracerVisible());
  // The tracer ends on the crate's front face, 8 - 0.5 = 7.5, not at the aim point.
  EXPECT_NEAR(gun->lastShotTo().z, 7.5f, 0.01f);
  // The push shows up as velocity only after physics has stepped.
  Frames(2);
  EXPECT_GT(body->velocity().z, 0.1f);
  Seconds(gun->tracerSeconds + 0.05f);
  EXPECT_FALSE(gun->tracerVisible());
  // A miss (nothing along the ray) still draws its tracer to the aim point.
  world.Destroy(crate);
  Seconds(0.2f);
  gun->Fire();
  EXPECT_EQ(gun->lastHitObject(), nullptr);
  EXPECT_NEAR(gun->lastShotTo().z, 20.0f, 0.01f);
}

// Both effects are found by bare name at the top level, not under the soldier, so destroying the
// soldier does not remove them as children; the weapon has to take them along or they would stay
// in the scene.
TEST_F(SoldierWeaponTest, TheTracerAndTheImpactGoWithTheSoldier) {
  gun->Fire();
  Frames(1);
  ASSERT_NE(world.FindByPath("Tracer"), nullptr);
  ASSERT_NE(world.FindByPath("impact"), nullptr);
  world.Destroy(&gun->gameObject());
  Frames(1);
  EXPECT_EQ(world.FindByPath("Tracer"), nullptr);
  EXPECT_EQ(world.FindByPath("impact"), nullptr);
}

}  // namespace
}  // namespace weapons::testing
