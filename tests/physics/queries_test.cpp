// Ray casts, masks and sphere overlap against small fixture scenes in a real Bullet world.
#include <algorithm>
#include <set>

#include "tests/physics/physics_fixture.h"

namespace iron::test {
namespace {

using QueriesTest = PhysicsTest;

// Three 1 m boxes stacked along Y with gaps: tops at y = 1.5, 3.5, 5.5.
struct Stack {
  GameObject* low;
  GameObject* mid;
  GameObject* high;
};

Stack MakeStack(World& world) {
  auto box = [&](const char* name, float y) {
    GameObject* o = world.CreateObject(name);
    o->transform().SetPosition({0, y, 0});
    o->AddComponent<BoxCollider>();
    return o;
  };
  return {box("low", 1), box("mid", 3), box("high", 5)};
}

TEST_F(QueriesTest, RayFromAboveStackedBoxesHitsTheTopOneFirst) {
  const Stack s = MakeStack(world);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({0.2f, 10, 0.1f}, {0, -1, 0}, &hit));
  EXPECT_EQ(hit.gameObject, s.high);
  EXPECT_NEAR(hit.distance, 10 - 5.5f, 1e-3f);
  EXPECT_NEAR(hit.point.y, 5.5f, 1e-3f);
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
  EXPECT_EQ(hit.rigidbody, nullptr);

  // From below, the lowest; a ray that stops short of it finds nothing.
  ASSERT_TRUE(Physics::Raycast({0, -5, 0}, {0, 1, 0}, &hit));
  EXPECT_EQ(hit.gameObject, s.low);
  EXPECT_NEAR(hit.normal.y, -1.0f, 1e-3f);
  EXPECT_FALSE(Physics::Raycast({0, -5, 0}, {0, 1, 0}, &hit, 5.4f));
  // A ray that starts inside a box does not hit that box (the robot's ground ray starts inside
  // its own capsule): the first hit is the next box down.
  ASSERT_TRUE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, &hit));
  EXPECT_EQ(hit.gameObject, s.mid);
}

TEST_F(QueriesTest, AllHitsReturnsEveryColliderAlongTheRayOnce) {
  const Stack s = MakeStack(world);
  GameObject* aside = Box("aside", {5, 3, 0}, glm::vec3(1));
  std::vector<RaycastHit> hits;
  ASSERT_EQ(Physics::RaycastAll({0, 10, 0}, {0, -1, 0}, hits), 3);
  std::set<GameObject*> found;
  for (const RaycastHit& h : hits) {
    found.insert(h.gameObject);
    EXPECT_NEAR(h.distance, 10 - h.point.y, 1e-3f);
  }
  EXPECT_EQ(found, (std::set<GameObject*>{s.low, s.mid, s.high}));
  EXPECT_FALSE(found.count(aside));
  // Length limits it: only the top box lies within 5 m.
  ASSERT_EQ(Physics::RaycastAll({0, 10, 0}, {0, -1, 0}, hits, 5.0f), 1);
  EXPECT_EQ(hits[0].gameObject, s.high);
}

