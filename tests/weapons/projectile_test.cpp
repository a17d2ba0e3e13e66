// Projectiles fly per frame on game time, hit what the physics world puts in their way (never
// their owner), send "ApplyDamage" and end; a missile's blast damages everything within its
// radius once, and nothing beyond it.
#include "kits/weapons/projectile.h"

#include "kits/weapons/object_pool.h"
#include "tests/weapons/weapons_fixture.h"

namespace weapons::testing {
namespace {

class ProjectileTest : public WeaponsTest {
 protected:
  // A projectile at `position` flying along +Z.
  template <class P = Projectile>
  P* Shoot(const glm::vec3& position, iron::GameObject* owner = nullptr) {
    iron::GameObject* o = world.CreateObject("Shot");
    o->SetActive(false);
    o->transform().SetPosition(position);
    auto* p = o->AddComponent<P>();
    p->owner = owner;
    o->SetActive(true);
    return p;
  }
};

TEST_F(ProjectileTest, FliesAlongItsForwardAxisAtItsSpeed) {
  Projectile* p = Shoot({0, 0, 0});
  p->speed = 30;
  Seconds(0.5f);
  EXPECT_NEAR(p->transform().position().z, 15.0f, 0.01f);
  EXPECT_NEAR(p->transform().position().x, 0.0f, 1e-6);
}

TEST_F(ProjectileTest, AHitSendsApplyDamageOnceAndEndsTheShot) {
  iron::GameObject* target = MakeBox("Target", {0, 0, 10}, glm::vec3(2));
  auto* hits = target->AddComponent<HitLog>();
  Frames(2);  // the collider is in the physics world from the next fixed step on
  Projectile* p = Shoot({0, 0, 0});
  p->speed = 100;  // 1.67 m per frame: it jumps across the box's front face between two frames
  p->damage = 35;
  iron::Ref<iron::GameObject> shot = &p->gameObject();
  Seconds(0.5f);
  EXPECT_EQ(hits->hits, std::vector<int>{35});
  EXPECT_EQ(shot, nullptr) << "a shot that hit is destroyed";
}

TEST_F(ProjectileTest, PassesThroughItsOwner) {
  iron::GameObject* gun = MakeBox("Gun", {0, 0, 2});
  auto* gunHits = gun->AddComponent<HitLog>();
  iron::GameObject* target = MakeBox("Target", {0, 0, 10});
  auto* hits = target->AddComponent<HitLog>();
  Frames(2);
  Projectile* p = Shoot({0, 0, 0}, gun);
  p->speed = 50;
  Seconds(0.5f);
  EXPECT_TRUE(gunHits->hits.empty());
  EXPECT_EQ(hits->hits.size(), 1u);
}

TEST_F(ProjectileTest, EndsAfterItsLifeTimeWithoutAHit) {
  Projectile* p = Shoot({0, 0, 0});
  p->lifeTime = 0.5f;
  iron::Ref<iron::GameObject> shot = &p->gameObject();
  Seconds(0.4f);
  EXPECT_NE(shot, nullptr);
  Seconds(0.2f);
  EXPECT_EQ(shot, nullptr);
}

TEST_F(ProjectileTest, APooledShotGoesBackToItsPool) {
  iron::GameObject* prefab = MakeTemplate("bullet");
  prefab->AddComponent<Projectile>()->lifeTime = 0.2f;
  ObjectPool* pool = MakePool(prefab, 1);
  iron::GameObject* shot = pool->Get({0, 0, 0}, glm::quat(1, 0, 0, 0));
  EXPECT_EQ(pool->available(), 0);
  Seconds(0.3f);
  EXPECT_EQ(pool->available(), 1);
  EXPECT_FALSE(shot->destroyRequested());
  EXPECT_EQ(pool->Get({0, 0, 0}, glm::quat(1, 0, 0, 0)), shot);
  Seconds(0.1f);
  EXPECT_FALSE(shot->GetComponent<Projectile>()->ended()) << "a reused shot starts a new flight";
}

TEST_F(ProjectileTest, AMissileBlastDamagesWithinItsRadiusOnly) {
  MakeBox("Wall", {0, 0, 10}, {20, 20, 1});                     // face at z = 9.5
  iron::GameObject* near = MakeBox("Near", {3, 0, 7});          // about 3.6 from the impact
  iron::GameObject* far = MakeBox("Far", {9, 0, 7});            // about 9.5 away
  iron::GameObject* twoParts = world.CreateObject("TwoParts");  // one enemy of two colliders
  twoParts->transform().SetPosition({-3, 0, 8});
  auto* twoHits = twoParts->AddComponent<HitLog>();
  for (float y : {-0.6f, 0.6f}) {
    iron::GameObject* part = world.CreateObject("Part", &twoParts->transform());
    part->transform().SetLocalPosition({0, y, 0});
    part->AddComponent<iron::BoxCollider>();
  }
  auto* nearHits = near->AddComponent<HitLog>();
  auto* farHits = far->AddComponent<HitLog>();
  Frames(2);
  auto* m = Shoot<Missile>({0, 0, 0});
  m->speed = 40;
  m->damage = 200;
  m->blastRadius = 5;
  m->hitMask = iron::LayerMask{1u << 0};
  Seconds(1.0f);
  EXPECT_EQ(nearHits->hits, std::vector<int>{200});
  EXPECT_TRUE(farHits->hits.empty());
  EXPECT_EQ(twoHits->hits, std::vector<int>{200}) << "two colliders, one enemy, one hit";
}

TEST_F(ProjectileTest, AMissileDoesNotHitTheOwnerWithItsBlast) {
  iron::GameObject* owner = MakeBox("Robot", {0, 0, -1});
  auto* ownHits = owner->AddComponent<HitLog>();
  Frames(2);
  auto* m = Shoot<Missile>({0, 0, 0}, owner);
  EXPECT_EQ(m->Explode({0, 0, 0}), 0);
  EXPECT_TRUE(ownHits->hits.empty());
}

}  // namespace
}  // namespace weapons::testing
