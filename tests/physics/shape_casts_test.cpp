// Rays and sphere casts against each kind of shape the colliders make, checked against distances
// worked out by hand: faces, rounded edges and corners, turned boxes, a body's parts, and the
// city's ground, a box hundreds of metres across that a short wheel ray must find exactly.
#include <cmath>

#include "tests/physics/physics_fixture.h"

namespace iron::test {
namespace {

using ShapeCastsTest = PhysicsTest;

constexpr float kExact = 2e-4f;  // [m]

TEST_F(ShapeCastsTest, AShortRayFindsTheSurfaceOfAHugeGroundBoxExactly) {
  // The ground of a 400 m city, 1 m thick, its top at y = 0. A wheel's ground ray is about a
  // metre long, from just above the surface: the suspension is as long as what the ray finds.
  Box("ground", {0, -0.5f, 0}, {480, 1, 480});
  const glm::vec3 starts[] = {{37.3f, 0.62f, -81.9f}, {-190.0f, 0.35f, 201.5f}, {0.4f, 0.9f, 0.7f},
                              {120.8f, 0.51f, 7.25f}, {-3.3f, 0.77f, -230.1f}};
  for (const glm::vec3& s : starts) {
    SCOPED_TRACE(testing::Message() << s.x << ", " << s.y << ", " << s.z);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(s, {0.05f, -1, 0.02f}, &hit, 1.2f));
    EXPECT_NEAR(hit.point.y, 0.0f, kExact);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-5f);
  }
}