TEST_F(QueriesTest, MasksAndTriggerRulesExcludeColliders) {
  GameObject* near = Box("near", {0, 0, 5}, glm::vec3(1), 8);
  GameObject* ignored = Box("ignored", {0, 0, 3}, glm::vec3(1), kIgnoreRaycastLayer);
  GameObject* trigger = Box("trigger", {0, 0, 2}, glm::vec3(1), 0);
  trigger->GetComponent<BoxCollider>()->SetTrigger(true);
  GameObject* far = Box("far", {0, 0, 9}, glm::vec3(1), 0);

  struct Case {
    const char* what;
    LayerMask mask;
    QueryTriggers triggers;
    GameObject* first;
    int all;
  };
  const Case cases[] = {
      {"default layers skip the ignore-ray layer", kDefaultRaycastLayers, QueryTriggers::Collide,
       trigger, 3},
      {"all layers see it", kAllLayers, QueryTriggers::Collide, trigger, 4},
      {"triggers can be ignored", kAllLayers, QueryTriggers::Ignore, ignored, 3},
      {"a mask of layer 8 alone", LayerMask{1u << 8}, QueryTriggers::Ignore, near, 1},
      {"a mask without 8 skips it", LayerMask{1u << 0}, QueryTriggers::Ignore, far, 1},
      {"an empty mask sees nothing", LayerMask{0}, QueryTriggers::Collide, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaycastHit hit;
    const bool any = Physics::Raycast({0, 0, 0}, {0, 0, 1}, &hit, 20, c.mask, c.triggers);
    EXPECT_EQ(any, c.first != nullptr);
    if (any) {
      EXPECT_EQ(hit.gameObject, c.first);
    }
    std::vector<RaycastHit> hits;
    EXPECT_EQ(Physics::RaycastAll({0, 0, 0}, {0, 0, 1}, hits, 20, c.mask, c.triggers), c.all);
    std::vector<Collider*> overlaps;
    EXPECT_EQ(Physics::OverlapSphere({0, 0, 5}, 10, overlaps, c.mask, c.triggers), c.all);
  }
}

TEST_F(QueriesTest, SphereOverlapFindsCollidersByVolumeNotByCentre) {
  // Every centre lies outside the query spheres below.
  // A long wall centred 20 m away whose end comes to 2 m of the query point.
  GameObject* wall = Box("wall", {20, 0, 0}, {36, 2, 2});
  // A ball 3 m away whose surface comes to 1.8 m.
  GameObject* ball = world.CreateObject("ball");
  ball->transform().SetPosition({0, 0, -3});
  ball->AddComponent<SphereCollider>()->SetRadius(1.2f);
  // A 2 m box turned 45°: its bounding box comes to 1.54 m, its volume only to 2.54 m.
  GameObject* turned = world.CreateObject("turned");
  turned->transform().SetPositionAndRotation({2.5f, 0, 2.5f}, EulerToQuat({0, 45, 0}));
  turned->AddComponent<BoxCollider>()->SetSize(glm::vec3(2));

  struct Case {
    float radius;
    std::set<GameObject*> expected;
  };
  const Case cases[] = {
      {1.5f, {}},
      {2.1f, {wall, ball}},
      {2.6f, {wall, ball, turned}},
  };
  std::vector<Collider*> found;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    Physics::OverlapSphere({0, 0, 0}, c.radius, found);
    std::set<GameObject*> objects;
    for (Collider* col : found) objects.insert(&col->gameObject());
    EXPECT_EQ(objects, c.expected);
    EXPECT_EQ(found.size(), c.expected.size());
  }
}

TEST_F(QueriesTest, CapsuleResizeChangesWhatARayHits) {
  GameObject* robot = world.CreateObject("robot");
  auto* capsule = robot->AddComponent<CapsuleCollider>();
  capsule->SetRadius(0.4f);
  capsule->SetHeight(2.0f);
  capsule->SetCenter({0, 1, 0});                               // feet at the origin, head at 2 m
  GameObject* beam = Box("beam", {0, 2.5f, 0}, {4, 0.2f, 4});  // a low ceiling, 2.4 m up

  auto hitsAt = [&](float y) { return Physics::Raycast({-5, y, 0}, {1, 0, 0}, nullptr, 10); };
  EXPECT_TRUE(hitsAt(1.5f));
  EXPECT_TRUE(hitsAt(0.5f));
  // Crouch: half the height, half the centre (no step in between).
  capsule->SetHeight(capsule->height / 2);
  capsule->SetCenter(capsule->center / 2.0f);
  EXPECT_FALSE(hitsAt(1.5f));
  EXPECT_TRUE(hitsAt(0.5f));
  // The head-room probe: a sphere cast up from inside the capsule passes through the capsule
  // itself and finds the ceiling within the standing height, not within the crouched one.
  const float r = capsule->radius * 0.5f;
  RaycastHit hit;
  ASSERT_TRUE(
      Physics::SphereCast({0, r, 0}, r, {0, 1, 0}, &hit, 2.2f, kAllLayers, QueryTriggers::Ignore));
  EXPECT_EQ(hit.gameObject, beam);
  EXPECT_NEAR(hit.distance, 2.4f - 2 * r, 0.05f);
  EXPECT_FALSE(
      Physics::SphereCast({0, r, 0}, r, {0, 1, 0}, &hit, 1.0f, kAllLayers, QueryTriggers::Ignore));
  // A direct write to the field is seen after the next fixed step once the collider is told.
  capsule->height = 2.0f;
  capsule->center = {0, 1, 0};
  capsule->OnFieldsWritten();
  Steps(1);
  EXPECT_TRUE(hitsAt(1.5f));
  // Moving the object picks direct writes up too.
  capsule->height = 1.0f;
  capsule->center = {0, 0.5f, 0};
  robot->transform().SetPosition({0, 0, 0.01f});
  Steps(1);
  EXPECT_FALSE(hitsAt(1.5f));
}

}  // namespace
}  // namespace iron::test