TEST_F(ShapeCastsTest, RaysMeetBoxesSpheresAndCapsulesWhereTheirSurfacesAre) {
  GameObject* turned = Box("turned", {0, 0, 0}, glm::vec3(2));  // 45° about Y: a corner faces -X
  turned->transform().SetRotation(EulerToQuat({0, 45, 0}));
  GameObject* ball = world.CreateObject("ball");
  ball->transform().SetPosition({0, 0, 20});
  ball->AddComponent<SphereCollider>()->SetRadius(1);
  GameObject* pole = world.CreateObject("pole");  // a capsule 3 m tall, r 0.5, centre y = 0
  pole->transform().SetPosition({0, 0, 40});
  auto* capsule = pole->AddComponent<CapsuleCollider>();
  capsule->SetRadius(0.5f);
  capsule->SetHeight(3);
  Steps(1);  // the turn reaches the physics world

  struct Case {
    const char* what;
    glm::vec3 from, dir;
    GameObject* hit;
    float distance;
    glm::vec3 normal;
  };
  const float s = std::sqrt(0.5f);
  const Case cases[] = {
      // Its face toward -X and +Z is the plane x = z - sqrt(2).
      {"the turned box's face", {-5, 0, 0.1f}, {1, 0, 0}, turned, 5 - std::sqrt(2.0f) + 0.1f, {-s, 0, s}},
      {"the turned box's top, seen from above", {0.2f, 4, 0.1f}, {0, -1, 0}, turned, 3, {0, 1, 0}},
      {"the ball off its centre", {0.6f, 0, 15}, {0, 0, 1}, ball, 5 - 0.8f, {0.6f, 0, -0.8f}},
      {"the ball from inside: through it to nothing", {0, 0, 20}, {0, 0, 1}, nullptr, 0, {}},
      {"the capsule's side", {-5, 0.4f, 40}, {1, 0, 0}, pole, 4.5f, {-1, 0, 0}},
      {"the capsule's round top", {0, 5, 40}, {0, -1, 0}, pole, 3.5f, {0, 1, 0}},
      {"the capsule's top off the axis", {-5, 1.3f, 40}, {1, 0, 0}, pole, 5 - 0.4f, {-0.8f, 0.6f, 0}},
      {"over the capsule", {-5, 1.55f, 40}, {1, 0, 0}, nullptr, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaycastHit hit;
    const bool any = Physics::Raycast(c.from, c.dir, &hit, 10);
    ASSERT_EQ(any, c.hit != nullptr);
    if (!any) continue;
    EXPECT_EQ(hit.gameObject, c.hit);
    EXPECT_NEAR(hit.distance, c.distance, kExact);
    EXPECT_NEAR(glm::length(hit.normal - c.normal), 0.0f, 1e-3f);
  }
}

TEST_F(ShapeCastsTest, SphereCastsMeetFacesRoundedEdgesAndCornersOfABox) {
  // A 2 m box at the origin; a ball of radius 0.5 cast along +X from x = -5.
  GameObject* box = Box("box", {0, 0, 0}, glm::vec3(2));
  struct Case {
    const char* what;
    float y, z;      // the ball's path, above and beside the box's centre
    float distance;  // -1: it passes
    glm::vec3 normal, point;
  };
  const Case cases[] = {
      {"the face", 0.3f, -0.2f, 3.5f, {-1, 0, 0}, {-1, 0.3f, -0.2f}},
      // The path runs 0.3 above the top: it touches the edge (x = -1, y = 1) 0.4 before it.
      {"the top edge", 1.3f, 0, 5 - 1.4f, {-0.8f, 0.6f, 0}, {-1, 1, 0}},
      {"the corner", 1.3f, 1.3f, 5 - 1 - std::sqrt(0.07f),
       glm::vec3(-std::sqrt(0.07f), 0.3f, 0.3f) / 0.5f, {-1, 1, 1}},
      {"past the corner", 1.45f, 1.45f, -1, {}, {}},
      {"over the top", 1.55f, 0, -1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaycastHit hit;
    const bool any = Physics::SphereCast({-5, c.y, c.z}, 0.5f, {1, 0, 0}, &hit, 10);
    ASSERT_EQ(any, c.distance >= 0);
    if (!any) continue;
    EXPECT_EQ(hit.gameObject, box);
    EXPECT_NEAR(hit.distance, c.distance, kExact);
    EXPECT_NEAR(glm::length(hit.normal - c.normal), 0.0f, 1e-3f);
    EXPECT_NEAR(glm::length(hit.point - c.point), 0.0f, 1e-3f);
  }
}

TEST_F(ShapeCastsTest, CastsFindTheRightPartOfABodyAndSkipWhatTheyStartIn) {
  // A kinematic body of two boxes side by side along Z, and a ball and a capsule further on.
  GameObject* body = world.CreateObject("body");
  body->transform().SetPosition({0, 0, 0});
  body->AddComponent<Rigidbody>()->isKinematic = true;
  GameObject* front = world.CreateObject("front", &body->transform());
  front->transform().SetLocalPosition({0, 0, 1});
  front->AddComponent<BoxCollider>()->SetSize(glm::vec3(1));
  GameObject* back = world.CreateObject("back", &body->transform());
  back->transform().SetLocalPosition({0, 0, -1});
  back->AddComponent<BoxCollider>()->SetSize(glm::vec3(1));
  GameObject* ball = world.CreateObject("ball");
  ball->transform().SetPosition({10, 0, 0});
  ball->AddComponent<SphereCollider>()->SetRadius(1);
  Steps(1);

  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({-5, 0, -1.2f}, {1, 0, 0}, &hit, 20));
  EXPECT_EQ(hit.gameObject, back);
  EXPECT_EQ(hit.collider, back->GetComponent<BoxCollider>());
  EXPECT_NEAR(hit.distance, 4.5f, kExact);
  ASSERT_TRUE(Physics::SphereCast({-5, 0, 1.2f}, 0.25f, {1, 0, 0}, &hit, 20));
  EXPECT_EQ(hit.gameObject, front);
  EXPECT_NEAR(hit.distance, 4.25f, kExact);
  // From inside the front box: it is skipped, the ball beyond is found (ray and cast alike),
  // 0.8 off its centre.
  ASSERT_TRUE(Physics::Raycast({0, 0, 0.8f}, {1, 0, 0}, &hit, 20));
  EXPECT_EQ(hit.gameObject, ball);
  EXPECT_NEAR(hit.distance, 10 - 0.6f, kExact);
  ASSERT_TRUE(Physics::SphereCast({0, 0, 0.8f}, 0.25f, {1, 0, 0}, &hit, 20));
  EXPECT_EQ(hit.gameObject, ball);
  EXPECT_NEAR(hit.distance, 10 - std::sqrt(1.25f * 1.25f - 0.64f), kExact);  // centres 1.25 apart
  // A cast that starts touching the ball skips it too, though it moves right through it.
  EXPECT_FALSE(Physics::SphereCast({10, 0, 1.25f}, 0.25f, {0, 0, -1}, &hit, 20));
}

}  // namespace
}  // namespace iron::test
